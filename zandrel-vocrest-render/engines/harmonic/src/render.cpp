#include "zandrel_vocrest_render/harmonic/render.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_render/harmonic/analysis.h"
#include "zandrel_vocrest_render/harmonic/residual.h"
#include "zandrel_vocrest_render/harmonic/residual_notch.h"
#include "zandrel_vocrest_render/harmonic/residual_with_pitch.h"
#include "zandrel_vocrest_render/harmonic/run_choice.h"
#include "zandrel_vocrest_render/harmonic/shift.h"
#include "zandrel_vocrest_render/harmonic/synth.h"
#include "spectral_frames.h"

namespace zandrel_vocrest_render::harmonic {

namespace num = zandrel_vocrest_math::numeric;

namespace {

/// The pitch off-pitch marking measures from: the median of the voiced f0 values (Hz, in
/// frame order), each weighted by its period; none without a voiced value.
std::optional<double> pitch_median(std::span<const double> f0s) {
    struct Weighted {
        double f0;
        double weight;
    };
    std::vector<Weighted> voiced;
    double total = 0.0;
    for (const double f0 : f0s)
        if (f0 > 0.0) {
            voiced.push_back({f0, 1.0 / f0});
            total += 1.0 / f0;
        }
    if (voiced.empty()) return std::nullopt;
    num::sort_total_by(voiced, [](const Weighted& w) { return w.f0; });
    double median = voiced.back().f0;
    double running = 0.0;
    for (const Weighted& w : voiced) {
        running += w.weight;
        if (running >= total / 2.0) {
            median = w.f0;
            break;
        }
    }
    return median;
}

/// The notes off-pitch marking measures a frame from, sorted by start, with the latest end
/// among each note and the ones before it (so that the notes holding a position are found by
/// walking back from the last one starting at or before it).
class PitchReferences {
public:
    explicit PitchReferences(std::span<const PitchReference> notes) : notes_(notes) {
        latest_.reserve(notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
            latest_.push_back(i == 0 || notes[i].end > notes[latest_.back()].end ? i : latest_.back());
    }

    /// Whether a frame at source position `at` of fundamental `f0` (measured over `reach` on
    /// either side) lies more than `beyond` cents from every note it reaches into and, when no
    /// note holds `at`, from the note that ended last before it and the next to start; none
    /// without notes.
    std::optional<bool> off_pitch(double at, double reach, double f0, double beyond) const {
        if (notes_.empty()) return std::nullopt;
        const auto far = [&](const PitchReference& note) {
            return !(std::fabs(1200.0 * std::log2(f0 / note.f0_hz)) <= beyond);
        };
        const auto starting_after = [&](double position) {
            return static_cast<std::size_t>(
                std::upper_bound(notes_.begin(), notes_.end(), position,
                                 [](double x, const PitchReference& note) { return x < note.start; }) -
                notes_.begin());
        };
        const double from = at - reach;
        bool held = false;
        for (std::size_t i = starting_after(at + reach); i-- > 0 && notes_[latest_[i]].end > from;) {
            if (!(notes_[i].end > from)) continue;
            if (!far(notes_[i])) return false;
            held = held || (notes_[i].start <= at && at < notes_[i].end);
        }
        if (held) return true;
        const std::size_t next = starting_after(at);
        if (next > 0 && !far(notes_[latest_[next - 1]])) return false;
        return !(next < notes_.size() && !far(notes_[next]));
    }

private:
    std::span<const PitchReference> notes_;
    std::vector<std::size_t> latest_;
};

}  // namespace

std::vector<HarmonicFrame> region_frames(const HarmonicRequest& request, double analysis_start,
                                         double analysis_end, std::optional<double> walk_from,
                                         std::optional<double> median) {
    const HarmonicConfig& cfg = request.cfg;
    std::vector<HarmonicFrame> frames = analysis::analyse(analysis::AnalysisRequest{
        request.samples, request.view, request.psola, cfg, analysis_start, analysis_end, walk_from});

    if (cfg.small_shift_ramp)
        for (HarmonicFrame& f : frames)
            f.shift_weight = small_weight(cfg, ramp_cents(request.curves, request.view.frames(), f.centre));

    const rules::NeighborInterpConfig& ni = cfg.neighbor_interp;
    if (ni.fitted_beyond_cents > 0.0) {
        if (!median) {
            std::vector<double> f0s(frames.size());
            for (std::size_t i = 0; i < frames.size(); ++i) f0s[i] = frames[i].f0;
            median = pitch_median(f0s);
        }
        // A frame is measured from the note it lies in: a region holding a low and a high note
        // (two voices, a leap to falsetto) has no one pitch its frames keep to.
        const PitchReferences notes(request.pitch_references);
        for (HarmonicFrame& f : frames) {
            if (!(f.f0 > 0.0)) continue;
            const double period = request.view.sample_rate() / f.f0;
            if (const std::optional<bool> off = notes.off_pitch(f.centre, period, f.f0, ni.fitted_beyond_cents))
                f.f0_outlier = *off;
            else if (median)
                f.f0_outlier = std::fabs(1200.0 * std::log2(f.f0 / *median)) > ni.fitted_beyond_cents;
        }
        if (ni.drop_off_pitch) std::erase_if(frames, [](const HarmonicFrame& f) { return f.f0_outlier; });
    }
    return frames;
}

double analysis_margin(const HarmonicConfig& cfg, double rate) {
    const double window = cfg.window_periods != cfg.window_periods
                              ? cfg.envelope_window_periods
                              : num::nan_max(cfg.window_periods, cfg.envelope_window_periods);
    double margin = 2.0 * cfg.residual_grain_seconds * rate + window * rate / cfg.min_f0;
    if (!(margin >= 0.0) || !std::isfinite(margin)) margin = 0.0;
    return margin;
}

namespace {

// A long region is rendered in pieces, one after another, so that its frames and intermediate
// buffers never span the whole region. Each piece gives exactly the samples the whole region
// would (see `piece_cuts`), so the result does not depend on the cuts.

/// One piece: its output range, its analysis span and where its walk of marks begins.
struct Piece {
    std::int64_t start = 0;
    std::uint64_t length = 0;
    double analysis_start = 0.0;
    double analysis_end = 0.0;
    std::optional<double> walk_from;
    std::optional<double> median;   // of the whole region, for off-pitch marking
};


/// The pieces of a region whose analysis span is [a, b], or none when it renders whole.
///
/// Whatever a sample of the output depends on lies within a reach of it: the frames whose
/// fades and windows cover it, the residual filters' frames and the carried residual's grains.
/// A piece's analysis therefore starts and ends in unvoiced gaps that break every frame link
/// and note range (so each run and note range it holds is whole), at least that reach beyond
/// its output; its walk of marks starts on a point of the region's walk, so it finds the
/// region's marks; its residual starts on the residual filters' frame grid; its output starts
/// on the synthesis block grid and its residual is carried on the region's grain grid. The
/// phase offset is carried from piece to piece, off-pitch marking measures from the whole
/// region's median (found from its walk: every mark that gives a frame, at its f0) and the
/// run choice runs over the assembled region. Settings that look wider (track repair, run
/// extension, phase resets and landing, the plain residual notch, level-matched fades) and
/// grains of no whole number of samples render whole.
std::vector<Piece> piece_cuts(const HarmonicRequest& request, double a, double b, double margin,
                              double piece_seconds) {
    const HarmonicConfig& cfg = request.cfg;
    const double rate = request.view.sample_rate();
    const std::uint64_t length = request.length;
    const double piece = piece_seconds * rate;
    if (!(piece >= 1.0) || static_cast<double>(length) < 2.0 * piece) return {};
    if (cfg.frame_track_repair ||
        cfg.run_extend_min_correlation > 0.0 || cfg.phase_reset_at_run_change || cfg.phase_reset_at_run_start ||
        cfg.phase_land_periods > 0.0 || cfg.residual_notch || cfg.edge_fade_level)
        return {};
    const double grain = static_cast<double>(request.view.frames().sample_rate) * cfg.residual_grain_seconds;
    if (!(grain >= 1.0) || grain != std::floor(grain) || grain > piece) return {};
    const std::int64_t g = static_cast<std::int64_t>(grain);
    const std::int64_t block = static_cast<std::int64_t>(std::max<std::uint64_t>(cfg.block, 2));
    // The residual filters' frames start on a grid of a quarter frame from the residual's start.
    std::int64_t hop = 1;
    std::int64_t reach_frames = 0;
    if (cfg.residual_harmonic.harmonic_notch_db > 0.0) {
        const auto f = static_cast<std::int64_t>(detail::frame_length(cfg.residual_harmonic.harmonic_notch_frame));
        hop = std::max(hop, f / 4);
        reach_frames += f;
    }
    if (cfg.residual_formant_warp) {
        const auto f = static_cast<std::int64_t>(detail::frame_length(cfg.residual_warp_frame));
        hop = std::max(hop, f / 4);
        reach_frames += f;
    }
    const double fade = num::round_half_away(cfg.residual_edge_fade_seconds * rate);
    const double reach = static_cast<double>(reach_frames) + cfg.edge_fade_periods * rate / cfg.min_f0 +
                         2.0 * grain + 8.0 + (fade >= 1.0 ? fade : 0.0);
    if (!std::isfinite(reach)) return {};

    // The region's walk, and the gaps in it that break links and note ranges: each gives a
    // point of the walk to start at (its first unvoiced step) and a point to end at (its next mark).
    const analysis::AnalysisRequest whole{request.samples, request.view, request.psola, cfg, a, b, std::nullopt};
    std::vector<Mark> marks = analysis::walk_marks(whole);
    struct Gap {
        double walk_start;
        double end;
    };
    std::vector<Gap> gaps;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
        const Mark& m0 = marks[i];
        const Mark& m1 = marks[i + 1];
        const double far = cfg.max_frame_gap_hops * cfg.hop_periods * num::nan_max(m0.period, m1.period);
        const double first = m0.position + analysis::voiced_step(cfg, m0.period);
        if (m1.position - m0.position > far && first < m1.position) gaps.push_back({first, m1.position});
    }
    if (gaps.empty()) return {};
    std::optional<double> median;
    if (cfg.neighbor_interp.fitted_beyond_cents > 0.0) {
        analysis::refine_run_starts(marks, request.samples, cfg);
        std::vector<double> f0s;
        for (const Mark& m : marks)
            if (analysis::gives_frame(cfg, rate, m.period)) f0s.push_back(rate / m.period);
        median = pitch_median(f0s);
    }

