/*
 * Tests the complex and real transforms against a direct sum, against each other and against small
 * cases worked out by hand. Inputs come from a seeded generator, so failures repeat. Scaling
 * differs by entry point: the tests expect `transform` to be unscaled in both directions, while
 * `inverse` must undo `forward` and so divides by the size. One test switches the kernels for
 * later calls and sets them back before it ends.
 */
#include "zandrel_vocrest_math/fft.h"

#include <numbers>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace zandrel_vocrest_math::fft {
namespace {

// One bin of the direct DFT in double precision, the reference the fast transforms are held
// against (sign -1 forward, +1 inverse; unscaled).
std::complex<double> reference_bin(const std::vector<Complex>& x, std::size_t k, int sign) {
    const std::size_t n = x.size();
    std::complex<double> sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        // Reducing k * j modulo n keeps the angle within one turn. The factor is periodic, so the
        // value is the same, without the precision a huge angle would lose.
        const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((k * j) % n) / static_cast<double>(n);
        sum += std::complex<double>(x[j].re, x[j].im) * std::polar(1.0, angle);
    }
    return sum;
}

std::vector<Complex> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<Complex> x(n);
    // The braces fix the order, real part first, so a seed always yields the same sequence.
    for (auto& v : x) v = {dist(rng), dist(rng)};
    return x;
}

TEST(FftTest, RefusesSizesThatAreNotPowersOfTwo) {
    // Size 1 is refused although it is a power of two; 2 is the smallest size accepted.
    for (std::size_t size : {0u, 1u, 3u, 6u, 1000u}) {
        SCOPED_TRACE(size);
        const auto fft = Fft::create(size);
        ASSERT_FALSE(fft);
        EXPECT_EQ(fft.error().message, "fft size must be a power of two");
        EXPECT_FALSE(RealFft::create(size));
    }
    EXPECT_TRUE(Fft::create(2));
    EXPECT_TRUE(Fft::create(1024));
    // The constructors stop the process on a bad size, whereas `create` returns an error. The
    // death check runs the statement in a child process, so the test itself goes on.
    EXPECT_DEATH(Fft(6), "fft size must be a power of two");
    EXPECT_DEATH(RealFft(7), "fft size must be a power of two");
}

TEST(FftTest, SizeTwoIsSumAndDifference) {
    const Fft fft(2);
    std::vector<Complex> data = {{3.0f, 1.0f}, {1.0f, -2.0f}};
    fft.forward(data);
    // The sum (3 + i) + (1 - 2i) is 4 - i, and the difference is 2 + 3i.
    EXPECT_EQ(data[0], (Complex{4.0f, -1.0f}));
    EXPECT_EQ(data[1], (Complex{2.0f, 3.0f}));
    fft.inverse(data);
    // Adding the two bins gives 6 + 2i, so getting 3 + i back shows that `inverse` divides by 2.
    EXPECT_EQ(data[0], (Complex{3.0f, 1.0f}));
    EXPECT_EQ(data[1], (Complex{1.0f, -2.0f}));
}

TEST(FftTest, ImpulseAndExponentialFollowTheNegativeExponentConvention) {
    const std::size_t n = 64;
    const Fft fft(n);
    std::vector<Complex> impulse(n);
    impulse[0] = {1.0f, 0.0f};
    fft.forward(impulse);
    // An impulse at index 0 meets only the factor 1, so each bin is exactly 1.
    for (const auto& bin : impulse) EXPECT_EQ(bin, (Complex{1.0f, 0.0f}));

    std::vector<Complex> tone(n);
    // One turn of positive rotation over the 64 samples. A negative exponent in the forward
    // transform cancels it in bin 1, where the 64 unit values add up; the opposite sign would put
    // the peak in bin 63.
    for (std::size_t j = 0; j < n; ++j) tone[j] = Complex::from_polar(1.0f, static_cast<float>(2.0 * std::numbers::pi * j / n));
    fft.forward(tone);
    EXPECT_NEAR(tone[1].re, 64.0f, 1e-4f);
    for (std::size_t k = 0; k < n; ++k) {
        if (k != 1) {
            EXPECT_NEAR(tone[k].abs(), 0.0f, 1e-4f) << k;
        }
    }
}

