/*
 * Cleans up a detected pitch curve note by note, working on a copy of the frames. Within each note
 * it first folds pieces that jumped by a harmonic ratio, then replaces single frames that disagree
 * with their local median, bridges short unvoiced gaps and finally smooths if asked. The order
 * matters, since each step reads the curve left by the one before: medians are taken after
 * folding, and smoothing runs across bridged gaps. Frames outside the given notes are not changed,
 * and an empty result means that there was nothing to change.
 */
#include "zandrel_vocrest_render/f0_repair.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::f0_repair {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::SampleSpan;

namespace {

// Zero and negative values count as unvoiced, and so do NaN, infinity and subnormals, so
// logarithms and ratios of voiced frames stay finite.
bool voiced(float v) { return v > 0.0f && std::isnormal(v); }

double cents_between(float a, float b) { return 1200.0 * std::log2(static_cast<double>(a) / static_cast<double>(b)); }

// Half-open frame range [start, end) in which each frame is voiced.
struct Run {
    std::size_t start;
    std::size_t end;
};

std::vector<Run> voiced_runs(const std::vector<float>& f, std::size_t a, std::size_t b) {
    std::vector<Run> runs;
    std::size_t i = a;
    while (i < b) {
        if (!voiced(f[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < b && voiced(f[i])) ++i;
        runs.push_back({start, i});
    }
    return runs;
}

/// Frames of a setting in seconds: rounded half away from zero, negative counting as 0.
std::size_t frames_of(float seconds, float fps) {
    const float v = seconds * fps;
    // A NaN product fails the comparison too and gives 0.
    return v > 0.0f ? numeric::round_to<std::size_t>(v) : 0;
}

// Needs i >= 1 and both frames voiced. With the default settings a step from 200 to 410 Hz is a
// jump: it spans about 1243 cents, above 300, and halving 410 gives 205, about 43 cents from 200.
// A wide step that fits no ratio is left to the median check.
bool is_jump(const std::vector<float>& f, std::size_t i, const repair::RepairConfig& config) {
    return std::fabs(cents_between(f[i], f[i - 1])) > config.f0_fold_cents &&
           fitting_ratio(f[i], f[i - 1], config.f0_ratio_tolerance_cents).has_value();
}

/// Folds short pieces of a voiced run that jumped by a harmonic ratio back onto their
/// neighbour. Each fold removes a jump; the number of passes is bounded by the run length.
void fold_jumps(std::vector<float>& f, Run run, std::size_t long_run, const repair::RepairConfig& config) {
    const float tolerance = config.f0_ratio_tolerance_cents;
    for (std::size_t pass = 0; pass <= run.end - run.start; ++pass) {
        // The run is cut at each jump, and the cuts are found afresh on each pass because a fold
        // changes the steps at both ends of its piece.
        std::vector<std::size_t> cuts{run.start};
        for (std::size_t i = run.start + 1; i < run.end; ++i)
            if (is_jump(f, i, config)) cuts.push_back(i);
        if (cuts.size() == 1) return;
        cuts.push_back(run.end);
        const std::size_t pieces = cuts.size() - 1;
        auto length = [&](std::size_t p) { return cuts[p + 1] - cuts[p]; };
        std::optional<std::size_t> chosen;
        for (std::size_t p = 0; p < pieces; ++p) {
            const std::size_t len = length(p);
            // A piece longer than `long_run` is taken as correct and stays, though a neighbour may
            // still be folded towards it.
            if (len > long_run) continue;
            const bool fits_prev = p > 0 && len <= length(p - 1);
            const bool fits_next = p + 1 < pieces && len <= length(p + 1);
            if (!fits_prev && !fits_next) continue;
            // The shortest candidate goes first, the earliest one on a tie. Pieces of 40, 5 and 30
            // frames give the middle one, provided 5 does not exceed `long_run`; it then moves
            // towards the 40.
            if (!chosen || len < length(*chosen)) chosen = p;
        }
        if (!chosen) return;
        const std::size_t p = *chosen;
        bool towards_previous = false;
        if (p == 0) {
            towards_previous = false;
        } else if (p + 1 == pieces) {
            towards_previous = true;
        } else {
            towards_previous = length(p - 1) >= length(p + 1);
        }
        const std::size_t start = cuts[p], end = cuts[p + 1];
        // The ratio comes from the two frames on either side of the cut, not from averages of the
        // pieces.
        const std::optional<float> r = towards_previous ? fitting_ratio(f[start], f[start - 1], tolerance)
                                                        : fitting_ratio(f[end - 1], f[end], tolerance);
        if (!r) return;
        // One ratio for the whole piece keeps the relative pitch movement inside it.
        for (std::size_t i = start; i < end; ++i) f[i] *= *r;
    }
}

// How a frame stands to its local median: within the fold limit, off by a harmonic ratio, or off
// by something else.
enum class Fit : unsigned char { fits, harmonic_misfit, misfit };

}  // namespace

// Finds r such that r * a lies near b; both must be positive. The first match in table order is
// returned. Ratios 4 and 5 are about 386 cents apart, the closest pair here, so at a tolerance of
// 100 cents no more than one can match.
std::optional<float> fitting_ratio(float a, float b, float tolerance_cents) {
    static constexpr float ratios[] = {2.0f, 3.0f, 4.0f, 5.0f, 1.0f / 2.0f, 1.0f / 3.0f, 1.0f / 4.0f, 1.0f / 5.0f};
    for (float r : ratios)
        if (std::fabs(1200.0 * std::log2(static_cast<double>(r) * a / b)) < tolerance_cents) return r;
    return std::nullopt;
}

// Equal steps of t are equal steps in cents: halfway between 100 and 400 Hz lies 200, not 250.
// Both ends must be positive.
float log_interp(float a, float b, float t) {
    const float la = std::log(a);
    return std::exp(la + t * (std::log(b) - la));
}

std::optional<Frames> repaired(const Frames& frames, std::span<const SampleSpan> notes,
                               std::span<const SampleSpan> sibilants, const repair::RepairConfig& config) {
    if (!config.f0_repair || frames.f0_hz.size() < 3) return std::nullopt;
    const std::int64_t hop = std::max<std::int64_t>(frames.hop, 1);
    const float fps = static_cast<float>(frames.sample_rate) / static_cast<float>(hop);
    const std::size_t long_run = frames_of(config.f0_long_run_seconds, fps);
    const std::size_t median_half = frames_of(config.f0_median_window_seconds, fps);
    const std::size_t unfit_run = frames_of(config.f0_unfit_run_seconds, fps);
    const std::size_t gap = frames_of(config.f0_gap_seconds, fps);
    // The setting is the full smoothing width, so half of it becomes the reach to each side.
    const float smooth_raw = config.f0_smooth_seconds * fps * 0.5f;
    const std::size_t smooth = smooth_raw > 0.0f ? numeric::round_to<std::size_t>(smooth_raw) : 0;
    const std::size_t count = frames.f0_hz.size();
    std::vector<float> f = frames.f0_hz;

    std::vector<Fit> fit;
    std::vector<float> window;
    for (const SampleSpan& span : notes) {
        // The start is rounded up and the end down. With a hop of 256, a span from 300 to 1500
        // gives first = 555 / 256 = 2 and last = 1500 / 256 = 5, that is frames 2, 3 and 4, just
        // enough to be handled.
        const std::int64_t first = std::max<std::int64_t>(zandrel_vocrest_model::add_positions(span.start, hop - 1) / hop, 0);
        const std::int64_t last = std::clamp<std::int64_t>(span.end / hop, 0, static_cast<std::int64_t>(count));
        if (last - first < 3) continue;
        const std::size_t a = static_cast<std::size_t>(first), b = static_cast<std::size_t>(last);

        for (const Run& run : voiced_runs(f, a, b)) fold_jumps(f, run, long_run, config);

        // Frames that do not fit their local median.
        fit.assign(b - a, Fit::fits);
        for (std::size_t i = a; i < b; ++i) {
            if (!voiced(f[i])) continue;
            // The median window is cut off at the note's edges, so neighbouring notes do not
            // influence it.
            const std::size_t lo = i >= a + median_half ? i - median_half : a;
            const std::size_t hi = std::min(i + median_half, b - 1);
            window.clear();
            for (std::size_t j = lo; j <= hi; ++j)
                if (voiced(f[j])) window.push_back(f[j]);
            std::sort(window.begin(), window.end());
            // Frame i is voiced and in its own window, so the window is never empty. For an even
            // count this is the upper of the two middle values.
            const float m = window[window.size() / 2];
            if (std::fabs(cents_between(f[i], m)) <= config.f0_fold_cents) continue;
            fit[i - a] = fitting_ratio(f[i], m, config.f0_ratio_tolerance_cents) ? Fit::harmonic_misfit : Fit::misfit;
        }
        std::vector<bool> bad(b - a, false);
        for (std::size_t i = a; i < b;) {
            if (fit[i - a] == Fit::fits) {
                ++i;
                continue;
            }
            const std::size_t start = i;
            while (i < b && fit[i - a] != Fit::fits) ++i;
            // Harmonic misfits are replaced however long they last. Other misfits are replaced
            // only in short stretches; the length counts both kinds together, and a longer stretch
            // is kept as a possible real pitch movement.
            for (std::size_t j = start; j < i; ++j)
                bad[j - a] = fit[j - a] == Fit::harmonic_misfit || i - start <= unfit_run;
        }
        // Replacements read from this copy, so a frame that was already replaced does not feed
        // into the next one.
        const std::vector<float> before = f;
        for (const Run& run : voiced_runs(before, a, b)) {
            for (std::size_t i = run.start; i < run.end; ++i) {
                if (!bad[i - a]) continue;
                // Nearest good frames to the left and right, sought only inside the same voiced
                // run so that nothing is interpolated across a pause.
                std::optional<std::size_t> g0, g1;
                for (std::size_t j = i; j-- > run.start;)
                    if (!bad[j - a]) {
                        g0 = j;
                        break;
                    }
                for (std::size_t j = i + 1; j < run.end; ++j)
                    if (!bad[j - a]) {
                        g1 = j;
                        break;
                    }
                if (g0 && g1) {
                    // With good frames at 10 and 14, frame 11 gets t = 1 / 4. Frames at the edge
                    // of a run have one good side and copy it; a run without any good frame keeps
                    // its values.
                    f[i] = log_interp(before[*g0], before[*g1],
                                      static_cast<float>(i - *g0) / static_cast<float>(*g1 - *g0));
                } else if (g0) {
                    f[i] = before[*g0];
                } else if (g1) {
                    f[i] = before[*g1];
                }
            }
        }

        // Short unvoiced gaps between runs at one pitch are bridged, unless a sibilant lies there.
        const std::vector<Run> runs = voiced_runs(f, a, b);
        for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
            const std::size_t e = runs[r].end, s = runs[r + 1].start;
            // Both ends of the gap must agree in pitch, as a wide step suggests two separate
            // tones.
            if (s - e > gap || std::fabs(cents_between(f[s], f[e - 1])) > config.f0_gap_agree_cents) continue;
            const std::int64_t from = static_cast<std::int64_t>(e) * hop, to = static_cast<std::int64_t>(s) * hop;
            const bool sibilant = std::any_of(sibilants.begin(), sibilants.end(),
                                              [&](const SampleSpan& sp) { return sp.start < to && from < sp.end; });
            if (sibilant) continue;
            const float left = f[e - 1], right = f[s];
            // The divisor is one more than the gap length, so a gap of two frames is filled at 1/3
            // and 2/3 and neither end value is repeated.
            for (std::size_t k = 1; k <= s - e; ++k)
                f[e + k - 1] = log_interp(left, right, static_cast<float>(k) / static_cast<float>(s - e + 1));
        }

        if (smooth > 0) {
            for (const Run& run : voiced_runs(f, a, b)) {
                const std::size_t n = run.end - run.start;
                std::vector<double> prefix(n + 1, 0.0);
                // Running sums of log pitch give each window's mean from one subtraction, whatever
                // its width.
                for (std::size_t k = 0; k < n; ++k) prefix[k + 1] = prefix[k] + std::log(static_cast<double>(f[run.start + k]));
                for (std::size_t k = 0; k < n; ++k) {
                    // The window shrinks equally on both sides near an edge, which avoids pulling
                    // the ends inwards. With a reach of 3, the second frame of a long run averages
                    // three frames and the first keeps its value.
                    const std::size_t w = std::min({smooth, k, n - 1 - k});
                    const double mean = (prefix[k + w + 1] - prefix[k - w]) / static_cast<double>(2 * w + 1);
                    f[run.start + k] = static_cast<float>(std::exp(mean));
                }
            }
        }
    }
    // Comparing bytes makes an untouched NaN count as equal, which a float comparison would not.
    if (std::memcmp(f.data(), frames.f0_hz.data(), f.size() * sizeof(float)) == 0) return std::nullopt;
    Frames out = frames;
    out.f0_hz = std::move(f);
    return out;
}

}  // namespace zandrel_vocrest_render::f0_repair
