#include "zandrel_vocrest_math/hum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/filter.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_math::hum {

namespace {

namespace num = zandrel_vocrest_math::numeric;
namespace fft = zandrel_vocrest_math::fft;

// Where a mains fundamental lies (50 and 60 Hz supplies, with room for a recording's speed).
constexpr double lowest_hz = 45.0, highest_hz = 65.0;
// The harmonics looked for above the fundamental.
constexpr int harmonics = 4;
// The neighbourhood a line is held against: bins 3 to 12 Hz from it on either side.
constexpr double near_hz = 3.0, far_hz = 12.0;
// How far a line stands over its neighbourhood's median power: in the take's mean spectrum,
// and in a stretch.
const double mean_prominence = std::pow(10.0, 15.0 / 10.0);
const double stretch_prominence = std::pow(10.0, 10.0 / 10.0);
constexpr double stretch_share = 2.0 / 3.0;
// At most this many stretches, spread over the take.
constexpr std::size_t most_stretches = 24;
// The notches' width; how long they settle in before the take's first sample, on the hum
// continued from its fit over as long a stretch at the take's start.
constexpr double notch_hz = 2.0;
constexpr double settle_seconds = 0.5;

// The median power of the bins 3 to 12 Hz from bin `k` on either side.
double neighbourhood(std::span<const double> power, std::size_t k, double bin_hz) {
    std::vector<double> near;
    const auto reach = num::ceil_to<std::size_t>(far_hz / bin_hz);
    for (std::size_t j = k > reach ? k - reach : 0; j <= k + reach && j < power.size(); ++j) {
        const double d = std::fabs(static_cast<double>(j) - static_cast<double>(k)) * bin_hz;
        if (d >= near_hz && d <= far_hz) near.push_back(power[j]);
    }
    if (near.empty()) return 0.0;
    std::nth_element(near.begin(), near.begin() + near.size() / 2, near.end(), num::TotalLess{});
    return near[near.size() / 2];
}

// The strongest bin within one bin of `k`.
std::size_t peak_near(std::span<const double> power, std::size_t k) {
    std::size_t best = k;
    for (std::size_t j = k > 0 ? k - 1 : 0; j <= k + 1 && j < power.size(); ++j)
        if (power[j] > power[best]) best = j;
    return best;
}

}  // namespace

