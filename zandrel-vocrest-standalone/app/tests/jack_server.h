// What the standalone's tests measure in recorded audio, beside the JACK server of the test's
// own that they play and record through.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "zandrel_vocrest_testing/jack_server.h"

namespace zandrel_vocrest_standalone::testing {

using zandrel_vocrest_testing::JackServer;
using zandrel_vocrest_testing::on_path;

/// The frequency of a steady tone: rising zero crossings over the span between the first and
/// the last sample louder than `floor`.
inline double tone_frequency(const std::vector<float>& samples, double rate, float floor = 0.05f) {
    std::size_t first = samples.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < floor) continue;
        first = std::min(first, i);
        last = i;
    }
    if (first >= last) return 0.0;
    std::size_t begin = 0;
    std::size_t end = 0;
    int rising = 0;
    for (std::size_t i = first + 1; i <= last; ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            if (rising == 0) begin = i;
            end = i;
            ++rising;
        }
    }
    if (rising < 2) return 0.0;
    return static_cast<double>(rising - 1) * rate / static_cast<double>(end - begin);
}

}  // namespace zandrel_vocrest_standalone::testing
