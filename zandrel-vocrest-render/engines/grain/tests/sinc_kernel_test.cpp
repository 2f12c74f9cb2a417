// The sinc kernel: its window table, the plain and band-limited reads and the shared-tap run.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_render/sinc_kernel.h"

namespace zr = zandrel_vocrest_render::resample;

// Checks the windowed sinc reads against one another, each against a simpler one. The plain read
// is first pinned to known values, then serves as reference for the full-band read and for the run
// of reads; the directly computed band-limited read is in turn the reference for the tabulated
// reader. Those comparisons allow a small tolerance. The last test allows none: it collects the
// bits of many reads twice, switching the vector width limit between the two passes, and both
// lists must agree.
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
    // Both sizes are too small to use and are raised rather than refused: the half-width from 0 to
    // 1, the table from 1 to 3 entries. The centre entry still has to be one.
    const zr::SincKernel kernel(0, 1, 9.0);
    EXPECT_EQ(kernel.half_width(), 1);
    EXPECT_EQ(kernel.table().size(), 3u);
    EXPECT_DOUBLE_EQ(kernel.table()[0], 1.0);
}

TEST(SincKernelTest, ReadSincAtWholeAndOutsidePositions) {
    const zr::SincKernel kernel(8, 512, 9.0);
    const std::vector<float> v{0.25f, -0.5f, 0.75f, 1.0f};
    // At a whole position the read gives the sample itself with no rounding, hence the exact
    // comparison with v[2]. Whole positions just outside the four samples, -1 and 4, give an exact
    // zero.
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
    // These positions lie at least 100 samples from both ends, so the edges play no part. Reading
    // a constant back this closely requires tap weights that add up to one at each fraction.
    for (double t : {100.1, 150.5, 200.999, 250.25}) {
        SCOPED_TRACE(t);
        // The expected value is widened from float because 0.3f differs from 0.3 by about 1.2e-8,
        // far more than the tolerance.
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
        // Copies the value already rounded to float. Computing it afresh in double would give the
        // two reads inputs up to about 6e-8 apart, and the 1e-12 comparison would fail.
        d[i] = v[i];
    }
    // 299.9 lies past the last sample, 299, so the two reads must also agree on how they treat
    // taps beyond the end.
    for (double t : {40.0, 40.37, 151.5, 299.9}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(zr::read_band_limited(d, kernel, t, 1.0), zr::read_sinc(v, kernel, t), 1e-12);
    }
    // A narrower band passes a slow sine and removes a fast one.
    std::vector<double> slow(600), fast(600);
    for (std::size_t i = 0; i < slow.size(); ++i) {
        // Half band cuts at 0.5π, about 1.57 radians a sample: 0.05 lies far below it, and 0.9π,
        // about 2.83, well above.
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
    // Runs of 40 reads that start before the signal (-20.3 to 18.7), stand on whole positions, lie
    // well inside, and go past the end (480.5 to 519.5 of 500 samples).
    for (double t0 : {-20.3, 10.0, 100.75, 480.5}) {
        SCOPED_TRACE(t0);
        std::vector<double> run(40);
        zr::read_sinc_run(v, kernel, t0, run);
        for (std::size_t n = 0; n < run.size(); ++n)
            EXPECT_NEAR(run[n], zr::read_sinc(v, kernel, t0 + static_cast<double>(n)), 1e-9);
    }
}

namespace {

// Comparing bits tells 0.0 from -0.0 and lets equal NaNs match, neither of which == on doubles
// does.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

/// Every read a render makes, with the vector loops and then with the portable ones: each result's
/// bits, in one list.
struct ReadAll {
    // The kernel is held by reference and the lists as spans, so the caller's objects must outlive
    // this one.
    const zr::SincKernel& kernel;
    std::span<const zr::BandLimitedReader::Table> tables;
    std::span<const double> values;
    std::span<const float> samples;
    std::vector<std::pair<double, double>> reads;   // (t, a)

    std::vector<std::uint64_t> operator()() const {
        std::vector<std::uint64_t> out;
        // Built anew in each call, so no taps remembered from the vector pass can reach the
        // portable one.
        zr::BandLimitedReader reader(kernel, tables);
        for (const auto& [t, a] : reads) {
            out.push_back(bits(reader.read(values, t, a)));
            // A reader without a past: the reuse of the last read's taps must not show.
            out.push_back(bits(zr::BandLimitedReader(kernel, tables).read(values, t, a)));
        }
        // The same reads in runs, as the render makes them.
        std::vector<double> t, a, y(reads.size());
        for (const auto& [tk, ak] : reads) {
            t.push_back(tk);
            a.push_back(ak);
        }
        zr::BandLimitedReader runs(kernel, tables);
        for (std::size_t k = 0; k < reads.size(); k += 50) {
            // The last run is shorter when the count is no multiple of 50: 843 reads make 16 full
            // runs and one of 43.
            const std::size_t n = std::min<std::size_t>(50, reads.size() - k);
            runs.read(values, std::span(t).subspan(k, n), std::span(a).subspan(k, n), std::span(y).subspan(k, n));
        }
        for (const double yk : y) out.push_back(bits(yk));
        std::vector<double> run(24);
        for (std::size_t r = 0; r < reads.size(); r += 7) {
            zr::read_sinc_run(samples, kernel, reads[r].first, run);
            for (const double y : run) out.push_back(bits(y));
        }
        return out;
    }
};

}  // namespace

TEST(SincKernelTest, TableReadsFollowTheExactKernel) {
    const zr::SincKernel kernel(32, 4096, 9.0);
    std::vector<double> v(600);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.21 * static_cast<double>(i)) + 0.5 * std::cos(1.3 * static_cast<double>(i));
    for (const double a : {0.8, 0.37}) {
        const std::vector<zr::BandLimitedReader::Table> tables{zr::BandLimitedReader::tabulate(kernel, a)};
        zr::BandLimitedReader from_table(kernel, tables);
        // Covers fractions of zero, just above zero and just below one, and positions nearer to
        // either end than the half-width of 32.
        for (const double t : {300.0, 300.001, 301.5, 302.999, 10.25, 590.75}) {
            SCOPED_TRACE(testing::Message() << "a " << a << ", t " << t);
            EXPECT_NEAR(from_table.read(v, t, a), zr::read_band_limited(v, kernel, t, a), 2e-5);
        }
    }
}

