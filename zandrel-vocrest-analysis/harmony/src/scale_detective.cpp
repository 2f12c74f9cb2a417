/*
 * Finds a scale in weighted pitch points by smoothing them into a histogram that wraps at the
 * period and reading its peaks as scale steps. The tonic is the caller's, or else taken from the
 * highest peak, and the steps are measured upwards from it. Without peaks the result has the
 * single step 0.
 */
#include "zandrel_vocrest_analysis/scale_detective.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::scale_detective {

namespace num = zandrel_vocrest_math::numeric;

namespace {

// The command's non-repeating period is a million cents; a histogram longer than this many
// bins would only come from settings no caller gives, and must not exhaust memory.
constexpr std::size_t max_bins = std::size_t{1} << 24;

double ring(double x, double period) { return num::euclid_rem(x, std::fabs(period)); }

}  // namespace

zandrel_vocrest_model::Scale detect_scale(const ScaleRequest& request) {
    const double bin = request.kernel.bin_cents;
    const double sigma = request.kernel.sigma_cents;
    const double period = request.period_cents;
    const std::size_t n = std::min(num::saturating_cast<std::size_t>(period / bin), max_bins);
    std::vector<double> histogram(n, 0.0);

    if (n > 0) {
        // Beyond four sigma the kernel has fallen below 0.0004, so those bins are left out.
        const std::int64_t r = num::saturating_cast<std::int64_t>(4.0 * sigma / bin);
        const std::int64_t reach = std::min<std::int64_t>(r, static_cast<std::int64_t>(n));
        for (const auto& p : request.points) {
            const double m = ring(p.pitch, period);
            const std::int64_t c = num::saturating_cast<std::int64_t>(m / bin);
            for (std::int64_t j = -reach; j <= reach; ++j) {
                const std::size_t b = static_cast<std::size_t>(num::euclid_rem<std::int64_t>(c + j, static_cast<std::int64_t>(n)));
                // Signed shortest way round the period. With period 1200, a point at 1195 and a
                // bin at 5 give -590, which wraps to 610 and ends as 10.
                const double d = ring(static_cast<double>(b) * bin - m + period / 2.0, period) - period / 2.0;
                histogram[b] += p.weight * std::exp(-0.5 * (d / sigma) * (d / sigma));
            }
        }
    }

    double top = 0.0;
    for (double v : histogram)
        if (v > top) top = v;
    const double s = num::clamp(request.sensitivity_pct, 0.0, 100.0);
    // Sensitivity 0 asks for more than half the top, 50 for more than a quarter, and 100 for
    // anything above zero.
    const double threshold = (1.0 - (std::isnan(s) ? 0.0 : s) / 100.0) * top * 0.5;

    struct Peak {
        double position;
        std::size_t bin;
    };
    std::vector<Peak> peaks;
    for (std::size_t i = 0; i < n; ++i) {
        const double prev = histogram[(i + n - 1) % n], next = histogram[(i + 1) % n], v = histogram[i];
        // Strict on the right only, so a flat top yields one peak, at its last bin.
        if (!(v > next && v > threshold && v >= prev)) continue;
        const double den = prev - 2.0 * v + next;
        // Vertex of the parabola through the three bins: heights 2, 4, 3 give a shift of about
        // 0.17 bins towards the higher side.
        const double delta = std::fabs(den) > 1e-12 ? 0.5 * (prev - next) / den : 0.0;
        peaks.push_back({(static_cast<double>(i) + delta) * bin, i});
    }

    double tonic = 0.0;
    if (request.keep_tonic) {
        tonic = ring(request.tonic_cents, period);
    } else if (peaks.size() == 1) {
        tonic = peaks[0].position;
    } else if (!peaks.empty()) {
        double best = -1.0;
        for (const Peak& peak : peaks) {
            const std::size_t b = std::min(num::saturating_cast<std::size_t>(peak.position / bin), n - 1);
            if (histogram[b] >= best) {
                best = histogram[b];
                tonic = peak.position;
            }
        }
    }

    std::vector<double> steps;
    for (const Peak& peak : peaks) steps.push_back(ring(peak.position - tonic, period));
    num::sort_total(std::span<double>(steps));
    // A kept tonic may have no peak near it, yet the scale must still start there: steps 200 and
    // 700 become 0, 200, 700.
    if (steps.empty() || steps.front() > 3.0) steps.insert(steps.begin(), 0.0);

    // The class and the offset together restore the tonic: 340 cents gives class 3 and offset 40.
    const std::int64_t k = num::euclid_rem<std::int64_t>(num::round_to<std::int64_t>(tonic / 100.0), 12);
    auto scale = zandrel_vocrest_model::Scale::from_cents("Detected", static_cast<std::uint8_t>(k), steps);
    scale.tonic_offset_cents = tonic - 100.0 * static_cast<double>(k);
    scale.period_cents = period;
    return scale;
}

}  // namespace zandrel_vocrest_analysis::scale_detective
