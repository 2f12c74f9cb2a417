/*
 * Checks a zero-phase low-pass filter and the split into a low and a high band built on it.
 * Generated sines and constants go in, and the outputs are compared sample by sample or by RMS
 * level. Levels are measured in the middle of a signal, because the filter starts from rest at
 * both ends and needs room to settle there.
 */
#include "zandrel_vocrest_math/filter.h"

#include <numbers>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace zandrel_vocrest_math::filter {
namespace {

std::vector<float> sine(double cycles_per_sample, std::size_t n) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * cycles_per_sample * static_cast<double>(i)));
    return s;
}

// Sums in double over [from, to). The range must not be empty, since 0/0 would give NaN.
double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(FilterTest, EmptySignalGivesEmptyBands) {
    EXPECT_TRUE(zero_phase_lowpass({}, 0.1).empty());
    const Bands bands = zero_phase_split({}, 0.1);
    EXPECT_TRUE(bands.low.empty());
    EXPECT_TRUE(bands.high.empty());
}

TEST(FilterTest, ConstantSettlesFromRestAtBothEnds) {
    const std::vector<float> constant(4000, 0.8f);
    const std::vector<float> low = zero_phase_lowpass(constant, 0.01);
    EXPECT_NEAR(low[2000], 0.8f, 1e-5f);
    // The forward pass rises from 0; the backward pass, again from rest, ends the list near c/2.
    EXPECT_LT(low.front(), 0.6f * 0.8f);
    EXPECT_LT(low.back(), 0.6f * 0.8f);
    EXPECT_NEAR(low[1000], 0.8f, 1e-3f);
}

TEST(FilterTest, CutoffIsHeldToItsRange) {
    const std::vector<float> signal = sine(0.01, 512);
    // Equality with the result at a limit shows the clamping: cutoffs are held to 0.000001 to
    // 0.499 cycles per sample, and NaN takes the lower limit.
    EXPECT_EQ(zero_phase_lowpass(signal, 0.0), zero_phase_lowpass(signal, 0.000001));
    EXPECT_EQ(zero_phase_lowpass(signal, -3.0), zero_phase_lowpass(signal, 0.000001));
    EXPECT_EQ(zero_phase_lowpass(signal, 0.7), zero_phase_lowpass(signal, 0.499));
    EXPECT_EQ(zero_phase_lowpass(signal, std::nan("")), zero_phase_lowpass(signal, 0.000001));
}

TEST(FilterTest, PassesLowSinesInPhaseAndStopsHighOnes) {
    const double cutoff = 0.04;
    const std::vector<float> low_tone = sine(cutoff / 4.0, 4096);
    const std::vector<float> passed = zero_phase_lowpass(low_tone, cutoff);
    // Away from the settling ends, sample by sample: no time shift, almost no loss.
    for (std::size_t i = 1000; i < 3000; ++i) ASSERT_NEAR(passed[i], low_tone[i], 0.01f) << i;

    // A unit sine has RMS sqrt(0.5). Each of the two passes scales the cutoff frequency by
    // 1/sqrt(2), together 0.5, and 20*log10(0.5) = -6.02 dB.
    const std::vector<float> at_cutoff = zero_phase_lowpass(sine(cutoff, 4096), cutoff);
    EXPECT_NEAR(20.0 * std::log10(rms(at_cutoff, 1000, 3000) / std::sqrt(0.5)), -6.02, 0.1);

    const std::vector<float> high_tone = zero_phase_lowpass(sine(cutoff * 6.0, 4096), cutoff);
    EXPECT_LT(rms(high_tone, 1000, 3000), 1e-3);
}

TEST(FilterTest, HighBandIsExactlyTheSignalMinusTheLowBand) {
    std::vector<float> signal = sine(0.003, 2048);
    const std::vector<float> buzz = sine(0.21, 2048);
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += 0.3f * buzz[i];
    const Bands bands = zero_phase_split(signal, 0.02);
    EXPECT_EQ(bands.low, zero_phase_lowpass(signal, 0.02));
    ASSERT_EQ(bands.high.size(), signal.size());
    // Exact equality holds only while the high band is formed by this same float subtraction.
    for (std::size_t i = 0; i < signal.size(); ++i) ASSERT_EQ(bands.high[i], signal[i] - bands.low[i]) << i;
    // Only the 0.21 tone, far above the 0.02 cutoff, should remain: amplitude 0.3, so RMS about
    // 0.212.
    EXPECT_NEAR(rms(bands.high, 500, 1500), 0.3 * std::sqrt(0.5), 0.01);
}

}  // namespace
}  // namespace zandrel_vocrest_math::filter
