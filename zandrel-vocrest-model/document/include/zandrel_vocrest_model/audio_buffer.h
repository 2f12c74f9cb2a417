// Decoded audio in memory: planar 32-bit float channels at one sample rate, with its mono mix,
// interleaved form and content hash (the files library loads and writes audio files:
// audio_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/audio_error.h"
#include "zandrel_vocrest_model/channel_samples.h"
#include "zandrel_vocrest_model/audio_sample_format.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_model {

/// The mono mix of a buffer: a borrow of the buffer's only channel, or an owned list for any
/// other channel count. A borrow stays valid as long as the buffer it came from.
class MonoMix {
public:
    static MonoMix borrowed(std::span<const float> samples) {
        MonoMix mix;
        mix.borrowed_ = samples;
        mix.is_borrowed_ = true;
        return mix;
    }
    static MonoMix owned(ChannelSamples samples) {
        MonoMix mix;
        mix.owned_ = std::move(samples);
        return mix;
    }

    std::span<const float> samples() const { return is_borrowed_ ? borrowed_ : std::span<const float>(owned_); }
    std::size_t size() const { return samples().size(); }
    const float* data() const { return samples().data(); }
    float operator[](std::size_t i) const { return samples()[i]; }
    bool is_borrowed() const { return is_borrowed_; }
    /// A copy of the samples, for callers that need to own them.
    std::vector<float> to_vector() const { auto s = samples(); return {s.begin(), s.end()}; }

private:
    std::span<const float> borrowed_;
    ChannelSamples owned_;
    bool is_borrowed_ = false;
};

/// The one in-memory form of decoded audio: loaded sources, detection input, render canvases
/// and results, and what the audio writers take. Built once, then only read; shared between
/// the session, detection and render jobs through `SharedAudioBuffer` without any lock.
/// Every channel has the same length (the frame count); samples are never clamped. Long
/// channels are kept in file mappings (see `ChannelSamples`).
struct AudioBuffer {
    std::vector<ChannelSamples> channels;
    std::uint32_t sample_rate = 0;

    /// Length of channel 0, or 0 with no channels.
    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }

    /// Mono mix: borrows a single channel; averages two or more channels in 32-bit float,
    /// summing from negative zero in channel order.
    MonoMix mid() const;

    /// Frame-major copy of all samples: L0, R0, L1, R1, ...
    std::vector<float> interleaved() const;

    /// SHA-256 of the little-endian bit patterns of the interleaved samples, as 64 hex digits.
    /// Defined by the files library (`zandrel_vocrest_model_files`), the one that links the hash.
    std::string sha256() const;

    /// One channel holding `samples`.
    static AudioBuffer mono(std::uint32_t sample_rate, std::vector<float> samples);

    /// `channel_count` channels of `frame_count` zeros.
    static AudioBuffer silent(std::uint32_t sample_rate, std::size_t channel_count, std::size_t frame_count);

    friend bool operator==(const AudioBuffer&, const AudioBuffer&) = default;
};

/// A shared, read-only handle to a buffer (the session's per-source map holds these).
using SharedAudioBuffer = std::shared_ptr<const AudioBuffer>;

/// Two lower-case hexadecimal digits per byte (the digests of the content hashes).
using zandrel_vocrest_math::text::hex;

}  // namespace zandrel_vocrest_model