    const std::int64_t i0 = num::floor_to<std::int64_t>(a);
    std::vector<Piece> pieces;
    Piece current{request.start, 0, a, b, std::nullopt, median};
    const std::int64_t end = request.start + static_cast<std::int64_t>(length);
    std::size_t gap = 0;
    for (double target = static_cast<double>(request.start) + piece;
         target + piece <= static_cast<double>(end); target += piece) {
        // The cut: where the two pieces share the least analysis, from the start of the first gap
        // past the target to the end of the first gap at least twice the reach later, with the
        // cut between them; on the synthesis block grid.
        const double t = request.time_map.inverse(target);
        if (!std::isfinite(t)) continue;
        const double keep = margin + reach;
        std::size_t first = gap;
        while (first < gaps.size() && gaps[first].walk_start < t) ++first;
        std::size_t last = first;
        while (last < gaps.size() && gaps[last].end < gaps[first < gaps.size() ? first : 0].walk_start + 2.0 * keep)
            ++last;
        if (first >= gaps.size() || last >= gaps.size()) continue;
        const double lo = request.time_map.forward(gaps[first].walk_start + keep) + 2.0 * grain;
        const double hi = request.time_map.forward(gaps[last].end - keep) - 2.0 * grain;
        if (!(lo <= hi)) continue;
        std::int64_t cut = num::floor_to<std::int64_t>((lo + hi) / 2.0);
        cut -= num::euclid_rem(cut, block);
        if (static_cast<double>(cut) < lo) cut += block;
        if (static_cast<double>(cut) > hi || cut <= current.start + 2 * g || cut >= end) continue;
        // The source the grains around the cut read, however the time map stretches it.
        const double s_lo = request.time_map.inverse(static_cast<double>(cut - 2 * g));
        const double s_hi = request.time_map.inverse(static_cast<double>(cut + 2 * g));
        if (!std::isfinite(s_lo) || !std::isfinite(s_hi)) continue;
        // The next piece starts its walk in the last gap far enough before the cut; this piece
        // ends in the first gap far enough after it.
        const double before = s_lo - margin - reach;
        const double after = s_hi + margin + reach;
        while (gap < gaps.size() && gaps[gap].walk_start <= before) ++gap;
        if (gap == 0) continue;
        const Gap& start_gap = gaps[gap - 1];
        std::size_t next = gap - 1;
        while (next < gaps.size() && gaps[next].end < after) ++next;
        if (next >= gaps.size() || start_gap.walk_start <= current.analysis_start) continue;
        const double walk_from = start_gap.walk_start;
        const double residual_start =
            static_cast<double>(i0 + num::floor_to<std::int64_t>((walk_from - static_cast<double>(i0)) /
                                                                 static_cast<double>(hop)) * hop);
        if (!(residual_start > current.analysis_start)) continue;
        current.length = static_cast<std::uint64_t>(cut - current.start);
        current.analysis_end = gaps[next].end;
        pieces.push_back(current);
        current = Piece{cut, 0, residual_start, b, walk_from, median};
    }
    if (pieces.empty()) return {};
    current.length = static_cast<std::uint64_t>(end - current.start);
    pieces.push_back(current);
    return pieces;
}

/// What a piece has made before its synthesis at the edited pitch, which alone needs the phase
/// offset of the piece before: its frames, its carried residual and, on the small-shift path,
/// the weights of the resampled residual and the residual that renders it.
struct Prepared {
    std::vector<HarmonicFrame> frames;
    std::vector<float> carried;
    std::vector<double> weights;
    std::vector<float> residual;
    std::int64_t i0 = 0;   // source position of the residual's first sample
    bool needs_resampled = false;
};

/// The first part of a piece's render. None when `in_pieces` and the piece would need the
/// resampled residual, which reads the region as a whole.
std::optional<Prepared> prepare_piece(const HarmonicRequest& request, const Piece& piece, bool in_pieces);

/// The rest of a piece's render, into `out` (exactly `piece.length` samples, from output
/// position `piece.start`); `in_pieces` leaves the run choice to the caller and gives it the
/// centre, f0 and small-shift weight of the frames that map into the piece's output.
std::vector<run_choice::ChoiceFrame> finish_piece(const HarmonicRequest& request, const Piece& piece,
                                                  Prepared prepared, double* phase_offset, bool in_pieces,
                                                  std::span<float> out);

/// The region's analysis span: the region mapped to the source, widened by the margin.
std::pair<double, double> analysis_span(const HarmonicRequest& request, double margin) {
    const double total = static_cast<double>(request.samples.size());
    double a = request.time_map.inverse(static_cast<double>(request.start)) - margin;
    double b =
        request.time_map.inverse(static_cast<double>(request.start) + static_cast<double>(request.length)) + margin;
    return {num::nan_max(a, 0.0), num::nan_min(b, total)};
}

}  // namespace

std::vector<float> render(const HarmonicRequest& request) { return render_in_pieces(request, default_piece_seconds); }

void render_into(const HarmonicRequest& request, std::span<float> out) {
    render_in_pieces(request, default_piece_seconds, out);
}

std::vector<float> render_in_pieces(const HarmonicRequest& request, double piece_seconds) {
    std::vector<float> out(static_cast<std::size_t>(request.length), 0.0f);
    render_in_pieces(request, piece_seconds, out);
    return out;
}

std::size_t piece_count(const HarmonicRequest& request, double piece_seconds) {
    const double margin = analysis_margin(request.cfg, request.view.sample_rate());
    const auto [a, b] = analysis_span(request, margin);
    return std::max<std::size_t>(piece_cuts(request, a, b, margin, piece_seconds).size(), 1);
}

void render_in_pieces(const HarmonicRequest& request, double piece_seconds, std::span<float> out) {
    const std::size_t length = static_cast<std::size_t>(request.length);
    if (length == 0 || out.empty()) return;
    if (out.size() < length) {
        // Too short a destination takes the leading samples of a render of its own.
        const std::vector<float> all = render_in_pieces(request, piece_seconds);
        std::copy_n(all.begin(), out.size(), out.begin());
        return;
    }
    out = out.first(length);
    const double margin = analysis_margin(request.cfg, request.view.sample_rate());
    const auto [a, b] = analysis_span(request, margin);

    const std::vector<Piece> pieces = piece_cuts(request, a, b, margin, piece_seconds);
    if (!pieces.empty()) {
        // The run choice measures each piece's frames as soon as the output they read is
        // final, so that the region's frames are never held together.
        const run_choice::RunChoiceRequest last{request.samples, {},             request.view,
                                                request.time_map, request.curves, request.start,
                                                request.psola,   request.cfg,    request.render_content,
                                                request.render_content_parts};
        run_choice::Measured measured(last, length, request.cfg.run_choice);
        std::vector<run_choice::ChoiceFrame> pending;
        double offset = 0.0;
        bool whole = true;
        // While a piece is synthesised at the edited pitch (which carries the phase offset on),
        // the next one is analysed beside it.
        std::optional<Prepared> next = prepare_piece(request, pieces[0], true);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (!next) {
                whole = false;
                break;
            }
            Prepared current = std::move(*next);
            next.reset();
            const Piece& piece = pieces[k];
            const auto own = out.subspan(static_cast<std::size_t>(piece.start - request.start),
                                         static_cast<std::size_t>(piece.length));
            std::vector<run_choice::ChoiceFrame> frames;
            auto finish = [&] { frames = finish_piece(request, piece, std::move(current), &offset, true, own); };
            if (k + 1 == pieces.size()) {
                finish();
            } else {
                auto prepare = [&] { next = prepare_piece(request, pieces[k + 1], true); };
                if (auto compute = zandrel_vocrest_math::pool::pool()) {
                    compute->join(finish, prepare);
                } else {
                    finish();
                    prepare();
                }
            }
            pending.insert(pending.end(), frames.begin(), frames.end());
            // The output is final up to this piece's end.
            const double done = static_cast<double>(piece.start - request.start) + static_cast<double>(piece.length);
            std::size_t ready = 0;
            for (; ready < pending.size() && k + 1 < pieces.size(); ++ready) {
                const std::optional<double> reads_to = measured.reads_to(pending[ready]);
                if (reads_to && !(*reads_to <= done)) break;
            }
            if (k + 1 == pieces.size()) ready = pending.size();
            measured.add(std::span<const run_choice::ChoiceFrame>(pending.data(), ready), out);
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(ready));
        }
        if (whole) {
            if (request.cfg.run_choice) measured.choose_runs(out);
            measured.shift_periodless(out);
            return;
        }
    }
    // A region rendered whole: the resample rendering its periodless stretches take reads only
    // the source, so it renders beside the harmonic output rather than after it.
    const Piece all{request.start, request.length, a, b, std::nullopt, std::nullopt};
    std::vector<run_choice::ChoiceFrame> frames;
    auto harmonic = [&] {
        frames = finish_piece(request, all, std::move(*prepare_piece(request, all, false)), nullptr, false, out);
    };
    const auto choice = [&](std::span<const run_choice::ChoiceFrame> choice_frames) {
        return run_choice::RunChoiceRequest{request.samples, choice_frames,   request.view,
                                            request.time_map, request.curves, request.start,
                                            request.psola,   request.cfg,    request.render_content,
                                            request.render_content_parts};
    };
    std::optional<std::vector<float>> periodless;
    if (auto compute = zandrel_vocrest_math::pool::pool()) {
        compute->join([&] { periodless = run_choice::periodless_rendering(choice({}), length); }, harmonic);
    } else {
        harmonic();
    }
    run_choice::shift_periodless(choice(frames), out, periodless ? &*periodless : nullptr);
}

