/*
 * Computes window curves as float samples, evaluated in double and rounded once per sample, plus a
 * raised-cosine ramp in float. fill_hann and blackman_harris divide by n, giving periodic windows,
 * while hann_symmetric divides by n - 1 so that both ends reach zero.
 */
#include "zandrel_vocrest_math/window.h"

#include <numbers>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_math::window {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr float pi_f = 3.1415927f;

// Blackman-Harris four-term coefficients.
constexpr double bh_a0 = 0.35875, bh_a1 = 0.48829, bh_a2 = 0.14128, bh_a3 = 0.01168;

}  // namespace

void fill_hann(std::span<float> out) {
    const double n = static_cast<double>(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Four samples give 0, 0.5, 1, 0.5; the closing 0 would be the first sample of the next
        // period.
        out[i] = static_cast<float>(0.5 - 0.5 * std::cos(two_pi * static_cast<double>(i) / n));
    }
}

std::vector<float> hann(std::size_t n) {
    std::vector<float> w(n);
    fill_hann(w);
    return w;
}

std::vector<float> hann_symmetric(std::size_t n) {
    if (n == 0) return {};
    // A single sample would otherwise divide by a span of 0, and the zero case above keeps n - 1
    // from wrapping.
    if (n == 1) return {1.0f};
    std::vector<float> w(n);
    const double span = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        // Five samples give 0, 0.5, 1, 0.5, 0.
        w[i] = static_cast<float>(0.5 - 0.5 * std::cos(two_pi * static_cast<double>(i) / span));
    }
    return w;
}

std::vector<float> blackman_harris(std::size_t n) {
    std::vector<float> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = two_pi * static_cast<double>(i) / static_cast<double>(n);
        // The signs alternate so that the terms nearly cancel at the edge, leaving 0.00006, and
        // add up to 1 at the middle, where x is pi.
        w[i] = static_cast<float>(bh_a0 - bh_a1 * std::cos(x) + bh_a2 * std::cos(2.0 * x) - bh_a3 * std::cos(3.0 * x));
    }
    return w;
}

float raised_cosine(float x) {
    // Inputs outside 0..1 hold the end values 0 and 1; in between, 0.25 gives about 0.146 and 0.5
    // gives 0.5.
    const float c = numeric::clamp(x, 0.0f, 1.0f);
    return 0.5f - 0.5f * std::cos(pi_f * c);
}

}  // namespace zandrel_vocrest_math::window
