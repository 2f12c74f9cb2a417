// The direct convolution kernels against a plain sum, over shapes that reach their border
// windows, their partial last column block, rows with no kernel row inside the input,
// output channel counts that leave a short last block (of four or six channels), kernels
// five columns wide and others, and the few-channel path that
// computes several rows at once, for each vector width the machine has; and the same bits
// when the tiles run on pools of 1, 2 and 8 threads. A pair of convolutions computed in bands
// of rows gives the bits of the two computed whole, one after the other.

#include "zandrel_vocrest_nn/conv_direct.h"
#include "onnx/conv_winograd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_nn::onnx::ops {
namespace {

struct Case {
    std::int64_t channels, m, ih, iw, kh, kw, dh, dw, pt, pl, pb, pr;
    bool bias, relu;
};

TEST(DirectConv, MatchesAPlainSum) {
    if (!direct_conv_available()) GTEST_SKIP() << "no wide vector unit on this machine";
    const Case cases[] = {
        {3, 8, 20, 230, 5, 5, 1, 1, 2, 2, 2, 2, true, true},     // same padding, interior and border blocks
        {2, 13, 9, 100, 3, 5, 2, 1, 2, 2, 2, 2, true, false},    // short last channel block, dilated rows
        {4, 1, 7, 300, 5, 5, 1, 2, 0, 4, 0, 4, false, true},     // one output channel, dilated columns
        {1, 3, 6, 17, 5, 3, 1, 1, 6, 1, 6, 1, true, false},      // padding past the kernel: rows of bias only
        {5, 6, 8, 64, 2, 4, 1, 1, 0, 0, 0, 0, false, false},     // no padding, output narrower than input
        {2, 4, 4, 3, 3, 3, 1, 1, 1, 1, 1, 1, true, true},        // narrower than one vector
        {3, 4, 6, 192, 5, 5, 1, 1, 2, 2, 2, 2, false, false},    // full column blocks ending on the border
        {2, 2, 5, 384, 3, 3, 1, 1, 1, 1, 1, 1, true, false},
        {6, 1, 23, 250, 5, 5, 1, 1, 2, 2, 2, 2, true, true},     // few channels: four rows at a time
        {3, 2, 14, 100, 5, 3, 1, 2, 1, 2, 3, 2, true, false},
        {19, 1, 12, 120, 5, 5, 1, 1, 2, 2, 2, 2, true, true},    // several input channel runs summed
        {3, 47, 7, 120, 5, 5, 1, 1, 2, 2, 2, 2, true, true},     // six-channel blocks, the last one short
        {2, 24, 6, 70, 3, 3, 1, 2, 1, 2, 1, 2, false, false},    // six-channel blocks, dilated columns
    };
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.channels << " -> " << t.m << " on " << t.ih << " x " << t.iw);
        const std::int64_t oh = t.ih + t.pt + t.pb - ((t.kh - 1) * t.dh + 1) + 1;
        const std::int64_t ow = t.iw + t.pl + t.pr - ((t.kw - 1) * t.dw + 1) + 1;
        std::vector<float> x(static_cast<std::size_t>(t.channels * t.ih * t.iw));
        std::vector<float> w(static_cast<std::size_t>(t.m * t.channels * t.kh * t.kw)), b(static_cast<std::size_t>(t.m));
        for (auto& v : x) v = dist(gen);
        for (auto& v : w) v = dist(gen);
        for (auto& v : b) v = dist(gen);
        for (const bool narrow : {false, true}) {
            SCOPED_TRACE(narrow ? "256-bit kernels" : "widest kernels");
            // Poison the output so that a column or channel left unwritten shows.
            std::vector<float> y(static_cast<std::size_t>(t.m * oh * ow), std::nanf(""));
            const DirectConv conv{x.data(), w.data(), t.bias ? b.data() : nullptr, y.data(), t.channels, t.m, t.ih, t.iw, oh, ow,
                                  t.kh, t.kw, t.dh, t.dw, t.pt, t.pl, t.relu};
            if (!narrow) direct_conv(conv);
            else if (!direct_conv_256(conv)) continue;
            // Tiles of rows and channel blocks on pools of any size give the same bits.
            for (const std::size_t threads : {1, 2, 8}) {
                SCOPED_TRACE(testing::Message() << "pool of " << threads);
                std::vector<float> z(y.size(), std::nanf(""));
                DirectConv pooled = conv;
                pooled.out = z.data();
                const auto pool = zandrel_vocrest_math::pool::ComputePool::create(threads);
                ASSERT_TRUE(pool);
                pooled.pool = pool.get();
                if (!narrow) direct_conv(pooled);
                else direct_conv_256(pooled);
                ASSERT_EQ(std::memcmp(y.data(), z.data(), y.size() * sizeof(float)), 0);
            }
            for (std::int64_t o = 0; o < t.m; ++o)
                for (std::int64_t oy = 0; oy < oh; ++oy)
                    for (std::int64_t ox = 0; ox < ow; ++ox) {
                        double sum = t.bias ? b[static_cast<std::size_t>(o)] : 0.0;
                        for (std::int64_t c = 0; c < t.channels; ++c)
                            for (std::int64_t ky = 0; ky < t.kh; ++ky)
                                for (std::int64_t kx = 0; kx < t.kw; ++kx) {
                                    const std::int64_t iy = oy - t.pt + ky * t.dh, ix = ox - t.pl + kx * t.dw;
                                    if (iy < 0 || iy >= t.ih || ix < 0 || ix >= t.iw) continue;
                                    sum += static_cast<double>(x[static_cast<std::size_t>((c * t.ih + iy) * t.iw + ix)]) *
                                           w[static_cast<std::size_t>(((o * t.channels + c) * t.kh + ky) * t.kw + kx)];
                                }
                        if (t.relu && sum < 0) sum = 0;
                        ASSERT_NEAR(y[static_cast<std::size_t>((o * oh + oy) * ow + ox)], sum, 1e-4)
                            << "channel " << o << " row " << oy << " column " << ox;
                    }
        }
    }
}


