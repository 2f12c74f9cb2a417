// The sinc kernel: its window table, the plain and band-limited reads and the shared-tap run.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zandrel_vocrest_render/sinc_kernel.h"

namespace zr = zandrel_vocrest_render::resample;

TEST(SincKernelTest, WindowIsOneAtTheCentreZeroAtTheEdgeAndSymmetric) {
    const zr::SincKernel kernel(32, 4096, 9.0);
    EXPECT_DOUBLE_EQ(kernel.window(0.0), 1.0);
    EXPECT_EQ(kernel.window(32.0), 0.0);
    EXPECT_EQ(kernel.window(-32.0), 0.0);
    EXPECT_EQ(kernel.window(std::nan("")), 0.0);
    for (double d : {0.3, 5.5, 17.25, 31.9}) EXPECT_EQ(kernel.window(d), kernel.window(-d)) << d;
    EXPECT_GT(kernel.window(5.0), kernel.window(10.0));
}

TEST(SincKernelTest, DegenerateSizesAreRaised) {
    const zr::SincKernel kernel(0, 1, 9.0);
    EXPECT_EQ(kernel.half_width(), 1);
    EXPECT_EQ(kernel.table().size(), 3u);
    EXPECT_DOUBLE_EQ(kernel.table()[0], 1.0);
}

TEST(SincKernelTest, ReadSincAtWholeAndOutsidePositions) {
    const zr::SincKernel kernel(8, 512, 9.0);
    const std::vector<float> v{0.25f, -0.5f, 0.75f, 1.0f};
    EXPECT_EQ(zr::read_sinc(v, kernel, 2.0), 0.75);
    EXPECT_EQ(zr::read_sinc(v, kernel, -1.0), 0.0);
    EXPECT_EQ(zr::read_sinc(v, kernel, 4.0), 0.0);
    // Fractional reads beyond the ends still see the taps that reach into the signal.
    EXPECT_NE(zr::read_sinc(v, kernel, -0.5), 0.0);
}

TEST(SincKernelTest, ConstantSignalReadsBackAtAnyFraction) {
    const zr::SincKernel kernel(32, 4096, 9.0);
    const std::vector<float> v(400, 0.3f);
    const std::vector<double> d(400, 0.3);
    for (double t : {100.1, 150.5, 200.999, 250.25}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(zr::read_sinc(v, kernel, t), static_cast<double>(0.3f), 1e-12);
        EXPECT_NEAR(zr::read_band_limited(d, kernel, t, 0.5), 0.3, 1e-12);
    }
}

TEST(SincKernelTest, BandLimitedReadMatchesThePlainReadAtFullBand) {
    const zr::SincKernel kernel(32, 4096, 9.0);
    std::vector<float> v(300);
    std::vector<double> d(300);
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)) + 0.3 * std::cos(0.31 * static_cast<double>(i)));
        d[i] = v[i];
    }
    for (double t : {40.0, 40.37, 151.5, 299.9}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(zr::read_band_limited(d, kernel, t, 1.0), zr::read_sinc(v, kernel, t), 1e-12);
    }
    // A narrower band passes a slow sine and removes a fast one.
    std::vector<double> slow(600), fast(600);
    for (std::size_t i = 0; i < slow.size(); ++i) {
        slow[i] = std::sin(0.05 * static_cast<double>(i));
        fast[i] = std::sin(0.9 * std::numbers::pi * static_cast<double>(i));
    }
    EXPECT_NEAR(zr::read_band_limited(slow, kernel, 300.4, 0.5), std::sin(0.05 * 300.4), 2e-3);
    EXPECT_LT(std::abs(zr::read_band_limited(fast, kernel, 300.4, 0.5)), 0.02);
}

TEST(SincKernelTest, RunOfReadsSharesTheTapsOfOneRead) {
    const zr::SincKernel kernel(32, 4096, 9.0);
    std::vector<float> v(500);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(std::sin(0.07 * static_cast<double>(i)));
    for (double t0 : {-20.3, 10.0, 100.75, 480.5}) {
        SCOPED_TRACE(t0);
        std::vector<double> run(40);
        zr::read_sinc_run(v, kernel, t0, run);
        for (std::size_t n = 0; n < run.size(); ++n)
            EXPECT_NEAR(run[n], zr::read_sinc(v, kernel, t0 + static_cast<double>(n)), 1e-9);
    }
}
