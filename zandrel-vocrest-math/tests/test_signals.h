// Test signals made in code for the math tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace zandrel_vocrest_math::test_signals {

inline std::vector<float> sine(double frequency_hz, double rate_hz, std::size_t n, double amplitude = 1.0) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The phase comes from the index rather than a running sum, so rounding does not build up:
        // 1000 Hz at 48000 Hz repeats every 48 samples and peaks at i = 12.
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency_hz * static_cast<double>(i) / rate_hz));
    }
    return s;
}

inline std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> s(n);
    for (auto& v : s) v = dist(rng);
    return s;
}

// Covers s[from] up to but not including s[to]; needs from < to <= s.size(), as an empty range
// gives 0/0, a NaN.
inline double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace zandrel_vocrest_math::test_signals