TEST(SincKernelTest, VectorAndPortableLoopsGiveTheSameBits) {
    namespace zm = zandrel_vocrest_math::resample;
    // Lifts the limit first, so that the width asked for next is the widest available. If that is
    // portable, both passes would run the same loops and prove nothing.
    zm::limit_vector_width(zm::VectorWidth::avx512);
    if (zm::vector_width() == zm::VectorWidth::portable) GTEST_SKIP() << "no vector instructions here";
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> values(900);
    std::vector<float> samples(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = std::sin(0.031 * static_cast<double>(i)) + 0.4 * (unit(random) - 0.5);
        samples[i] = static_cast<float>(values[i]);
    }
    // Half-widths with a tap count of 4n and 4n + 2; window tables of a power of two and not.
    for (const auto& [hw, table_size] : {std::pair{32, 4096}, std::pair{7, 1000}, std::pair{1, 3}}) {
        SCOPED_TRACE(hw);
        const zr::SincKernel kernel(hw, table_size, 9.0);
        const std::vector<zr::BandLimitedReader::Table> tables{zr::BandLimitedReader::tabulate(kernel, 0.8),
                                                               zr::BandLimitedReader::tabulate(kernel, 1.0)};
        ReadAll all{kernel, tables, values, samples, {}};
        const double size = static_cast<double>(values.size());
        for (int n = 0; n < 400; ++n) {
            // Positions over the whole list and past both of its ends; scales on the tables, off
            // them, at full band and below the lowest.
            const double t = -40.0 + (size + 80.0) * unit(random);
            // The scale goes round with n % 4. Both random draws happen for each n, whether or not
            // the drawn scale is picked. As 5 and 9 share no factor with 4, the extra reads below
            // meet all four scales too.
            const double a = std::array{0.8, 1.0, 0.5 + 0.5 * unit(random), 0.0005}[static_cast<std::size_t>(n % 4)];
            all.reads.emplace_back(t, a);
            // Runs at one scale and fraction, one sample apart, and whole positions.
            if (n % 5 == 0) all.reads.emplace_back(t + 1.0, a);
            if (n % 9 == 0) all.reads.emplace_back(std::floor(t), a);
        }
        // A glide: the scale changes at every read.
        for (int n = 0; n < 300; ++n) all.reads.emplace_back(100.0 + 1.3 * n + 0.01 * unit(random), 0.6 + 0.001 * n);
        // With a half-width of 32 at full band, 31.5 uses taps 0 to 63, which just fit, while
        // 868.5 uses 837 to 900, one past the last sample, 899.
        for (const double t : {0.0, 0.25, size - 1.0, size - 0.75, static_cast<double>(hw) - 0.5, size - hw + 0.5})
            for (const double a : {0.8, 0.63, 1.0}) all.reads.emplace_back(t, a);
        const std::vector<std::uint64_t> vector = all();
        zm::limit_vector_width(zm::VectorWidth::portable);
        const std::vector<std::uint64_t> portable = all();
        // Put back before the assertion, which leaves the test when it fails and would otherwise
        // keep the portable limit for whatever runs next.
        zm::limit_vector_width(zm::VectorWidth::avx512);
        ASSERT_EQ(vector.size(), portable.size());
        std::size_t differ = 0;
        // Counts the differences, so that a mismatch gives one message instead of thousands.
        for (std::size_t i = 0; i < vector.size(); ++i) differ += vector[i] != portable[i] ? 1 : 0;
        EXPECT_EQ(differ, 0u) << "of " << vector.size() << " reads";
    }
}
