// The mel front end and the per-frame mapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "zandrel_vocrest_analysis/frame_map.h"
#include "zandrel_vocrest_analysis/frontend.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_testing/test_signals.h"

namespace za = zandrel_vocrest_analysis;
using za::frontend::MelConfig;
using za::frontend::MelExtractor;

// A signal of n samples at 48 kHz gives n / 240 + 1 rows of 64 values, so even empty input yields
// one row.
TEST(FrontendTest, FrameCountAndSilenceFloor) {
    const MelExtractor mel{MelConfig{}};
    const auto empty = mel.log_mel({});
    ASSERT_EQ(empty.size(), 64u);
    // The energy has a floor under the logarithm, so silence reads ln(1e-6), about -13.82, and not
    // minus infinity.
    for (float v : empty) EXPECT_NEAR(v, std::log(1e-6f), 1e-4f);
    const auto short_audio = mel.log_mel(std::vector<float>(480, 0.1f));
    EXPECT_EQ(short_audio.size(), 3u * 64u);
}

// Bins lie 23.4375 Hz apart. Bin 2 at 46.875 Hz is below the band's left edge of 50 Hz and bin 5
// at 117.19 Hz is past its right edge, which leaves two weights.
TEST(FrontendTest, LowestBandCoversBinsThreeAndFour) {
    const MelExtractor mel{MelConfig{}};
    const auto& band = mel.filters().front();
    EXPECT_EQ(band.first_bin, 3u);
    ASSERT_EQ(band.weights.size(), 2u);
    // Centre about 78.8 Hz, right edge about 108.7 Hz; bin 3 is 70.3 Hz, bin 4 93.75 Hz.
    EXPECT_NEAR(band.weights[0], (70.3125 - 50.0) / (78.8 - 50.0), 0.02);
    // Falling side of the triangle: 14.95 / 29.9 = 0.5, against 20.3125 / 28.8 = 0.705 on the
    // rising side.
    EXPECT_NEAR(band.weights[1], (108.7 - 93.75) / (108.7 - 78.8), 0.02);
}

TEST(FrontendTest, OtherRatesAreConvertedFirst) {
    const MelExtractor mel{MelConfig{}};
    const auto tone = zandrel_vocrest_testing::test_signals::sine(1000.0, 44100.0, 44100);
    const auto rows = mel.log_mel_at_rate(tone, 44100);
    // One second becomes 48000 samples, hence 201 rows; unconverted input would give 44100 / 240 +
    // 1 = 184.
    EXPECT_EQ(rows.size(), (48000u / 240u + 1u) * 64u);
    // The energy sits in the band around 1 kHz, not at the bottom of the range.
    const std::size_t frame = 100 * 64;
    // The index is relative to the row, so it is a band number from 0 to 63.
    const auto peak = std::max_element(rows.begin() + frame, rows.begin() + frame + 64) - (rows.begin() + frame);
    EXPECT_GT(rows[frame + peak], rows[frame] + 15.0f);
    EXPECT_NEAR(static_cast<double>(peak), 22.0, 2.0);
}

// 12000 samples make 51 rows: seven blocks of 7 and a last one of 2. The comparison is exact, so a
// row must not depend on the block it falls in.
TEST(FrontendTest, BlocksOnThePoolEqualOneBlock) {
    MelConfig blocks;
    blocks.chunk_frames = 7;
    MelConfig whole;
    whole.chunk_frames = 0;
    const auto tone = zandrel_vocrest_testing::test_signals::sine(440.0, 48000.0, 12000);
    EXPECT_EQ(MelExtractor(blocks).log_mel(tone), MelExtractor(whole).log_mel(tone));
}

// Blocks that convert only the samples their frames read give the rows of the whole signal
// converted first, at block edges, at both ends and for signals shorter than a window.
TEST(FrontendTest, ConvertingBlockByBlockEqualsConvertingFirst) {
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        MelConfig config;
        config.chunk_frames = chunk;
        const MelExtractor mel(config);
        // Must convert exactly as log_mel_at_rate does at this rate, since the rows are compared
        // without a tolerance.
        const zandrel_vocrest_math::resample::Resampler converter(44100, config.sample_rate, {32, 512, 8.6, 0.95});
        for (const std::size_t length : {std::size_t{0}, std::size_t{100}, std::size_t{44100 + 37}}) {
            const auto tone = zandrel_vocrest_testing::test_signals::sine(1234.5, 44100.0, length);
            EXPECT_EQ(mel.log_mel_at_rate(tone, 44100), mel.log_mel(converter.process(tone))) << chunk << " " << length;
        }
    }
}

TEST(FrontendTest, WithoutTheBuiltInNetworkTheFrontEndFailsWithItsText) {
    auto front = za::frontend::FrontEnd::create(MelConfig{});
    ASSERT_FALSE(front);
    // rfind from position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(front.error().message.rfind("embedded frontend model: ", 0), 0u) << front.error().message;
}

// 2047 and 2048 sit on either side of the switch to blocks. The mapped function depends on the
// index alone, so both runs must agree exactly, in order.
TEST(FrontendTest, FrameMapRunsInBlocksFromTwoThousandFortyEightFrames) {
    for (std::size_t count : {0u, 2047u, 2048u, 5000u}) {
        SCOPED_TRACE(count);
        const auto f = [](std::size_t i) { return std::sin(static_cast<double>(i) * 0.01); };
        const auto serial = za::frame_map::map_frames(count, false, f);
        const auto parallel = za::frame_map::map_frames(count, true, f);
        ASSERT_EQ(serial.size(), count);
        EXPECT_EQ(serial, parallel);
    }
}
