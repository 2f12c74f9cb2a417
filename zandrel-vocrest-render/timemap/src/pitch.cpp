#include "zandrel_vocrest_render/pitch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/memory.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/window.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::pitch {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::window::raised_cosine;
using zandrel_vocrest_model::AlgorithmParams;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::PlaybackType;
using zandrel_vocrest_model::Separation;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

/// A note curve at a fractional frame, held inside the curve; where one of the two
/// neighbours is NaN the other one is taken, and NaN only when both are.
float read_curve(std::span<const float> curve, double x) {
    if (curve.empty()) return nan_f;
    const double last = static_cast<double>(curve.size() - 1);
    const double p = numeric::nan_min(numeric::nan_max(x, 0.0), last);
    const std::size_t i = numeric::floor_to<std::size_t>(p);
    const std::size_t j = std::min(i + 1, curve.size() - 1);
    const float a = curve[i], b = curve[j];
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a + (b - a) * static_cast<float>(p - static_cast<double>(i));
}

float curve_value(const std::vector<float>& values, std::uint64_t start_frame, const Frames& frames,
                  double position) {
    if (values.empty()) return 0.0f;
    const double hop = frames.hop == 0 ? 1.0 : static_cast<double>(frames.hop);
    const double last = static_cast<double>(values.size() - 1);
    const double x = numeric::clamp(position / hop - static_cast<double>(start_frame), 0.0, last);
    const double p = x != x ? 0.0 : x;
    const std::size_t i = numeric::floor_to<std::size_t>(p);
    const std::size_t j = std::min(i + 1, values.size() - 1);
    return values[i] + (values[j] - values[i]) * static_cast<float>(p - static_cast<double>(i));
}

std::int64_t frame_of(std::int64_t position, std::int64_t hop) { return std::max<std::int64_t>(position, 0) / hop; }

struct Context {
    const Frames& frames;
    const AlgorithmParams& params;
    float formant_offset_cents;
    const PitchConfig& config;
    double rate;
    std::int64_t hop;

    // Frames are centred on k x hop, and an engine that reads the curve at a period's start
    // wants the pitch of that period, centred half a period later. (Leading by half the longest
    // analysis period less this one, as if windows started at their frames, left 6 cents of a
    // flattened 50-cent vibrato in PSOLA's output.)
    double stamp_lead(std::int64_t k) const {
        if (!config.stamp_lead || k < 0 || static_cast<std::size_t>(k) >= frames.f0_hz.size()) return 0.0;
        const double f0 = frames.f0_hz[static_cast<std::size_t>(k)];
        if (!(f0 > 0.0)) return 0.0;
        return rate / f0 * 0.5 / static_cast<double>(hop);
    }

    float formant_of(float shift, const Note& note) const {
        const double factor = params.playback_type == PlaybackType::complex
                                  ? std::max(params.formant_character_pct / 100.0 + 1.0, 0.0)
                                  : 1.0;
        const double p = shift >= 0.0f ? params.formant_correction_up_pct : params.formant_correction_down_pct;
        return static_cast<float>((1.0 - p / 100.0) * shift * factor) + formant_offset_cents + note.edits.formant_cents;
    }

    float shift_at_frame(const Note& note, std::int64_t k) const {
        const double index = std::max<double>(static_cast<double>(k) - static_cast<double>(note.analysed.frame_start), 0.0);
        return note_shift(note, index, stamp_lead(k));
    }
};

