#include <gtest/gtest.h>

#include <cmath>

#include "../src/spectral_frames.h"
#include "zandrel_vocrest_testing/test_signals.h"

namespace {

using zandrel_vocrest_math::fft::Complex;
namespace detail = zandrel_vocrest_render::harmonic::detail;

// A filter whose plan skips every third frame and hands its change a gain of its own, so that
// a frame lost, doubled or given another frame's state on a piece edge changes the output.
std::vector<float> filtered(const std::vector<float>& input, std::size_t piece_frames) {
    struct Gain {
        double value = 1.0;
    };
    auto plan = [](Gain& gain, double p) {
        gain.value = 0.5 + 0.4 * std::sin(p * 0.01);
        return static_cast<long long>(p) % 3 != 0;
    };
    auto change = [](const Gain& gain, double, std::span<Complex> spectrum) {
        for (std::size_t b = 0; b < spectrum.size(); ++b)
            spectrum[b] = spectrum[b] * static_cast<float>(b % 2 == 0 ? gain.value : 1.0 - gain.value);
    };
    return detail::process_frames(input, 256, 37, [] { return Gain{}; }, plan, change, piece_frames);
}

TEST(SpectralFramesTest, PiecesGiveTheOutputOfOnePass) {
    const std::vector<float> input = zandrel_vocrest_testing::test_signals::noise(20011, 5);
    const std::vector<float> one_pass = filtered(input, std::size_t{1} << 20);
    ASSERT_EQ(one_pass.size(), input.size());
    EXPECT_NE(one_pass, input);
    for (std::size_t piece_frames : {std::size_t{1}, std::size_t{3}, detail::frames_per_piece}) {
        SCOPED_TRACE(piece_frames);
        EXPECT_EQ(filtered(input, piece_frames), one_pass);   // bit for bit
    }
}

}  // namespace
