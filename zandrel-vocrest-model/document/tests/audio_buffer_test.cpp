/*
 * Checks the channel-wise audio buffer: its frame count, silent construction, the mix of its
 * channels to one, and the interleaved layout, plus the hex text of bytes. Expected samples are
 * values a float holds exactly, so results are compared with plain equality and no tolerance.
 */
#include "zandrel_vocrest_model/audio_buffer.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>


namespace zandrel_vocrest_model {
namespace {


// The two sides are not checked for equal length; the callers here pass equal ones.
AudioBuffer stereo(std::vector<float> left, std::vector<float> right) {
    AudioBuffer buffer;
    buffer.channels = {std::move(left), std::move(right)};
    buffer.sample_rate = 48000;
    return buffer;
}

TEST(AudioBufferTest, FramesIsTheLengthOfTheFirstChannel) {
    EXPECT_EQ(AudioBuffer{}.frames(), 0u);
    EXPECT_EQ(AudioBuffer::silent(44100, 2, 0).frames(), 0u);
    EXPECT_EQ(stereo({1, 2, 3}, {4, 5, 6}).frames(), 3u);
}

TEST(AudioBufferTest, SilentMakesZeroedChannelsOrNone) {
    const AudioBuffer two = AudioBuffer::silent(44100, 2, 0);
    ASSERT_EQ(two.channels.size(), 2u);
    EXPECT_TRUE(two.channels[0].empty());
    EXPECT_TRUE(AudioBuffer::silent(44100, 0, 100).channels.empty());
    const AudioBuffer filled = AudioBuffer::silent(8000, 3, 4);
    EXPECT_EQ(filled.sample_rate, 8000u);
    for (const auto& channel : filled.channels) EXPECT_EQ(channel, std::vector<float>(4, 0.0f));
}

TEST(AudioBufferTest, MonoMixOfOneChannelIsABitExactBorrow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const AudioBuffer mono = AudioBuffer::mono(44100, {nan, -0.0f, 0.25f});
    EXPECT_EQ(mono.sample_rate, 44100u);
    const MonoMix mix = mono.mid();
    EXPECT_TRUE(mix.is_borrowed());
    // The mix points into the buffer's own channel, so the buffer has to outlive it. The sign of
    // -0.0f shows that no arithmetic touched the samples.
    EXPECT_EQ(mix.data(), mono.channels[0].data());
    EXPECT_TRUE(std::signbit(mix[1]));
}

TEST(AudioBufferTest, MonoMixAveragesChannelsInOrder) {
    EXPECT_EQ(AudioBuffer{}.mid().size(), 0u);
    EXPECT_EQ(stereo({1.0f}, {0.0f}).mid().to_vector(), std::vector<float>{0.5f});
    AudioBuffer three;
    three.channels = {{1.0f}, {1.0f}, {1.0f}};
    EXPECT_EQ(three.mid().to_vector(), std::vector<float>{1.0f});
    // Summing from negative zero keeps an all-negative-zero frame negative.
    const MonoMix negative = stereo({-0.0f}, {-0.0f}).mid();
    EXPECT_TRUE(std::signbit(negative[0]));
}

TEST(AudioBufferTest, InterleavedIsFrameMajor) {
    // Frame 0 is (1, 3) and frame 1 is (2, 4), which gives 1, 3, 2, 4.
    EXPECT_EQ(stereo({1, 2}, {3, 4}).interleaved(), (std::vector<float>{1, 3, 2, 4}));
    EXPECT_TRUE(AudioBuffer{}.interleaved().empty());
}

TEST(AudioBufferTest, HexIsTwoLowerCaseDigitsPerByte) {
    const std::uint8_t bytes[] = {0, 15, 255, 10};
    // Each byte keeps its leading zero: 15 becomes 0f, so four bytes give eight digits.
    EXPECT_EQ(hex(bytes), "000fff0a");
    EXPECT_EQ(hex({}), "");
}

}  // namespace
}  // namespace zandrel_vocrest_model
