/*
 * Lowers the f0 of frames whose audio repeats clearly better at a multiple of the tracked period
 * than at the period itself. For each note span it first picks a multiple per frame by
 * correlation, then divides f0 wherever one multiple holds for a long enough run. New frames are
 * returned only if a value changed.
 */
#include "zandrel_vocrest_render/period_fold.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_render/pitch_marks.h"

namespace zandrel_vocrest_render::period_fold {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::SampleSpan;

namespace {

// Zero, negative, subnormal, infinite and NaN values all count as unvoiced, so the division by f0
// later stays finite.
bool voiced(float v) { return v > 0.0f && std::isnormal(v); }

/// Whether a lag of `period` samples at `position` keeps both stretches inside the signal.
bool fits(std::size_t size, double position, double period) {
    const std::int64_t c = numeric::round_to<std::int64_t>(position);
    const std::int64_t p = numeric::round_to<std::int64_t>(period);
    return c - p >= 0 && c + p <= static_cast<std::int64_t>(size);
}

/// The normalised correlation of the `period` samples from `position` with those before them.
double periodicity(std::span<const float> samples, double position, double period) {
    const std::int64_t c = numeric::round_to<std::int64_t>(position);
    const std::int64_t p = numeric::round_to<std::int64_t>(period);
    if (p < 2) return 0.0;
    return psola::segment_correlation(samples, c - p, c, p);
}

}  // namespace

std::optional<Frames> folded(const Frames& frames, std::span<const float> audio, std::span<const SampleSpan> notes,
                             const repair::RepairConfig& config) {
    if (!config.f0_period_fold || frames.f0_hz.empty()) return std::nullopt;
    const std::int64_t hop = std::max<std::int64_t>(frames.hop, 1);
    const double rate = frames.sample_rate;
    const float min_run_raw = config.f0_period_fold_min_run_seconds * (static_cast<float>(frames.sample_rate) / static_cast<float>(hop));
    // A minimum of 0.05 seconds at 48000 Hz and hop 480 makes 5 frames; the result is never below
    // 1.
    const std::size_t min_run = std::max<std::size_t>(min_run_raw > 0.0f ? numeric::round_to<std::size_t>(min_run_raw) : 0, 1);
    const double longest = config.f0_period_fold_max_period_seconds * rate;
    const std::uint64_t top = config.f0_period_fold_max_multiple;
    const std::size_t count = frames.f0_hz.size();
    std::vector<float> f = frames.f0_hz;
    std::vector<std::uint64_t> multiple;
    for (const SampleSpan& span : notes) {
        // Takes frames whose position lies in the span; `last` is exclusive. With hop 480, a span
        // 1000..3000 gives frames 3, 4 and 5.
        const std::int64_t first = std::max<std::int64_t>(zandrel_vocrest_model::add_positions(span.start, hop - 1) / hop, 0);
        const std::int64_t last = std::clamp<std::int64_t>(span.end / hop, 0, static_cast<std::int64_t>(count));
        if (last <= first) continue;
        const std::size_t a = static_cast<std::size_t>(first), b = static_cast<std::size_t>(last);
        multiple.assign(b - a, 1);
        for (std::size_t i = a; i < b; ++i) {
            if (!voiced(f[i])) continue;
            const double position = static_cast<double>(i) * static_cast<double>(hop);
            const double period = rate / f[i];
            std::vector<double> scores{periodicity(audio, position, period)};
            // Once a lag leaves the signal every larger one scores 0 too: the first of them
            // stands for all, which keeps the loop short whatever the settings.
            for (std::uint64_t m = 2; m <= top; ++m) {
                const double lag = static_cast<double>(m) * period;
                if (lag > longest) break;
                scores.push_back(periodicity(audio, position, lag));
                if (!fits(audio.size(), position, lag)) break;
            }
            if (scores.size() < 2) continue;
            const double best = *std::max_element(scores.begin(), scores.end());
            // The best score must beat the tracked period by the minimum gain. The negated
            // comparison also leaves the frame alone if a score is NaN.
            if (!(scores[0] + config.f0_period_fold_min_gain <= best)) continue;
            for (std::size_t k = 0; k < scores.size(); ++k) {
                // A signal that repeats after one period repeats after two as well, so the
                // smallest multiple close to the best is taken. Scores 0.50, 0.93, 0.60, 0.95 with
                // a tie of 0.03 give 2, not 4.
                if (scores[k] >= best - config.f0_period_fold_tie) {
                    multiple[i - a] = k + 1;
                    break;
                }
            }
        }
        // Unvoiced frames keep multiple 1 and so end a run. Runs that are too short are left
        // unchanged, which keeps single frames from jumping.
        for (std::size_t i = a; i < b;) {
            const std::uint64_t m = multiple[i - a];
            std::size_t j = i;
            while (j < b && multiple[j - a] == m) ++j;
            if (m > 1 && j - i >= min_run)
                for (std::size_t k = i; k < j; ++k) f[k] /= static_cast<float>(m);
            i = j;
        }
    }
    // Comparing bytes lets a NaN equal itself, so an untouched track is recognised as unchanged.
    if (std::memcmp(f.data(), frames.f0_hz.data(), f.size() * sizeof(float)) == 0) return std::nullopt;
    Frames out = frames;
    out.f0_hz = std::move(f);
    return out;
}

}  // namespace zandrel_vocrest_render::period_fold
