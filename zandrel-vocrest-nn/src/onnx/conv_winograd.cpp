// The transform matrices of minimal filtering, built from Lagrange interpolation at the points
// 0, 1, -1, 1/2, -1/2, 2, -2, 3/2, -3/2 (as many as needed) and at infinity.
//
// A linear convolution s = g * h of a kernel g (r taps) and h (m taps) is a polynomial product:
// s(x) = g(x) h(x), of degree n - 1. Knowing s at n - 1 points p_i and its leading coefficient
// (the point at infinity, g[r-1] h[m-1]) fixes it:
//   s(x) = g[r-1] h[m-1] M(x) + sum_i g(p_i) h(p_i) L_i(x),  M(x) = prod_l (x - p_l),
// with L_i the Lagrange basis of the finite points. Correlation is the transpose of that map,
// which turns the interpolation into the data transform and the evaluation of h into the
// output transform. The Lagrange denominators go into the kernel transform (done once, in
// double), so that the data and output transforms keep small exact coefficients.

#include "onnx/conv_winograd.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace zandrel_vocrest_nn::onnx::ops {

namespace {

RowTransform build(int m, int r) {
    const int n = m + r - 1;
    if (m < 1 || r < 2 || n > 10) throw std::invalid_argument("unsupported row transform");
    RowTransform t;
    t.m = m;
    t.r = r;
    t.n = n;
    t.data.assign(static_cast<std::size_t>(n * n), 0.0f);
    t.kernel.assign(static_cast<std::size_t>(n * r), 0.0);
    t.output.assign(static_cast<std::size_t>(m * n), 0.0f);
    const RowTransformCoefficients fixed = row_transform_coefficients(m, r);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) t.data[static_cast<std::size_t>(i * n + k)] = fixed.data[i][k];
    for (int k = 0; k < m; ++k)
        for (int i = 0; i < n; ++i) t.output[static_cast<std::size_t>(k * n + i)] = fixed.output[k][i];
    const int finite = n - 1;
    for (int i = 0; i < finite; ++i) {
        const double p = row_transform_points[i];
        double denominator = 1.0;
        for (int l = 0; l < finite; ++l)
            if (l != i) denominator *= p - row_transform_points[l];
        double power = 1.0;
        for (int j = 0; j < r; ++j, power *= p) t.kernel[static_cast<std::size_t>(i * r + j)] = power / denominator;
    }
    t.kernel[static_cast<std::size_t>(finite * r + r - 1)] = 1.0;
    return t;
}

}  // namespace

const RowTransform& row_transform(int m, int r) {
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::unique_ptr<const RowTransform>> built;
    const std::lock_guard lock(mutex);
    auto& slot = built[{m, r}];
    if (!slot) slot = std::make_unique<const RowTransform>(build(m, r));
    return *slot;
}

}  // namespace zandrel_vocrest_nn::onnx::ops
