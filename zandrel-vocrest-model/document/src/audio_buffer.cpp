#include "zandrel_vocrest_model/audio_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>


namespace zandrel_vocrest_model {

MonoMix AudioBuffer::mid() const {
    if (channels.empty()) return MonoMix::owned({});
    if (channels.size() == 1) return MonoMix::borrowed(channels.front());
    const std::size_t frame_count = frames();
    const float divisor = static_cast<float>(channels.size());
    ChannelSamples mix;
    mix.allow_mapping();  // the mix of a long take is as long-lived as its channels
    mix.resize(frame_count);
    // A block at a time, dropping the pages of a long take's channels and mix behind it.
    constexpr std::size_t block = std::size_t{1} << 18;
    for (std::size_t first = 0; first < frame_count; first += block) {
        const std::size_t last = std::min(frame_count, first + block);
        for (std::size_t i = first; i < last; ++i) {
            // Starting at negative zero keeps an all-negative-zero frame negative zero.
            float sum = -0.0f;
            for (const auto& channel : channels) sum += channel[i];
            mix[i] = sum / divisor;
        }
        for (const auto& channel : channels) channel.release(first, last - first);
        mix.release(first, last - first);
    }
    return MonoMix::owned(std::move(mix));
}

std::vector<float> AudioBuffer::interleaved() const {
    const std::size_t frame_count = frames();
    const std::size_t channel_count = channels.size();
    std::vector<float> out(frame_count * channel_count);
    for (std::size_t c = 0; c < channel_count; ++c) {
        const float* in = channels[c].data();
        for (std::size_t i = 0; i < frame_count; ++i) out[i * channel_count + c] = in[i];
    }
    return out;
}

AudioBuffer AudioBuffer::mono(std::uint32_t sample_rate, std::vector<float> samples) {
    AudioBuffer buffer;
    buffer.channels.push_back(std::move(samples));
    buffer.sample_rate = sample_rate;
    return buffer;
}

AudioBuffer AudioBuffer::silent(std::uint32_t sample_rate, std::size_t channel_count, std::size_t frame_count) {
    AudioBuffer buffer;
    // Each channel is made in place: no prototype channel is copied, so a long buffer never
    // costs one channel more than it holds.
    buffer.channels.reserve(channel_count);
    for (std::size_t c = 0; c < channel_count; ++c) buffer.channels.emplace_back(frame_count, 0.0f);
    buffer.sample_rate = sample_rate;
    return buffer;
}

}  // namespace zandrel_vocrest_model
