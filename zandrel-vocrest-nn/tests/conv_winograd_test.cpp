// Convolutions whose kernel rows go through Winograd's row transform, against plain sums in
// double: the transforms reproduce correlation exactly in exact arithmetic, and the float
// results stay within the error bound of their own operations (each term rounded at most
// once per operation it passes through, every magnitude taken absolutely), over shapes with
// tile remainders, padding wider or narrower than the kernel, odd widths around the column
// runs, short channel blocks and kernels of several sizes; on pools of 1 and 8 threads the
// same bits, for each vector width the machine has.

#include "onnx/conv_winograd.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_nn/conv_direct.h"

namespace zandrel_vocrest_nn::onnx::ops {
namespace {

TEST(RowTransform, GivesCorrelationExactlyInExactArithmetic) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (const auto& [m, r] : {std::pair{4, 5}, {2, 5}, {6, 5}, {4, 3}, {1, 7}, {2, 3}}) {
        SCOPED_TRACE(testing::Message() << "F(" << m << ", " << r << ")");
        const RowTransform& t = row_transform(m, r);
        ASSERT_EQ(t.n, m + r - 1);
        std::vector<double> d(static_cast<std::size_t>(t.n)), g(static_cast<std::size_t>(r));
        for (auto& v : d) v = dist(gen);
        for (auto& v : g) v = dist(gen);
        for (int k = 0; k < m; ++k) {
            double plain = 0.0, transformed = 0.0;
            for (int j = 0; j < r; ++j) plain += g[static_cast<std::size_t>(j)] * d[static_cast<std::size_t>(k + j)];
            for (int i = 0; i < t.n; ++i) {
                double u = 0.0, v = 0.0;
                for (int j = 0; j < r; ++j) u += t.kernel[static_cast<std::size_t>(i * r + j)] * g[static_cast<std::size_t>(j)];
                for (int s = 0; s < t.n; ++s) v += double{t.data[static_cast<std::size_t>(i * t.n + s)]} * d[static_cast<std::size_t>(s)];
                transformed += double{t.output[static_cast<std::size_t>(k * t.n + i)]} * u * v;
            }
            EXPECT_NEAR(transformed, plain, 1e-12) << "output " << k;
        }
    }
}

struct Case {
    std::int64_t channels, m, ih, iw, kh, kw, pt, pl, pb, pr;
    bool relu;
};

TEST(TransformedConv, MatchesPlainSumsWithinTheTransformsRounding) {
    // Tiles of 6 output rows for kernels of 3 and 5 rows, 4 for 7 rows.
    const Case cases[] = {
        {8, 8, 12, 200, 5, 5, 2, 2, 2, 2, true},       // same padding, whole tiles, two column runs
        {9, 13, 13, 385, 5, 5, 2, 2, 2, 2, false},     // odd channels, short last channel block, one row past the tiles
        {32, 64, 10, 90, 5, 5, 2, 2, 2, 2, true},      // the pitch network's widest layer, four rows past the tiles
        {16, 32, 15, 61, 5, 5, 0, 0, 0, 0, false},     // valid: no padding, five rows past the tiles
        {8, 12, 9, 100, 5, 3, 1, 0, 3, 4, true},       // uneven padding, a narrow kernel's columns, three rows past
        {10, 9, 8, 50, 3, 5, 1, 2, 1, 2, false},       // three-row kernel, two rows past
        {8, 8, 5, 70, 5, 5, 6, 2, 6, 2, false},        // padding past the kernel: tiles of bias only
        {8, 16, 3, 40, 7, 5, 3, 2, 3, 2, true},        // a seven-row kernel taller than the input: one short tile
        {72, 8, 7, 60, 5, 5, 2, 2, 2, 2, false},       // many input channels: each job's scratch its own
    };
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    double worst = 0.0;   // the largest error seen, in units of its bound
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.channels << " -> " << t.m << " on " << t.ih << " x " << t.iw << ", kernel "
                                        << t.kh << " x " << t.kw);
        const std::int64_t oh = t.ih + t.pt + t.pb - t.kh + 1, ow = t.iw + t.pl + t.pr - t.kw + 1;
        const std::int64_t tile = winograd_tile_rows(t.kh);
        std::vector<float> x(static_cast<std::size_t>(t.channels * t.ih * t.iw));
        std::vector<float> w(static_cast<std::size_t>(t.m * t.channels * t.kh * t.kw)), b(static_cast<std::size_t>(t.m));
        for (auto* v : {&x, &w, &b})
            for (auto& e : *v) e = dist(gen);
        std::vector<float> y(static_cast<std::size_t>(t.m * oh * ow), std::nanf(""));
        DirectConv conv{x.data(), w.data(), b.data(), y.data(), t.channels, t.m, t.ih, t.iw, oh, ow,
                        t.kh, t.kw, 1, 1, t.pt, t.pl, t.relu};
        conv.tile_rows = tile;
        if (!direct_conv_transforms(conv, tile)) GTEST_SKIP() << "no wide vector unit on this machine";
        const RowTransform& rt = row_transform(static_cast<int>(tile), static_cast<int>(t.kh));
        // Each output: the exact sum, and the bound of the transformed evaluation's error. An
        // output row k of a tile is sum_i A[k][i] sum_(c, kx) U_i V_i with U_i = sum_ky G[i][ky] w
        // (rounded once) and V_i = sum_t B[i][t] x (n products and sums); the one-row sums add
        // channels x kernel columns terms and the output rows n more.
        const double gamma = static_cast<double>(t.channels * t.kw + 2 * rt.n + 4) * FLT_EPSILON / 2;
        std::vector<double> exact(y.size()), bound(y.size());
        auto in = [&](std::int64_t c, std::int64_t iy, std::int64_t ix) {
            return iy < 0 || iy >= t.ih || ix < 0 || ix >= t.iw ? 0.0 : double{x[static_cast<std::size_t>((c * t.ih + iy) * t.iw + ix)]};
        };
        // |G w| per (output, channel, kernel column, transformed row) and |B x| per (tile, channel,
        // input column, transformed row).
        const std::int64_t tiles = (oh + tile - 1) / tile, cols = t.iw + t.pl + t.pr;
        std::vector<double> u(static_cast<std::size_t>(t.m * t.channels * t.kw * rt.n));
        std::vector<double> v(static_cast<std::size_t>(tiles * t.channels * cols * rt.n));
        for (std::int64_t o = 0; o < t.m; ++o)
            for (std::int64_t c = 0; c < t.channels; ++c)
                for (std::int64_t kx = 0; kx < t.kw; ++kx)
                    for (int i = 0; i < rt.n; ++i)
                        for (std::int64_t ky = 0; ky < t.kh; ++ky)
                            u[static_cast<std::size_t>(((o * t.channels + c) * t.kw + kx) * rt.n + i)] +=
                                std::abs(rt.kernel[static_cast<std::size_t>(i * rt.r + ky)] *
                                         w[static_cast<std::size_t>(((o * t.channels + c) * t.kh + ky) * t.kw + kx)]);
        for (std::int64_t ty = 0; ty < tiles; ++ty)
            for (std::int64_t c = 0; c < t.channels; ++c)
                for (std::int64_t col = 0; col < cols; ++col)
                    for (int i = 0; i < rt.n; ++i)
                        for (int s = 0; s < rt.n; ++s)
                            v[static_cast<std::size_t>(((ty * t.channels + c) * cols + col) * rt.n + i)] +=
                                std::abs(rt.data[static_cast<std::size_t>(i * rt.n + s)] * in(c, ty * tile - t.pt + s, col - t.pl));
        for (std::int64_t o = 0; o < t.m; ++o)
            for (std::int64_t oy = 0; oy < oh; ++oy) {
                const std::int64_t ty = oy / tile, k = oy % tile;
                for (std::int64_t ox = 0; ox < ow; ++ox) {
                    double sum = b[static_cast<std::size_t>(o)], magnitude = 0.0;
                    for (std::int64_t c = 0; c < t.channels; ++c)
                        for (std::int64_t kx = 0; kx < t.kw; ++kx) {
                            for (std::int64_t ky = 0; ky < t.kh; ++ky)
                                sum += in(c, oy - t.pt + ky, ox - t.pl + kx) *
                                       w[static_cast<std::size_t>(((o * t.channels + c) * t.kh + ky) * t.kw + kx)];
                            const double* uu = &u[static_cast<std::size_t>(((o * t.channels + c) * t.kw + kx) * rt.n)];
                            const double* vv = &v[static_cast<std::size_t>(((ty * t.channels + c) * cols + ox + kx) * rt.n)];
                            for (int i = 0; i < rt.n; ++i)
                                magnitude += std::abs(rt.output[static_cast<std::size_t>(k * rt.n + i)]) * uu[i] * vv[i];
                        }
                    const std::size_t at = static_cast<std::size_t>((o * oh + oy) * ow + ox);
                    exact[at] = t.relu && sum < 0 ? 0.0 : sum;
                    bound[at] = gamma * (magnitude + std::abs(b[static_cast<std::size_t>(o)])) + 1e-30;
                }
            }
        for (const bool narrow : {false, true}) {
            SCOPED_TRACE(narrow ? "256-bit kernels" : "widest kernels");
            for (const std::size_t threads : {1, 8}) {
                SCOPED_TRACE(testing::Message() << "pool of " << threads);
                const auto pool = zandrel_vocrest_math::pool::ComputePool::create(threads);
                ASSERT_TRUE(pool);
                std::vector<float> z(y.size(), std::nanf(""));
                DirectConv pooled = conv;
                pooled.out = z.data();
                pooled.pool = pool.get();
                if (!narrow) direct_conv(pooled);
                else if (!direct_conv_256(pooled)) continue;
                if (threads == 1 && !narrow) {
                    y = z;
                } else if (!narrow) {
                    ASSERT_EQ(std::memcmp(y.data(), z.data(), y.size() * sizeof(float)), 0);
                }
                for (std::size_t at = 0; at < z.size(); ++at) {
                    const double error = std::abs(z[at] - exact[at]);
                    worst = std::max(worst, error / bound[at]);
                    ASSERT_LE(error, bound[at]) << "channel " << at / static_cast<std::size_t>(oh * ow) << " row "
                                                << at / static_cast<std::size_t>(ow) % static_cast<std::size_t>(oh)
                                                << " column " << at % static_cast<std::size_t>(ow) << ": " << z[at]
                                                << " against " << exact[at];
                }
            }
        }
    }
    RecordProperty("worst_error_in_bounds", std::to_string(worst));
}

}  // namespace
}  // namespace zandrel_vocrest_nn::onnx::ops