/// Smooths the drift change of one note's shifts over a window of a few periods of its
/// centre pitch (prefix sums: the cost does not grow with the window).
void smooth_drift(const Note& note, std::int64_t first_frame, std::span<float> shifts, const Context& ctx) {
    const auto& scale = note.edits.pitch_curve_scale;
    const double factor = scale.drift_pct / 100.0 - 1.0;
    const std::size_t n = shifts.size();
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t k = first_frame + static_cast<std::int64_t>(i);
        const double index = std::max<double>(static_cast<double>(k) - static_cast<double>(note.analysed.frame_start), 0.0);
        const float h = read_curve(note.analysed.drift.span(), index + ctx.stamp_lead(k));
        d[i] = (std::isnan(h) ? 0.0 : static_cast<double>(h)) * factor;
    }
    const double centre_hz = 440.0 * std::exp2((note.analysed.centre_cents / 100.0 - 69.0) / 12.0);
    const std::int64_t half = numeric::round_to<std::int64_t>(
        ctx.config.drift_smooth_periods / centre_hz * ctx.rate / static_cast<double>(ctx.hop) * 0.5);
    const std::int64_t k_half = std::clamp<std::int64_t>(half, 0, static_cast<std::int64_t>(n));
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + d[i];
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(i) - k_half, 0);
        const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(i) + k_half, static_cast<std::int64_t>(n) - 1);
        const double mean = (prefix[static_cast<std::size_t>(hi) + 1] - prefix[static_cast<std::size_t>(lo)]) /
                            static_cast<double>(hi - lo + 1);
        shifts[i] = static_cast<float>(shifts[i] + (mean - d[i]));
    }
}

}  // namespace

float ShiftCurves::pitch_at(const Frames& frames, double position) const {
    return curve_value(pitch, start_frame, frames, position);
}

float ShiftCurves::formant_at(const Frames& frames, double position) const {
    return curve_value(formant, start_frame, frames, position);
}

float note_shift(const Note& note, double index, double lead_frames) {
    const double x = std::max(index + lead_frames, 0.0);
    const float c = read_curve(note.analysed.curve.span(), x);
    const auto& edits = note.edits;
    if (edits.assignment.forced_pitch_cents) {
        const float sounding = note.analysed.centre_cents + c;
        if (!std::isnan(sounding)) return edits.pitch_offset_cents + (*edits.assignment.forced_pitch_cents - sounding);
    }
    float r = edits.pitch_offset_cents;
    if (note.analysed.drift.empty()) return r;
    const float h = read_curve(note.analysed.drift.span(), x);
    if (std::isnan(h)) return r;
    r += h * (edits.pitch_curve_scale.drift_pct / 100.0f - 1.0f);
    const float body = c - h;
    if (!std::isnan(body)) r += body * (edits.pitch_curve_scale.modulation_pct / 100.0f - 1.0f);
    return r;
}