namespace {

HarmonicRequest piece_request(const HarmonicRequest& whole, const Piece& piece) {
    return {whole.samples, whole.view,  whole.time_map, whole.curves,         piece.start,
            piece.length,  whole.psola, whole.cfg,      whole.render_content, whole.render_content_parts,
            whole.pitch_references};
}

std::optional<Prepared> prepare_piece(const HarmonicRequest& whole, const Piece& piece, bool in_pieces) {
    const HarmonicRequest request = piece_request(whole, piece);
    const HarmonicConfig& cfg = request.cfg;
    const double rate = request.view.sample_rate();
    const zandrel_vocrest_model::Frames& info = request.view.frames();
    const double a = piece.analysis_start;
    const double b = piece.analysis_end;
    const std::optional<std::int64_t> grid_start =
        piece.start != whole.start ? std::optional<std::int64_t>(whole.start) : std::nullopt;

    Prepared prepared;
    prepared.frames = region_frames(request, a, b, piece.walk_from, piece.median);
    const std::vector<HarmonicFrame>& frames = prepared.frames;

    // Resynthesis at the frames' own pitch over the analysis span gives the residual.
    const std::int64_t i0 = num::floor_to<std::int64_t>(a);
    const std::int64_t i1 = num::ceil_to<std::int64_t>(b);
    prepared.i0 = i0;
    const std::size_t span = i1 > i0 ? static_cast<std::size_t>(i1 - i0) : 0;
    // The resynthesis turns into the residual in place, so only one buffer of the span lives.
    synth::Target own_target;
    if (cfg.edge_fade_level) own_target.level_samples = request.samples;
    std::vector<float> residual = synth::render(synth::SynthRequest{rate, frames, own_target, i0, span, cfg});
    for (std::size_t k = 0; k < span; ++k) {
        const std::int64_t index = i0 + static_cast<std::int64_t>(k);
        const float x = index >= 0 && index < static_cast<std::int64_t>(request.samples.size())
                            ? request.samples[static_cast<std::size_t>(index)]
                            : 0.0f;
        residual[k] = x - residual[k];
    }
    if (cfg.residual_notch)
        residual = residual::notch({residual, i0}, request.view, request.psola, request.curves, cfg);
    residual_notch::ResidualConfig params = cfg.residual_harmonic;
    params.small_ramp.reset();
    if (cfg.residual_notch_ramp && cfg.small_shift_ramp)
        params.small_ramp = std::pair{cfg.small_shift_from_cents, cfg.small_shift_to_cents};
    residual = residual_notch::notch_harmonics({residual, i0}, request.view, request.psola, request.curves, params,
                                              frames, cfg.edge_fade_periods);

    // The residual is carried to the output timeline before the synthesis at the edited pitch,
    // so that, unless the resampled residual needs it, it is gone by the time the output is made.
    if (cfg.residual) {
        prepared.carried = residual::carry(residual::CarryRequest{{residual, i0}, request.time_map, request.curves,
                                                                  info, request.start, request.length, cfg,
                                                                  grid_start});
        const bool small = cfg.small_shift_ramp &&
                           std::any_of(frames.begin(), frames.end(),
                                       [](const HarmonicFrame& f) { return !(f.shift_weight >= 1.0); });
        if (small) {
            std::vector<double> w = residual_with_pitch(ResidualWeightRequest{
                frames, request.time_map, request.curves, request.view, request.psola, cfg, request.start,
                request.length});
            double fade = num::round_half_away(cfg.residual_edge_fade_seconds * rate);
            const std::uint64_t e = fade >= 1.0 ? num::saturating_cast<std::uint64_t>(fade) : 0;
            if (e > 0 && w.size() >= 2) {
                const double d = 1.0 / static_cast<double>(e);
                const std::size_t last = w.size() - 1;
                if (cfg.residual_carried_at_edges) {
                    for (std::size_t i = 1; i <= last; ++i) w[i] = num::nan_max(w[i - 1] - d, w[i]);
                    for (std::size_t i = last; i >= 1; --i) w[i - 1] = num::nan_max(w[i] - d, w[i - 1]);
                }
                for (std::size_t i = 1; i <= last; ++i) w[i] = num::nan_min(w[i - 1] + d, w[i]);
                for (std::size_t i = last; i >= 1; --i) w[i - 1] = num::nan_min(w[i] + d, w[i - 1]);
            }
            const std::size_t m = std::min({w.size(), prepared.carried.size()});
            // The resampled residual is only mixed in where the weight falls below 1; a region
            // that never needs it does not render it.
            prepared.needs_resampled = std::any_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(m),
                                                   [](double wi) { return !(wi >= 1.0); });
            if (prepared.needs_resampled && in_pieces) return std::nullopt;
            prepared.weights = std::move(w);
        }
    }
    if (prepared.needs_resampled) prepared.residual = std::move(residual);
    return prepared;
}

