// A steady mains hum found under a voice-like take and notched out of it, from the first sample
// to the last; a voice alone, a low tone that is the take and a short take have none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_math/hum.h"

namespace zm = zandrel_vocrest_math;

namespace {

constexpr std::uint32_t rate = 48000;

// Three seconds of a voice-like tone: 12 harmonics gliding between 140 and 220 Hz, with a
// pause in its middle and a quarter second of silence before and after it.
std::vector<float> voice(double seconds = 3.0) {
    std::vector<float> s(static_cast<std::size_t>(seconds * rate));
    double phase = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double hz = 180.0 + 40.0 * std::sin(2.0 * std::numbers::pi * t / seconds);
        phase += 2.0 * std::numbers::pi * hz / rate;
        // Sounding from 0.25 s to 45 % of the take and from 55 % to 0.25 s before its end, each
        // stretch faded in and out over 50 ms.
        const double half = 0.5 * seconds;
        const double from = t < half ? 0.25 : 0.55 * seconds, to = t < half ? 0.45 * seconds : seconds - 0.25;
        const double edge = std::clamp(std::min(t - from, to - t) / 0.05, 0.0, 1.0);
        double v = 0.0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
        s[i] = static_cast<float>(0.3 * v * (0.5 - 0.5 * std::cos(std::numbers::pi * edge)));
    }
    return s;
}

// A hum at `hz` with its second harmonic at half its amplitude `a`.
std::vector<float> hum(double hz, double a, std::size_t n) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate + 0.7;
        s[i] = static_cast<float>(a * (std::cos(w) + 0.5 * std::cos(2.0 * w)));
    }
    return s;
}

double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace

TEST(Hum, FoundUnderAVoiceAndNotchedOutFromEndToEnd) {
    const std::vector<float> v = voice();
    for (const double hz : {50.0, 52.0, 60.0}) {
        for (const double under_db : {25.0, 15.0}) {
            const double a = std::pow(10.0, -under_db / 20.0) * 0.6 / 1.5;
            const auto h = hum(hz, a, v.size());
            std::vector<float> take(v.size());
            for (std::size_t i = 0; i < v.size(); ++i) take[i] = v[i] + h[i];
            const auto found = zm::hum::find_hum(take, rate);
            ASSERT_TRUE(found) << hz << " Hz, " << under_db << " dB under";
            EXPECT_NEAR(found->hz, hz, 0.1);
            EXPECT_NEAR(found->amplitude, a, 0.2 * a);
            ASSERT_GE(found->lines_hz.size(), 2u);
            EXPECT_NEAR(found->lines_hz[1], 2.0 * hz, 0.2);
            const auto quiet = zm::hum::without_hum(take, rate, *found);
            ASSERT_EQ(quiet.size(), take.size());
            // What is left of the hum, over the first 100 ms, the pause and the last 100 ms.
            std::vector<float> left(take.size());
            for (std::size_t i = 0; i < take.size(); ++i) left[i] = quiet[i] - v[i];
            const double level = rms(h, 0, h.size());
            const std::size_t n = take.size(), edge = rate / 10;
            EXPECT_LT(rms(left, 0, edge), 0.03 * level) << hz << " Hz at the start";
            EXPECT_LT(rms(left, n / 2 - edge / 2, n / 2 + edge / 2), 0.03 * level) << hz << " Hz in the pause";
            EXPECT_LT(rms(left, n - edge, n), 0.03 * level) << hz << " Hz at the end";
        }
    }
}

TEST(Hum, NoneInAVoiceALowToneOrAShortTake) {
    EXPECT_FALSE(zm::hum::find_hum(voice(), rate));
    // A steady 60 Hz tone with its octave that is the take itself.
    EXPECT_FALSE(zm::hum::find_hum(hum(60.0, 0.4, 3 * rate), rate));
    const auto v = voice(0.4);
    auto take = hum(50.0, 0.02, v.size());
    for (std::size_t i = 0; i < v.size(); ++i) take[i] += v[i];
    EXPECT_FALSE(zm::hum::find_hum(take, rate));
    EXPECT_FALSE(zm::hum::find_hum({}, rate));
}
