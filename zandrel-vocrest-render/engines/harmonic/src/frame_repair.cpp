/*
 * Repairs a list of marks, each a position and a period in samples, in two passes. The first
 * leaves out short runs whose period jumps away from the last kept one, and the second walks the
 * holes between kept neighbours and adds marks where the samples correlate well enough at the
 * interpolated period. The marks must come in order of position.
 */
#include "zandrel_vocrest_render/harmonic/frame_repair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::harmonic::frame_repair {

namespace num = zandrel_vocrest_math::numeric;

namespace {

// The distance has no sign, so 100 against 200 is 1200 cents either way. The floors keep a zero
// period out of the logarithm.
double cents_between(double p, double q) {
    return std::fabs(1200.0 * std::log2(std::max(p, 1e-9) / std::max(q, 1e-9)));
}

}  // namespace

// Normalised correlation of the period starting at `position` with the one before it: position 500
// and period 100 compare samples 500 to 599 with 400 to 499. An exact repeat gives 1. Windows that
// do not fit or hold only zeros give 0.
double periodicity(std::span<const float> samples, double position, double period) {
    const std::int64_t p = num::round_to<std::int64_t>(period);
    const std::int64_t c = num::round_to<std::int64_t>(position);
    const std::int64_t count = static_cast<std::int64_t>(samples.size());
    if (p < 2 || c < p || c > count - p) return 0.0;
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::int64_t k = 0; k < p; ++k) {
        const double x = samples[static_cast<std::size_t>(c + k)];
        const double y = samples[static_cast<std::size_t>(c - p + k)];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    if (!(xx > 0.0) || !(yy > 0.0)) return 0.0;
    return xy / std::sqrt(xx * yy);
}

std::vector<Mark> repair(double rate, std::span<const Mark> marks, std::span<const float> samples,
                         const HarmonicConfig& cfg) {
    if (marks.empty()) return {};
    const double jump = cfg.frame_repair_jump_cents;
    const double outlier = cfg.frame_repair_outlier_seconds * rate;

    // First pass: drop short excursions away from the last kept period.
    std::vector<std::size_t> kept;
    std::size_t i = 0;
    while (i < marks.size()) {
        if (kept.empty()) {
            kept.push_back(i++);
            continue;
        }
        const Mark& last = marks[kept.back()];
        if (cents_between(marks[i].period, last.period) <= jump) {
            kept.push_back(i++);
            continue;
        }
        // Looks for the first later mark whose period is back near the last kept one. If none
        // returns, or only after the outlier time, the change counts as real, and mark i is kept
        // and becomes the new reference.
        std::size_t j = i + 1;
        while (j < marks.size() && !(cents_between(marks[j].period, last.period) <= jump)) ++j;
        if (j >= marks.size() || marks[j].position - last.position > outlier) {
            kept.push_back(i++);
            continue;
        }
        i = j;
    }

    // Second pass: fill holes between kept neighbours.
    std::vector<Mark> out;
    out.reserve(marks.size());
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        const Mark& a = marks[kept[k]];
        const Mark& b = marks[kept[k + 1]];
        out.push_back(a);
        const bool removed_between = kept[k + 1] > kept[k] + 1;
        const double d = b.position - a.position;
        double threshold = 0.0;
        if (removed_between) {
            threshold = outlier;
        } else {
            // Neighbours within one and a half hops have no hole to fill.
            if (d <= 1.5 * cfg.hop_periods * num::nan_max(a.period, b.period)) continue;
            threshold = cfg.frame_repair_gap_seconds * rate;
        }
        if (d <= threshold && cents_between(a.period, b.period) <= jump) {
            const double r = b.period / a.period;
            double t = a.position +
                       std::max(num::round_half_away(cfg.hop_periods * a.period), 1.0);
            // A bounded walk: every step advances by at least one sample up to b.
            while (t < b.position) {
                const double f = num::clamp((t - a.position) / d, 0.0, 1.0);
                // Moves the period by equal ratios: halfway from 100 to 200 is about 141, the same
                // number of cents from both.
                const double p = a.period * std::pow(r, f);
                // Stops within half a hop of b, so that no new mark crowds it.
                if (b.position - 0.5 * cfg.hop_periods * p <= t) break;
                if (periodicity(samples, t, p) >= cfg.frame_repair_min_correlation)
                    out.push_back(Mark{t, p});
                const double step = num::round_half_away(p * cfg.hop_periods);
                t += step >= 1.0 ? step : 1.0;
            }
        } else if (removed_between) {
            // A gap that does not qualify for filling gets its dropped marks back.
            for (std::size_t m = kept[k] + 1; m < kept[k + 1]; ++m) out.push_back(marks[m]);
        }
    }
    // The loop adds the left mark of each pair, so the last one is still due.
    out.push_back(marks[kept.back()]);
    return out;
}

}  // namespace zandrel_vocrest_render::harmonic::frame_repair