std::optional<Hum> find_hum(std::span<const float> samples, std::uint32_t sample_rate) {
    const std::size_t n = samples.size();
    if (sample_rate == 0 || n < sample_rate / 2) return std::nullopt;
    const std::size_t size = std::bit_ceil(static_cast<std::size_t>(sample_rate));
    const std::size_t length = std::min(n, size);
    const double rate = static_cast<double>(sample_rate);
    const double bin_hz = rate / static_cast<double>(size);
    const std::size_t bins = std::min(size / 2 + 1, num::ceil_to<std::size_t>((highest_hz * harmonics + far_hz) / bin_hz) + 2);
    const std::size_t stretches = std::clamp<std::size_t>(n / length, 1, most_stretches);

    fft::RealFft transform(size);
    std::vector<float> buffer(size, 0.0f);
    std::vector<fft::Complex> spectrum(transform.bins());
    std::vector<double> window(length);
    double window_sum = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                                         static_cast<double>(length));
        window_sum += window[i];
    }
    std::vector<std::vector<double>> power(stretches, std::vector<double>(bins));
    std::vector<double> mean(bins, 0.0);
    for (std::size_t s = 0; s < stretches; ++s) {
        const std::size_t start = stretches > 1 ? (n - length) * s / (stretches - 1) : 0;
        for (std::size_t i = 0; i < length; ++i)
            buffer[i] = static_cast<float>(static_cast<double>(samples[start + i]) * window[i]);
        transform.forward(buffer, spectrum);
        for (std::size_t k = 0; k < bins; ++k) {
            power[s][k] = static_cast<double>(spectrum[k].norm());
            mean[k] += power[s][k] / static_cast<double>(stretches);
        }
    }

    auto stands = [&](std::size_t k) {
        if (!(mean[k] >= mean_prominence * neighbourhood(mean, k, bin_hz))) return false;
        std::size_t clear = 0;
        for (const auto& p : power)
            if (p[k] >= stretch_prominence * neighbourhood(p, k, bin_hz)) ++clear;
        return static_cast<double>(clear) >= stretch_share * static_cast<double>(stretches);
    };

    // The line's frequency between bins, from the parabola through the log powers around it.
    auto centre_of = [&](std::size_t at) {
        const double a = std::log(mean[at - 1] + 1e-30), b = std::log(mean[at] + 1e-30), c = std::log(mean[at + 1] + 1e-30);
        const double d = a - 2.0 * b + c;
        const double offset = d < 0.0 ? num::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
        return (static_cast<double>(at) + offset) * bin_hz;
    };
    // Every line that stands in the mains range (a take may carry two supplies' hums), the
    // strongest first.
    const auto first = num::ceil_to<std::size_t>(lowest_hz / bin_hz), last = num::floor_to<std::size_t>(highest_hz / bin_hz);
    std::vector<std::size_t> peaks;
    for (std::size_t j = std::max<std::size_t>(first, 1); j <= last && j + 1 < bins; ++j)
        if (mean[j] > mean[j - 1] && mean[j] >= mean[j + 1] && stands(j)) peaks.push_back(j);
    if (peaks.empty()) return std::nullopt;
    std::stable_sort(peaks.begin(), peaks.end(), [&](std::size_t x, std::size_t y) { return mean[x] > mean[y]; });
    Hum hum;
    hum.hz = centre_of(peaks.front());
    hum.amplitude = 2.0 * std::sqrt(mean[peaks.front()]) / window_sum;
    float peak = 0.0f;
    for (const float v : samples) peak = num::nan_max(peak, std::fabs(v));
    if (!(hum.amplitude <= 0.5 * static_cast<double>(peak))) return std::nullopt;
    for (const std::size_t k : peaks) {
        const double hz = centre_of(k);
        hum.highest_hz = num::nan_max(hum.highest_hz, hz);
        hum.lines_hz.push_back(hz);
        // The second harmonic is always taken: under a voice near it, it may not stand out in
        // two thirds of the stretches, and left in, it reads as the voice's period an octave
        // down.
        for (int h = 2; h <= harmonics; ++h) {
            const std::size_t at = peak_near(mean, num::round_to<std::size_t>(hz * h / bin_hz));
            if (at + 1 < bins && stands(at))
                hum.lines_hz.push_back(centre_of(at));
            else if (h == 2)
                hum.lines_hz.push_back(2.0 * hz);
        }
    }
    return hum;
}

std::vector<float> without_hum(std::span<const float> samples, std::uint32_t sample_rate, const Hum& hum) {
    std::vector<float> out(samples.begin(), samples.end());
    remove_hum_in_place(out, sample_rate, hum);
    return out;
}

void remove_hum_in_place(std::span<float> samples, std::uint32_t sample_rate, const Hum& hum) {
    const double rate = static_cast<double>(sample_rate);
    std::vector<double> centres;
    for (const double hz : hum.lines_hz) centres.push_back(hz / rate);
    // The notches settle in on the hum alone, continued back in time from its lines' phases and
    // levels over the take's first stretch, so they remove it from the first sample on.
    const std::size_t fit = std::min(samples.size(), num::round_to<std::size_t>(settle_seconds * rate));
    const std::size_t lead = num::round_to<std::size_t>(settle_seconds * rate);
    std::vector<float> lead_in(lead, 0.0f);
    for (const double centre : centres) {
        const double w = 2.0 * std::numbers::pi * centre;
        double c = 0.0, s = 0.0;
        for (std::size_t i = 0; i < fit; ++i) {
            c += static_cast<double>(samples[i]) * std::cos(w * static_cast<double>(i));
            s += static_cast<double>(samples[i]) * std::sin(w * static_cast<double>(i));
        }
        c *= 2.0 / static_cast<double>(std::max<std::size_t>(fit, 1));
        s *= 2.0 / static_cast<double>(std::max<std::size_t>(fit, 1));
        for (std::size_t k = 0; k < lead; ++k) {
            const double t = static_cast<double>(k) - static_cast<double>(lead);
            lead_in[k] += static_cast<float>(c * std::cos(w * t) + s * std::sin(w * t));
        }
    }
    zandrel_vocrest_math::filter::zero_phase_notches_in_place(samples, centres, notch_hz / rate, lead_in);
}

}  // namespace zandrel_vocrest_math::hum