// Every size from 2 to 65536 exercises each stage layout: odd and even powers, the depth-first
// split above the cache block, and the final permutation. Small sizes are checked in every
// bin, large ones in a spread of bins that covers every digit of the permuted index.
TEST(FftTest, MatchesTheDirectTransformInBothDirections) {
    for (std::size_t n = 2; n <= 65536; n *= 2) {
        SCOPED_TRACE(n);
        const Fft fft(n);
        const std::vector<Complex> input = noise(n, static_cast<unsigned>(n));
        std::vector<std::size_t> bins;
        // The direct sum costs n steps per bin, so checking every bin at 65536 would take over
        // four billion steps per direction.
        if (n <= 256) {
            for (std::size_t k = 0; k < n; ++k) bins.push_back(k);
        } else {
            // Powers of two set one index bit at a time, and their mirrors n - k set the high bits
            // together.
            for (std::size_t k = 1; k < n; k *= 2) bins.push_back(k);
            for (std::size_t k = 1; k < n; k *= 2) bins.push_back(n - k);
            // Multiplying by a large odd number scatters 16 more bins over the range; k = 0 adds
            // bin 0, which the loops above leave out.
            for (std::size_t k = 0; k < 16; ++k) bins.push_back((k * 2654435761u) % n);
        }
        // Single-precision error grows with log2 N, relative to the sqrt(N) level of noise.
        const double tolerance = 2e-6 * std::sqrt(static_cast<double>(n)) * std::log2(static_cast<double>(n) + 1.0);
        for (int sign : {-1, 1}) {
            std::vector<Complex> data = input;
            // Uses `transform` rather than `inverse`, because reference_bin does not scale its
            // result.
            fft.transform(data, sign < 0 ? Direction::forward : Direction::inverse);
            for (std::size_t k : bins) {
                const auto expected = reference_bin(input, k, sign);
                // ASSERT stops at the first bad bin, so a broken size does not report thousands of
                // failures.
                ASSERT_NEAR(data[k].re, expected.real(), tolerance) << k;
                ASSERT_NEAR(data[k].im, expected.imag(), tolerance) << k;
            }
        }
        std::vector<Complex> round_trip = input;
        fft.forward(round_trip);
        fft.inverse(round_trip);
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_NEAR(round_trip[k].re, input[k].re, 1e-5f);
            ASSERT_NEAR(round_trip[k].im, input[k].im, 1e-5f);
        }
    }
}

TEST(RealFftTest, ConstantSignal) {
    RealFft fft(8);
    const std::vector<float> ones(8, 1.0f);
    // A real signal of length 8 has 8 / 2 + 1 = 5 distinct bins; the others are conjugates of
    // these.
    std::vector<Complex> spectrum(5);
    fft.forward(ones, spectrum);
    // Eight ones add up to 8 in bin 0 and cancel in the other bins. The comparison is exact, so no
    // rounding residue is tolerated here.
    EXPECT_EQ(spectrum[0], (Complex{8.0f, 0.0f}));
    for (std::size_t k = 1; k < 5; ++k) EXPECT_EQ(spectrum[k], (Complex{0.0f, 0.0f})) << k;
    std::vector<float> back(8);
    fft.inverse(spectrum, back);
    for (float v : back) EXPECT_EQ(v, 1.0f);
}

TEST(RealFftTest, MatchesTheComplexTransformAndRoundTrips) {
    for (std::size_t n = 2; n <= 16384; n *= 2) {
        SCOPED_TRACE(n);
        RealFft real_fft(n);
        const std::vector<Complex> noisy = noise(n, 3);
        std::vector<float> signal(n);
        std::vector<Complex> as_complex(n);
        for (std::size_t j = 0; j < n; ++j) {
            signal[j] = noisy[j].re;
            // The same samples with a zero imaginary part, so the complex transform serves as the
            // reference for the real one.
            as_complex[j] = {noisy[j].re, 0.0f};
        }
        Fft(n).forward(as_complex);
        std::vector<Complex> half(n / 2 + 1);
        real_fft.forward(signal, half);
        const float tolerance = 2e-6f * std::sqrt(static_cast<float>(n)) * std::log2(static_cast<float>(n) + 1.0f);
        // Includes bin n / 2, the last one the real transform stores.
        for (std::size_t k = 0; k <= n / 2; ++k) {
            ASSERT_NEAR(half[k].re, as_complex[k].re, tolerance) << k;
            ASSERT_NEAR(half[k].im, as_complex[k].im, tolerance) << k;
        }
        std::vector<float> back(n);
        real_fft.inverse(half, back);
        for (std::size_t j = 0; j < n; ++j) ASSERT_NEAR(back[j], signal[j], 1e-5f) << j;
    }
}