std::vector<run_choice::ChoiceFrame> finish_piece(const HarmonicRequest& whole, const Piece& piece,
                                                  Prepared prepared, double* phase_offset, bool in_pieces,
                                                  std::span<float> out) {
    const HarmonicRequest request = piece_request(whole, piece);
    const HarmonicConfig& cfg = request.cfg;
    const double rate = request.view.sample_rate();
    const zandrel_vocrest_model::Frames& info = request.view.frames();
    const std::vector<HarmonicFrame>& frames = prepared.frames;
    std::vector<float>& carried = prepared.carried;
    std::vector<double>& weights = prepared.weights;

    // Synthesis at the edited pitch on the output timeline; the resampled residual, when it is
    // needed, renders beside it (both only read the request).
    synth::Target target;
    target.curves = &request.curves;
    target.frames_info = &info;
    if (cfg.edge_fade_level) target.level_samples = request.samples;
    target.time_map = &request.time_map;
    std::vector<float> q;
    auto synthesise = [&] {
        synth::render_into(synth::SynthRequest{rate, frames, target, request.start, request.length, cfg, phase_offset},
                           out);
    };
    auto resample_residual = [&] {
        q = request.render_content(resample::ContentRequest{request.samples,
                                                            resample::SampleWindow{prepared.residual, prepared.i0},
                                                            request.view,
                                                            request.time_map,
                                                            request.curves,
                                                            {},
                                                            request.start,
                                                            request.length,
                                                            request.psola,
                                                            cfg.small_shift_resample});
    };
    if (!prepared.needs_resampled) {
        synthesise();
    } else if (auto compute = zandrel_vocrest_math::pool::pool()) {
        compute->join(resample_residual, synthesise);
    } else {
        resample_residual();
        synthesise();
    }
    prepared.residual = {};
    const std::size_t mixed = std::min(weights.size(), carried.size());
    for (std::size_t i = 0; i < mixed; ++i) {
        if (weights[i] >= 1.0) continue;
        const double qi = i < q.size() ? q[i] : 0.0;
        carried[i] = static_cast<float>(static_cast<double>(carried[i]) * weights[i] + qi * (1.0 - weights[i]));
    }
    weights = {};
    q = {};
    const std::size_t m = std::min(out.size(), carried.size());
    for (std::size_t i = 0; i < m; ++i) out[i] += carried[i];
    carried = {};
    // The frames that map into the output: the last steps read only their centre, f0 and
    // small-shift weight.
    std::vector<run_choice::ChoiceFrame> choice_frames;
    const double first = static_cast<double>(request.start);
    const double end = first + static_cast<double>(request.length);
    for (const HarmonicFrame& f : frames) {
        const double p = request.time_map.forward(f.centre);
        if (!(p >= first) || !(p < end)) continue;
        choice_frames.push_back(run_choice::ChoiceFrame::of(f));
    }
    if (!in_pieces) {
        std::vector<run_choice::ChoiceFrame> all(frames.size());
        std::transform(frames.begin(), frames.end(), all.begin(), run_choice::ChoiceFrame::of);
        const run_choice::RunChoiceRequest last{request.samples, all,           request.view,
                                                request.time_map, request.curves, request.start,
                                                request.psola,   cfg,           request.render_content,
                                                request.render_content_parts};
        if (cfg.run_choice) run_choice::apply(last, out);
    }
    return choice_frames;
}

}  // namespace

}  // namespace zandrel_vocrest_render::harmonic
