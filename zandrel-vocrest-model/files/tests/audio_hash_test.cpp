// The content hash of decoded audio.
#include "zandrel_vocrest_model/sha256.h"

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "zandrel_vocrest_model/audio_buffer.h"

namespace zandrel_vocrest_model {
namespace {

// The digest expected of a buffer with no channels: nothing is fed to the hash, and not even the
// default sample rate adds a byte.
constexpr char empty_sha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

AudioBuffer stereo(std::vector<float> left, std::vector<float> right) {
    AudioBuffer buffer;
    buffer.sample_rate = 48000;
    buffer.channels = {std::move(left), std::move(right)};
    return buffer;
}

TEST(AudioBufferTest, Sha256HashesTheInterleavedSampleBitsOnly) {
    EXPECT_EQ(AudioBuffer{}.sha256(), empty_sha256);

    // Interleaving takes one sample from each channel per frame, so these two frames give 0.5,
    // 1.0, -0.0, 2.0, the order the loop below spells out.
    const AudioBuffer buffer = stereo({0.5f, -0.0f}, {1.0f, 2.0f});
    std::vector<std::uint8_t> bytes;
    for (float sample : {0.5f, 1.0f, -0.0f, 2.0f}) {
        const auto bits = std::bit_cast<std::uint32_t>(sample);
        // Low byte first: 0.5f has the bits 0x3F000000 and adds 00 00 00 3F.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    EXPECT_EQ(buffer.sha256(), sha256::hex_digest(bytes));

    AudioBuffer other_rate = buffer;
    other_rate.sample_rate = 8000;
    EXPECT_EQ(other_rate.sha256(), buffer.sha256());
    // One channel holding the same stream at rate 1 hashes alike, so neither the channel count nor
    // the rate takes part.
    EXPECT_EQ(AudioBuffer::mono(1, {0.5f, 1.0f, -0.0f, 2.0f}).sha256(), buffer.sha256());
    // 0.0f == -0.0f as floats; only the sign bit can tell these two buffers apart.
    EXPECT_NE(stereo({0.5f, 0.0f}, {1.0f, 2.0f}).sha256(), buffer.sha256());
}

TEST(AudioBufferTest, Sha256OfALongBufferIsThatOfItsWholeInterleavedStream) {
    // Lengths around the hash's block of frames: one short of it, past it, several blocks and a bit.
    for (std::size_t frames : {16383u, 16385u, 50001u}) {
        std::vector<float> left(frames), right(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = static_cast<float>(i) * 0.25f;
            // Negative and repeating every 977 frames, unlike the rising left channel, so swapped
            // channels or a misplaced block would change the digest.
            right[i] = -static_cast<float>(i % 977);
        }
        const AudioBuffer buffer = stereo(std::move(left), std::move(right));
        const std::vector<float> samples = buffer.interleaved();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
        EXPECT_EQ(buffer.sha256(), sha256::hex_digest(std::span(bytes, samples.size() * sizeof(float)))) << frames;
    }
}

}  // namespace
}  // namespace zandrel_vocrest_model