TEST(DirectConv, APairInBandsGivesTheBitsOfTheTwoInTurn) {
    if (!direct_conv_available()) GTEST_SKIP() << "no wide vector unit on this machine";
    struct PairCase {
        std::int64_t channels, mid, m, h, w, kh1, kw1, p1, kw2, p2;
        std::int64_t tile_rows = 0;   // the first through the row transform
    };
    const PairCase cases[] = {
        {3, 8, 1, 75, 530, 5, 5, 2, 5, 2},     // several bands, border and interior column blocks, columns split
        {2, 12, 2, 40, 200, 3, 3, 1, 5, 2},    // six-channel blocks on 256-bit vectors, two outputs
        {4, 5, 3, 33, 100, 5, 5, 2, 3, 1},     // one band and a row past it, narrow second kernel
        {1, 4, 1, 9, 60, 5, 5, 2, 5, 2},       // shorter than one block of rows
        {8, 16, 1, 75, 300, 5, 5, 2, 5, 2, winograd_tile_rows(5)},   // the first transformed, bands on its tiles
        {9, 12, 2, 61, 150, 3, 3, 1, 5, 2, winograd_tile_rows(3)},   // the same for a three-row kernel
    };
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (const PairCase& t : cases) {
        SCOPED_TRACE(testing::Message() << t.channels << " -> " << t.mid << " -> " << t.m << " on " << t.h << " x " << t.w);
        const std::int64_t oh1 = t.h + 2 * t.p1 - t.kh1 + 1, ow1 = t.w + 2 * t.p1 - t.kw1 + 1;
        const std::int64_t oh2 = oh1, ow2 = ow1 + 2 * t.p2 - t.kw2 + 1;
        std::vector<float> x(static_cast<std::size_t>(t.channels * t.h * t.w));
        std::vector<float> w1(static_cast<std::size_t>(t.mid * t.channels * t.kh1 * t.kw1)), b1(static_cast<std::size_t>(t.mid));
        std::vector<float> w2(static_cast<std::size_t>(t.m * t.mid * 5 * t.kw2)), b2(static_cast<std::size_t>(t.m));
        for (auto* v : {&x, &w1, &b1, &w2, &b2})
            for (auto& e : *v) e = dist(gen);
        std::vector<float> between(static_cast<std::size_t>(t.mid * oh1 * ow1)), whole(static_cast<std::size_t>(t.m * oh2 * ow2));
        DirectConv first{x.data(), w1.data(), b1.data(), between.data(), t.channels, t.mid, t.h, t.w, oh1, ow1,
                         t.kh1, t.kw1, 1, 1, t.p1, t.p1, true};
        first.tile_rows = t.tile_rows;
        if (t.tile_rows > 0) {
            ASSERT_TRUE(direct_conv_transforms(first, t.tile_rows));
        }
        const DirectConv second{between.data(), w2.data(), b2.data(), whole.data(), t.mid, t.m, oh1, ow1, oh2, ow2,
                                5, t.kw2, 1, 1, 2, t.p2, true};
        ASSERT_TRUE(direct_conv_pair_suits(first, second));
        for (const bool narrow : {false, true}) {
            SCOPED_TRACE(narrow ? "256-bit kernels" : "widest kernels");
            if (!narrow) {
                direct_conv(first);
                direct_conv(second);
            } else if (!direct_conv_256(first) || !direct_conv_256(second)) {
                continue;
            }
            for (const std::size_t threads : {1, 8}) {
                SCOPED_TRACE(testing::Message() << "pool of " << threads);
                const auto pool = zandrel_vocrest_math::pool::ComputePool::create(threads);
                ASSERT_TRUE(pool);
                DirectConv a = first, b = second;
                a.out = nullptr;
                b.in = nullptr;
                a.pool = b.pool = pool.get();
                std::vector<float> banded(whole.size(), std::nanf("")),
                    band(static_cast<std::size_t>(direct_conv_pair_scratch(a, b)), std::nanf(""));
                b.out = banded.data();
                if (!narrow) direct_conv_pair(a, b, band.data());
                else ASSERT_TRUE(direct_conv_pair_256(a, b, band.data()));
                ASSERT_EQ(std::memcmp(banded.data(), whole.data(), whole.size() * sizeof(float)), 0);
            }
        }
    }
}

}  // namespace
}  // namespace zandrel_vocrest_nn::onnx::ops
