// Analysis windows (periodic and symmetric Hann, four-term Blackman-Harris) and the
// raised-cosine shape of every cosine fade.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zandrel_vocrest_math::window {

/// Periodic Hann window, w[i] = 0.5 - 0.5 cos(2 pi i/n); empty for n = 0. Allocates.
std::vector<float> hann(std::size_t n);

/// Symmetric Hann window, w[i] = 0.5 - 0.5 cos(2 pi i/(n - 1)); (1) for n = 1, empty for 0.
std::vector<float> hann_symmetric(std::size_t n);

/// Periodic four-term Blackman-Harris window; empty for n = 0.
std::vector<float> blackman_harris(std::size_t n);

/// Writes the periodic Hann window of `out.size()` points into `out`. Does not allocate.
void fill_hann(std::span<float> out);

/// The cosine fade shape 0.5 - 0.5 cos(pi c), c = x clamped to 0..1: 0 at x <= 0, 0.5 at 0.5,
/// 1 at x >= 1. NaN gives NaN.
float raised_cosine(float x);

}  // namespace zandrel_vocrest_math::window
