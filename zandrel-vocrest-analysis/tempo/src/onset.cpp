/*
 * Finds onsets in a strength curve and turns feature curves into onset envelopes. onsets collects
 * local maxima above a global floor, tests each against the median around it in parallel, and then
 * thins them in time order so that neighbours keep a minimum distance. onset_envelope is
 * independent of that path: it removes the local mean of a curve and scales what rises above it to
 * unit RMS.
 */
#include "zandrel_vocrest_analysis/onset.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_analysis::onset {

namespace numeric = zandrel_vocrest_math::numeric;

std::vector<Event> onsets(std::span<const float> strength, std::uint32_t hop, std::uint32_t sample_rate,
                          const OnsetConfig& config, float sensitivity) {
    std::vector<Event> events;
    const std::size_t n = strength.size();
    if (n < 3 || hop == 0) return events;
    const double frame_rate = static_cast<double>(sample_rate) / static_cast<double>(hop);
    const std::size_t half = std::max<std::size_t>(numeric::saturating_cast<std::size_t>(config.median_seconds * frame_rate), 1);
    const std::int64_t gap =
        static_cast<std::int64_t>(std::max<std::size_t>(numeric::saturating_cast<std::size_t>(config.min_gap_seconds * frame_rate), 1)) *
        static_cast<std::int64_t>(hop);

    // Sensitivity from 0 to 100 maps to c from 0 to 1, and values outside are clamped. The median
    // factor moves linearly between its two settings, while the floor falls from 1.5 to 0.5 times
    // its configured fraction of the largest strength.
    const float c = std::min(1.0f, std::max(0.0f, sensitivity / 100.0f));
    const float k = config.k_at_0 + (config.k_at_100 - config.k_at_0) * c;
    float largest = 0.0f;
    for (float s : strength) largest = numeric::nan_max(largest, s);
    const float floor = (1.5f - c) * config.floor_fraction * std::max(0.0f, largest);

    // The peaks worth testing, then each one's test against the median of its window, side by
    // side (the medians are independent; a long take has thousands of peaks).
    std::vector<std::size_t> peaks;
    // The first and last frames lack a neighbour and are never peaks. Equal neighbours are
    // allowed, so every frame of a flat top passes, and the gap test below thins them out.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const float s = strength[i];
        if (s < floor || strength[i - 1] > s || strength[i + 1] > s) continue;
        peaks.push_back(i);
    }
    constexpr std::size_t peaks_per_piece = 64;
    // Bytes rather than vector<bool>, whose packed bits would make parallel pieces write to the
    // same memory.
    std::vector<std::uint8_t> stands_out(peaks.size(), 0);
    zandrel_vocrest_math::pool::parallel_for((peaks.size() + peaks_per_piece - 1) / peaks_per_piece, [&](std::size_t piece) {
        std::vector<float> window;
        window.reserve(2 * std::min(n, half) + 1);
        const std::size_t end = std::min(peaks.size(), (piece + 1) * peaks_per_piece);
        for (std::size_t j = piece * peaks_per_piece; j < end; ++j) {
            const std::size_t i = peaks[j];
            const std::size_t lo = i - std::min(half, i);
            const std::size_t hi = std::min(n, i + half + 1);
            window.assign(strength.begin() + static_cast<std::ptrdiff_t>(lo), strength.begin() + static_cast<std::ptrdiff_t>(hi));
            // The middle value in the total order: what sorting the window would put there.
            const auto middle = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
            std::nth_element(window.begin(), middle, window.end(), numeric::TotalLess{});
            // The small constant keeps a window with a median of zero from passing tiny values.
            stands_out[j] = strength[i] > *middle * k + 1e-6f ? 1 : 0;
        }
    });
    for (std::size_t j = 0; j < peaks.size(); ++j) {
        if (!stands_out[j]) continue;
        const float s = strength[peaks[j]];
        const std::int64_t position = static_cast<std::int64_t>(peaks[j]) * static_cast<std::int64_t>(hop);
        // Within the gap the stronger event wins, and a tie keeps the earlier one. With a gap of 3
        // frames and peaks of 0.5, 0.8 and 0.6 at frames 10, 12 and 14, frame 12 replaces 10, and
        // 14 is dropped for being too close to 12.
        if (!events.empty() && position - events.back().sample < gap) {
            if (s > events.back().strength) events.back() = Event{position, s};
        } else {
            events.push_back(Event{position, s});
        }
    }
    return events;
}

// The mean around each frame comes from prefix sums, so the width does not affect the running
// time. At the ends the window shrinks and the mean is taken over the frames that exist. A
// constant curve stays at or near zero before scaling.
std::vector<double> onset_envelope(std::span<const double> curve, std::size_t half_width) {
    const std::size_t n = curve.size();
    std::vector<double> e(n, 0.0);
    if (n == 0) return e;
    const std::size_t w = std::max<std::size_t>(half_width, 1);
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + curve[i];
    double sum_squares = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t lo = k - std::min(w, k);
        const std::size_t hi = std::min(n, k + w + 1);
        const double local = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
        e[k] = std::max(curve[k] - local, 0.0);
        sum_squares += e[k] * e[k];
    }
    // The lower bound avoids dividing by zero when nothing rises above the local mean.
    const double r = std::max(std::sqrt(sum_squares / static_cast<double>(n)), 1e-12);
    for (double& v : e) v /= r;
    return e;
}

}  // namespace zandrel_vocrest_analysis::onset