TEST(RealFftTest, InverseIgnoresImaginaryPartsOfTheEdgeBins) {
    RealFft fft(16);
    // Nine bins belong to 16 real samples. Bins 0 and 8 have no conjugate partner, so a real
    // signal leaves them purely real.
    std::vector<Complex> spectrum = noise(9, 11);
    spectrum[0].im = 0.0f;
    spectrum[8].im = 0.0f;
    std::vector<float> clean(16), dirty(16);
    fft.inverse(spectrum, clean);
    spectrum[0].im = 5.0f;
    spectrum[8].im = -3.0f;
    fft.inverse(spectrum, dirty);
    // Exact equality: the stray imaginary parts must not enter the result at all, not even as
    // rounding.
    EXPECT_EQ(clean, dirty);
}

// The vector butterflies must agree bit for bit with the scalar ones, so that results do not
// depend on the processor.
TEST(FftTest, VectorAndScalarKernelsAgreeExactly) {
    for (std::size_t n : {std::size_t{32}, std::size_t{64}, std::size_t{512}, std::size_t{4096}, std::size_t{8192}, std::size_t{65536}}) {
        SCOPED_TRACE(n);
        const Fft fft(n);
        RealFft real_fft(n);
        const std::vector<Complex> input = noise(n, 21);
        std::vector<float> signal(n);
        // The imaginary parts serve as the real signal, so one seeded input feeds both transforms.
        for (std::size_t j = 0; j < n; ++j) signal[j] = input[j].im;
        std::vector<std::vector<Complex>> complex_results, real_results;
        std::vector<std::vector<float>> inverse_results;
        // The same two transform objects serve both rounds, so only the chosen kernels differ
        // between them.
        for (auto kernels : {detail::Kernels::best, detail::Kernels::baseline}) {
            detail::use_kernels(kernels);
            std::vector<Complex> data = input;
            fft.forward(data);
            fft.inverse(data);
            complex_results.push_back(data);
            std::vector<Complex> half(n / 2 + 1);
            real_fft.forward(signal, half);
            real_results.push_back(half);
            std::vector<float> back(n);
            real_fft.inverse(half, back);
            inverse_results.push_back(back);
        }
        // Restored before the comparisons, so tests that run later in this process use the best
        // kernels again.
        detail::use_kernels(detail::Kernels::best);
        // Index 0 holds the best kernels and index 1 the baseline. The comparison has no tolerance
        // because rounding has to match too.
        EXPECT_EQ(complex_results[0], complex_results[1]);
        EXPECT_EQ(real_results[0], real_results[1]);
        EXPECT_EQ(inverse_results[0], inverse_results[1]);
    }
}

TEST(FftTest, WrongLengthsStopTheOperation) {
    const Fft fft(8);
    std::vector<Complex> short_data(7);
    EXPECT_DEATH(fft.forward(short_data), "fft data length");
    RealFft real_fft(8);
    std::vector<float> signal(8), wrong_signal(9);
    // For size 8 the spectrum holds 5 bins, so passing 8, as for a complex transform, is the wrong
    // length.
    std::vector<Complex> bins(5), wrong_bins(8);
    EXPECT_DEATH(real_fft.forward(wrong_signal, bins), "real fft input length");
    EXPECT_DEATH(real_fft.forward(signal, wrong_bins), "real fft output length");
    // `inverse` takes the spectrum as input and the signal as output, so the expected messages
    // trade places with those of `forward`.
    EXPECT_DEATH(real_fft.inverse(wrong_bins, signal), "real fft input length");
    EXPECT_DEATH(real_fft.inverse(bins, wrong_signal), "real fft output length");
}

}  // namespace
}  // namespace zandrel_vocrest_math::fft
