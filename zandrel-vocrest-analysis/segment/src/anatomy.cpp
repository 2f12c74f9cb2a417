/*
 * Splits a note's pitch curve into a way in, stable runs and a way out, as half-open frame spans.
 * Frames whose smoothed pitch moves slowly enough are joined into stable runs, and the loudest
 * stretch stands in when none lasts. The way in and the way out are then measured from the first
 * and last of those spans, so at least one must exist by then.
 */
#include "zandrel_vocrest_analysis/anatomy.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_analysis/drift.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::anatomy {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::FrameSpan;

Anatomy note_anatomy(std::span<const float> cents, std::span<const float> levels, double hop_seconds,
                     const AnatomyConfig& config) {
    Anatomy out;
    const std::size_t n = cents.size();
    std::size_t first = n, last = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(cents[i])) {
            if (first == n) first = i;
            last = i;
        }
    // Without a finite pitch frame the anatomy stays empty. Past this point first <= last, so the
    // voiced part has at least one frame.
    if (first == n) return out;

    const auto smooth = drift::drift(cents, 1.0 / hop_seconds, drift::butterworth_at(config.slope_cutoff_hz));
    std::vector<unsigned char> flat(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(cents[i])) continue;
        const std::size_t lo = i > 0 ? i - 1 : 0, hi = std::min(i + 1, n - 1);
        if (lo >= hi || !std::isfinite(smooth[lo]) || !std::isfinite(smooth[hi])) continue;
        // The slope spans both neighbours: with 0.01 s hops it divides by 0.02 s, but by 0.01 s at
        // the first and last frame, where one neighbour is the frame itself.
        const double slope = std::fabs(static_cast<double>(smooth[hi]) - smooth[lo]) /
                             (static_cast<double>(hi - lo) * hop_seconds);
        flat[i] = slope <= config.max_slope_cents_per_second ? 1 : 0;
    }

    const std::size_t min_run =
        std::max<std::size_t>(numeric::round_to<std::size_t>(config.min_stable_seconds / hop_seconds), 1);
    for (std::size_t i = 0; i < n;) {
        if (!flat[i]) {
            ++i;
            continue;
        }
        std::size_t e = i;
        while (e < n && flat[e]) ++e;
        if (e - i >= min_run) out.stable.push_back(FrameSpan{i, e});
        i = e;
    }

    if (out.stable.empty()) {
        // No run holds long enough: the loudest stretch of the voiced part stands in for it.
        const std::size_t voiced = last + 1 - first;
        const std::size_t window = std::clamp<std::size_t>(
            numeric::round_to<std::size_t>(static_cast<double>(voiced) * config.fallback_share), 1,
            std::max<std::size_t>(voiced, 1));
        std::size_t best_start = first;
        if (last + 1 - window > first) {
            std::vector<double> prefix(last + 2 - first, 0.0);
            for (std::size_t k = first; k <= last; ++k) prefix[k + 1 - first] = prefix[k - first] + levels[k];
            double best = -std::numeric_limits<double>::infinity();
            for (std::size_t s = first; s + window <= last + 1; ++s) {
                const double sum = prefix[s + window - first] - prefix[s - first];
                // Strictly greater, so the earliest of equally loud windows wins.
                if (sum > best) {
                    best = sum;
                    best_start = s;
                }
            }
        }
        out.stable.push_back(FrameSpan{best_start, best_start + window});
    }

    const std::size_t way_in_max =
        numeric::round_to<std::size_t>(std::max(config.max_way_in_seconds / hop_seconds, 0.0));
    const std::uint64_t limit = first + std::min<std::size_t>(way_in_max, n);
    // The limit can end the way in early: with first = 4, a limit of 14 and a stable run from 20,
    // it covers 4 to 14, and frames 14 to 20 belong to no span. Flat frames have finite pitch, so
    // no stable run starts before first.
    out.way_in = FrameSpan{first, std::clamp<std::uint64_t>(out.stable.front().start, first, limit)};
    out.way_out = FrameSpan{std::min<std::uint64_t>(out.stable.back().end, last + 1), last + 1};
    return out;
}

}  // namespace zandrel_vocrest_analysis::anatomy