ShiftCurves shift_curves(std::span<const Note* const> notes, const Note* lead, const Frames& frames,
                         const AlgorithmParams& params, float formant_offset_cents, const PitchConfig& config) {
    const std::int64_t hop = frames.hop == 0 ? 1 : frames.hop;
    const Context ctx{frames, params, formant_offset_cents, config, static_cast<double>(frames.sample_rate), hop};

    ShiftCurves curves;
    if (notes.empty()) {
        curves.pitch.assign(1, 0.0f);
        curves.formant.assign(1, 0.0f);
        return curves;
    }
    std::int64_t g = std::numeric_limits<std::int64_t>::max();
    std::int64_t top = 0;
    for (const Note* note : notes) {
        g = std::min(g, frame_of(note->span.start, hop));
        top = std::max(top, frame_of(note->span.end, hop) + 1);
    }
    // Frames past the analysis add nothing the engines could read (they hold the last value),
    // so a note reaching far beyond the source cannot make the lists grow without bound.
    const std::int64_t analysed_top = static_cast<std::int64_t>(frames.f0_hz.size()) + 1;
    top = std::max(std::min(top, analysed_top), g + 1);
    const std::size_t size = static_cast<std::size_t>(top - g + 1);
    curves.start_frame = static_cast<std::uint64_t>(g);
    // Over a long region the work is spread over the compute pool (with the same values: the
    // pieces are split by index, never by thread).
    constexpr std::size_t side_by_side_frames = 1 << 14;
    const bool side_by_side = size >= side_by_side_frames;
    const auto each = [side_by_side](std::size_t count, auto&& body, std::size_t min_piece = 1) {
        if (side_by_side) {
            zandrel_vocrest_math::pool::parallel_for(count, body, min_piece);
        } else {
            for (std::size_t i = 0; i < count; ++i) body(i);
        }
    };
    // The two lists of a long region are fresh pages: faulted in side by side (a huge page at a
    // time where the system allows it) before they are zeroed.
    const auto zeroed = [size](std::vector<float>& list) {
        list.reserve(size);
        zandrel_vocrest_math::memory::prefer_huge_pages(list.data(), size * sizeof(float));
        zandrel_vocrest_math::memory::fault_in_side_by_side(list.data(), size * sizeof(float));
        list.assign(size, 0.0f);
    };
    each(2, [&](std::size_t i) { zeroed(i == 0 ? curves.pitch : curves.formant); });
    const std::int64_t last = static_cast<std::int64_t>(size) - 1;

    // Each note's own shifts and formant shifts, worked out side by side over a long region
    // (each reads only its note and the track); then written in note order, a later note
    // overwriting the frames an earlier one wrote. A note whose shift is 0 on every frame holds
    // no pitch edit.
    std::vector<std::vector<float>> note_shifts(notes.size()), note_formants(notes.size());
    std::vector<char> shifted(notes.size(), 0);
    const auto shifts_of = [&](std::size_t n) {
        const Note& note = *notes[n];
        const std::int64_t k0 = frame_of(note.span.start, hop);
        const std::int64_t k1 = std::min(frame_of(note.span.end, hop), g + static_cast<std::int64_t>(size) - 1);
        std::vector<float>& shifts = note_shifts[n];
        if (k1 >= k0) shifts.reserve(static_cast<std::size_t>(k1 - k0 + 1));
        for (std::int64_t k = k0; k <= k1; ++k) shifts.push_back(ctx.shift_at_frame(note, k));
        const auto& scale = note.edits.pitch_curve_scale;
        if (config.drift_smooth_periods > 0.0 && scale.drift_pct != 100.0f &&
            !note.edits.assignment.forced_pitch_cents && shifts.size() > 2)
            smooth_drift(note, k0, shifts, ctx);
        std::vector<float>& formants = note_formants[n];
        formants.resize(shifts.size());
        for (std::size_t i = 0; i < shifts.size(); ++i) {
            if (shifts[i] != 0.0f) shifted[n] = 1;
            formants[i] = ctx.formant_of(shifts[i], note);
        }
    };
    if (notes.size() > 1) {
        each(notes.size(), shifts_of, 4);
    } else {
        shifts_of(0);
    }
    for (std::size_t n = 0; n < notes.size(); ++n) {
        const auto at = static_cast<std::ptrdiff_t>(frame_of(notes[n]->span.start, hop) - g);
        std::copy(note_shifts[n].begin(), note_shifts[n].end(), curves.pitch.begin() + at);
        std::copy(note_formants[n].begin(), note_formants[n].end(), curves.formant.begin() + at);
    }
    note_shifts = {};
    note_formants = {};

    // Transitions between touching notes: a raised-cosine ramp between the values at its ends.
    // Where each ramp lies depends on the notes alone; the values at its ends are read once the
    // ramps before it are drawn, so ramps are drawn side by side only where none reaches another.
    const double frames_per_second = ctx.rate / static_cast<double>(hop);
    struct Ramp {
        std::int64_t lo = 0, hi = 0;
    };
    std::vector<Ramp> ramps;
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        const Note& a = *notes[i];
        const Note& b = *notes[i + 1];
        if (a.span.end != b.span.start) continue;
        if (b.separation_before != Separation::soft && !config.transition_all_separations) continue;
        const bool glide = config.transition == TransitionKind::source_glide && a.analysed.anatomy &&
                           b.analysed.anatomy && !a.analysed.anatomy->stable.empty() &&
                           !b.analysed.anatomy->stable.empty();
        std::int64_t lo = 0, hi = 0;
        if (!glide) {
            const double f = b.edits.pitch_transition ? std::exp2(-b.edits.pitch_transition->steepness_pct / 50.0) : 1.0;
            const double t = std::trunc(config.transition_seconds * frames_per_second);
            const std::int64_t half = std::max<std::int64_t>(numeric::saturating_cast<std::int64_t>(f * t * 0.5), 1);
            const std::int64_t centre =
                numeric::round_to<std::int64_t>(config.transition_centre_seconds * frames_per_second) +
                frame_of(a.span.end, hop) - g;
            lo = centre - half;
            hi = centre + half;
            // Between a note that holds a pitch edit and one that holds none, the ramp lies in
            // the unedited note, within the stretch of it that is rendered with the edited one
            // (its first `lag` or last `lead` of the fixed transition): the edited note sounds
            // at its own pitch from its first frame to its last.
            if (shifted[i] != shifted[i + 1]) {
                const auto boundary = a.span.end;
                if (shifted[i + 1]) {
                    const double lead = std::max(config.transition_seconds / 2.0 - config.transition_centre_seconds, 0.0);
                    const auto reach = numeric::saturating_cast<std::int64_t>(lead * ctx.rate);
                    lo = (std::max<std::int64_t>(boundary - reach, 0) + hop - 1) / hop - g;
                    hi = frame_of(boundary, hop) - g;
                } else {
                    const double lag = std::max(config.transition_seconds / 2.0 + config.transition_centre_seconds, 0.0);
                    const auto reach = numeric::saturating_cast<std::int64_t>(lag * ctx.rate);
                    lo = frame_of(boundary, hop) - 1 - g;
                    hi = frame_of(zandrel_vocrest_model::add_positions(boundary, reach), hop) - g;
                }
            }
        } else {
            const std::int64_t from = static_cast<std::int64_t>(a.analysed.frame_start) - g +
                                      static_cast<std::int64_t>(a.analysed.anatomy->stable.back().end);
            const std::int64_t to = static_cast<std::int64_t>(b.analysed.frame_start) - g +
                                    static_cast<std::int64_t>(b.analysed.anatomy->stable.front().start);
            const std::int64_t mid = (from + to) / 2;
            const std::int64_t shortest =
                std::max<std::int64_t>(numeric::saturating_cast<std::int64_t>(config.min_transition_seconds * frames_per_second), 1);
            const std::int64_t longest =
                std::max<std::int64_t>(numeric::saturating_cast<std::int64_t>(config.max_transition_seconds * frames_per_second), 1);
            const std::int64_t w = std::max(std::min(to - from, longest), shortest);
            lo = mid - w / 2;
            hi = lo + w;
        }
        lo = std::max({lo, frame_of(a.span.start, hop) - g, std::int64_t{0}});
        hi = std::min(hi, frame_of(b.span.end, hop) - g);
        hi = std::min(std::max(hi, std::int64_t{0}), last);
        if (lo >= hi) continue;
        ramps.push_back({lo, hi});
    }
    const auto draw = [&](std::size_t r) {
        const auto [lo, hi] = ramps[r];
        const float p_lo = curves.pitch[static_cast<std::size_t>(lo)], p_hi = curves.pitch[static_cast<std::size_t>(hi)];
        const float f_lo = curves.formant[static_cast<std::size_t>(lo)], f_hi = curves.formant[static_cast<std::size_t>(hi)];
        for (std::int64_t k = lo; k <= hi; ++k) {
            const float w = raised_cosine(static_cast<float>(k - lo) / static_cast<float>(hi - lo));
            curves.pitch[static_cast<std::size_t>(k)] = p_lo + (p_hi - p_lo) * w;
            curves.formant[static_cast<std::size_t>(k)] = f_lo + (f_hi - f_lo) * w;
        }
    };
    const bool apart = std::adjacent_find(ramps.begin(), ramps.end(),
                                          [](const Ramp& a, const Ramp& b) { return a.hi >= b.lo; }) == ramps.end();
    if (apart) {
        each(ramps.size(), draw, 64);
    } else {
        for (std::size_t r = 0; r < ramps.size(); ++r) draw(r);
    }

    // Start glides: a note after a short gap starts part of the way from the previous note.
    // A note that holds a pitch edit starts at its own pitch after a note that holds none: it
    // glides from nothing the listener asked for.
    struct Pair {
        const Note* a;
        const Note* b;
        float pitch;
        float formant;
    };
    std::vector<Pair> pairs;
    if (lead != nullptr) {
        const std::int64_t k = frame_of(lead->span.end, hop);
        const float s = ctx.shift_at_frame(*lead, k);
        if (s != 0.0f || !shifted.front()) pairs.push_back({lead, notes.front(), s, ctx.formant_of(s, *lead)});
    }
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        if (shifted[i + 1] && !shifted[i]) continue;
        const std::size_t at = static_cast<std::size_t>(std::clamp<std::int64_t>(frame_of(notes[i]->span.end, hop) - g, 0, last));
        pairs.push_back({notes[i], notes[i + 1], curves.pitch[at], curves.formant[at]});
    }
    const double max_gap = config.start_glide_max_gap_seconds * ctx.rate;
    for (const Pair& pair : pairs) {
        const double gap = static_cast<double>(pair.b->span.start) - static_cast<double>(pair.a->span.end);
        if (!(gap > 0.0 && gap <= max_gap)) continue;
        double v = std::exp2(-timemap::shift_cents(*pair.b) / 1200.0);
        if (!std::isfinite(v)) v = 1.0;
        v = std::max(v, 0.001);
        const std::int64_t n = std::max<std::int64_t>(
            numeric::saturating_cast<std::int64_t>(config.start_glide_seconds / v * frames_per_second), 1);
        const std::int64_t first = std::max<std::int64_t>(frame_of(pair.b->span.start, hop) - g, 0);
        const std::int64_t end_index = std::min<std::int64_t>(frame_of(pair.b->span.end, hop) - g, last);
        if (first > last) continue;
        float dp = pair.pitch - curves.pitch[static_cast<std::size_t>(first)];
        float df = pair.formant - curves.formant[static_cast<std::size_t>(first)];
        if (config.start_glide_curve_share < 1.0f) {
            const float o = pair.a->edits.pitch_offset_cents - pair.b->edits.pitch_offset_cents;
            const float dp2 = (dp - o) * std::max(config.start_glide_curve_share, 0.0f) + o;
            df *= std::fabs(dp) <= 1e-6f ? 0.0f : numeric::clamp(dp2 / dp, -1.0f, 1.0f);
            dp = dp2;
        }
        const std::int64_t stop = std::min(first + n, end_index);
        for (std::int64_t k = first; k <= stop; ++k) {
            const float w = raised_cosine(static_cast<float>(static_cast<double>(k - first) / static_cast<double>(n)));
            curves.pitch[static_cast<std::size_t>(k)] += config.start_glide_fraction * dp * (1.0f - w);
            curves.formant[static_cast<std::size_t>(k)] += config.start_glide_fraction * df * (1.0f - w);
        }
    }
    // Whatever a stored project holds (offsets, curve scales, forced pitches far out), the
    // engines are given shifts within the editable bound: their cost grows with the ratio, and
    // far beyond it their buffers would overflow. NaN reads as no shift.
    constexpr float bound = zandrel_vocrest_model::max_pitch_shift_cents;
    constexpr std::size_t piece = 1 << 15;
    const auto held = [&](std::size_t p) {
        std::vector<float>& curve = p % 2 == 0 ? curves.pitch : curves.formant;
        const std::size_t from = p / 2 * piece;
        for (std::size_t i = from; i < std::min(size, from + piece); ++i)
            curve[i] = std::isnan(curve[i]) ? 0.0f : numeric::clamp(curve[i], -bound, bound);
    };
    each(2 * ((size + piece - 1) / piece), held);
    return curves;
}

}  // namespace zandrel_vocrest_render::pitch
