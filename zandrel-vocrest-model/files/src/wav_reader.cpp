#include "zandrel_vocrest_model/wav_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <vector>

#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/memory.h"

namespace zandrel_vocrest_model::wav_reader {
namespace {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_float = 3;
constexpr std::uint16_t format_extensible = 0xFFFE;
// The sub-format identifier ends in the same 14 bytes for PCM and float.
constexpr std::array<std::uint8_t, 14> guid_tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint32_t max_fmt_bytes = 1 << 16;

std::uint16_t u16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Format {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits = 0;
    bool is_float = false;
};

// Reads exactly `out.size()` bytes; a short read is an error of its own.
Result<void> read_exact(audio_bytes::ByteSource& source, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::ptrdiff_t got = source.read(out.subspan(done));
        if (got < 0) return fail(source.error());
        if (got == 0) return fail(std::string("unexpected end of file"));
        done += static_cast<std::size_t>(got);
    }
    return {};
}

Result<Format> parse_fmt(std::span<const std::uint8_t> body) {
    if (body.size() < 16) return fail(std::string("fmt chunk too short"));
    Format format;
    std::uint16_t tag = u16_at(&body[0]);
    format.channels = u16_at(&body[2]);
    format.sample_rate = u32_at(&body[4]);
    const std::uint16_t block_align = u16_at(&body[12]);
    format.bits = u16_at(&body[14]);
    if (tag == format_extensible) {
        if (body.size() < 40) return fail(std::string("extensible fmt chunk too short"));
        if (std::memcmp(&body[26], guid_tail.data(), guid_tail.size()) != 0)
            return fail(std::string("unsupported sub-format"));
        tag = u16_at(&body[24]);
    }
    if (format.channels == 0) return fail(std::string("no channels"));
    if (tag == format_pcm) {
        if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32)
            return fail("unsupported bits per sample " + std::to_string(format.bits));
    } else if (tag == format_float) {
        if (format.bits != 32) return fail("unsupported float bits per sample " + std::to_string(format.bits));
        format.is_float = true;
    } else {
        return fail("unsupported format tag " + std::to_string(tag));
    }
    if (block_align != format.channels * (format.bits / 8)) return fail(std::string("inconsistent block alignment"));
    return format;
}

// Appends `count` samples, sample i being decode(i), channel by channel; `next_channel` carries
// the interleaving across calls. Each channel grows once per call and is written in place, so
// the loops stay plain (and vectorise for a mono file).
template <typename Decode>
void append_decoded(std::size_t count, std::vector<ChannelSamples>& channels, std::size_t& next_channel,
                    Decode decode) {
    const std::size_t channel_count = channels.size();
    if (channel_count == 1) {
        auto& channel = channels[0];
        const std::size_t at = channel.size();
        channel.resize(at + count);
        float* __restrict out = channel.data() + at;
        for (std::size_t i = 0; i < count; ++i) out[i] = decode(i);
        return;
    }
    // Sample i goes to channel (next_channel + i) mod channel_count.
    for (std::size_t c = 0; c < channel_count; ++c) {
        const std::size_t first = (c + channel_count - next_channel) % channel_count;
        if (first >= count) continue;
        const std::size_t taken = (count - first + channel_count - 1) / channel_count;
        auto& channel = channels[c];
        const std::size_t at = channel.size();
        channel.resize(at + taken);
        float* __restrict out = channel.data() + at;
        for (std::size_t k = 0; k < taken; ++k) out[k] = decode(first + k * channel_count);
    }
    next_channel = (next_channel + count) % channel_count;
}

// Converts `count` little-endian samples of `bytes_per_sample` each into full-scale floats and
// appends them channel by channel; `next_channel` carries the interleaving across calls.
void append_samples(const Format& format, const std::uint8_t* in, std::size_t count,
                    std::vector<ChannelSamples>& channels, std::size_t& next_channel) {
    // s × 2^-(b-1) in double precision, narrowed to the nearest float. Up to 24 bits the
    // sample and the product are exact in single precision (a power of two scales a whole
    // number of at most 24 bits), so there the product is taken in floats: the same values.
    const double scale = 1.0 / static_cast<double>(std::uint64_t{1} << (format.bits - 1));
    const float narrow_scale = static_cast<float>(scale);
    if (format.is_float) {
        append_decoded(count, channels, next_channel, [in](std::size_t i) {
            float value;
            const std::uint32_t bits = u32_at(in + 4 * i);
            std::memcpy(&value, &bits, sizeof value);
            return value;
        });
    } else if (format.bits == 8) {
        append_decoded(count, channels, next_channel, [in, narrow_scale](std::size_t i) {
            return static_cast<float>(static_cast<int>(in[i]) - 128) * narrow_scale;
        });
    } else if (format.bits == 16) {
        append_decoded(count, channels, next_channel, [in, narrow_scale](std::size_t i) {
            return static_cast<float>(static_cast<std::int16_t>(u16_at(in + 2 * i))) * narrow_scale;
        });
    } else if (format.bits == 24) {
        append_decoded(count, channels, next_channel, [in, narrow_scale](std::size_t i) {
            const std::uint8_t* p = in + 3 * i;
            const std::uint32_t raw = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                      (static_cast<std::uint32_t>(p[2]) << 16);
            const std::int32_t value = static_cast<std::int32_t>(raw << 8) >> 8;
            return static_cast<float>(value) * narrow_scale;
        });
    } else {
        append_decoded(count, channels, next_channel, [in, scale](std::size_t i) {
            return static_cast<float>(static_cast<std::int32_t>(u32_at(in + 4 * i)) * scale);
        });
    }
}

// The fmt chunk and the length of the data chunk, with `source` left at the first data byte.
struct DataChunk {
    Format format;
    std::uint32_t bytes = 0;
};

Result<DataChunk> find_data(audio_bytes::ByteSource& source) {
    std::array<std::uint8_t, 12> riff{};
    if (auto got = read_exact(source, riff); !got) return fail(std::move(got.error()));
    if (std::memcmp(riff.data(), "RIFF", 4) != 0) return fail(std::string("no RIFF tag found"));
    if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return fail(std::string("no WAVE tag found"));

    std::optional<Format> format;
    while (true) {
        std::array<std::uint8_t, 8> header{};
        if (auto got = read_exact(source, header); !got) {
            return fail(format ? std::string("no data chunk") : std::string("no fmt chunk"));
        }
        const std::uint32_t chunk_size = u32_at(header.data() + 4);
        const std::uint64_t padded_size = chunk_size + (chunk_size & 1u);
        if (std::memcmp(header.data(), "fmt ", 4) == 0) {
            if (chunk_size > max_fmt_bytes) return fail(std::string("fmt chunk too long"));
            std::vector<std::uint8_t> body(padded_size);
            if (auto got = read_exact(source, body); !got) return fail(std::move(got.error()));
            auto parsed = parse_fmt(std::span(body).first(chunk_size));
            if (!parsed) return fail(std::move(parsed.error()));
            format = *parsed;
            continue;
        }
        if (std::memcmp(header.data(), "data", 4) != 0) {
            if (!source.seek(source.position() + padded_size)) return fail(source.error());
            continue;
        }
        if (!format) return fail(std::string("data chunk before fmt chunk"));
        return DataChunk{*format, chunk_size};
    }
}

}  // namespace

Result<Length> declared_length(audio_bytes::ByteSource& source) {
    auto data = find_data(source);
    if (!data) return fail(std::move(data.error()));
    std::uint64_t bytes = data->bytes;
    // Only what the file holds counts: a header may claim more than there is.
    if (const std::int64_t total = source.size(); total >= 0)
        bytes = std::min(bytes, static_cast<std::uint64_t>(total) -
                                    std::min(source.position(), static_cast<std::uint64_t>(total)));
    const std::uint64_t frame_bytes = std::uint64_t{data->format.bits} / 8 * data->format.channels;
    return Length{bytes / frame_bytes, data->format.sample_rate};
}

Result<AudioBuffer> read(audio_bytes::ByteSource& source) {
    auto data = find_data(source);
    if (!data) return fail(std::move(data.error()));
    const Format* format = &data->format;
    const std::uint32_t chunk_size = data->bytes;

    const std::size_t bytes_per_sample = format->bits / 8;
    const std::size_t frame_bytes = bytes_per_sample * format->channels;
    if (chunk_size % frame_bytes != 0) return fail(std::string("data chunk ends inside a frame"));
    const std::int64_t total = source.size();
    if (total >= 0 && source.position() + chunk_size > static_cast<std::uint64_t>(total))
        return fail(std::string("data chunk runs past the end of the file"));

    AudioBuffer buffer;
    buffer.sample_rate = format->sample_rate;
    buffer.channels.resize(format->channels);
    const std::size_t frame_count = chunk_size / frame_bytes;
    // The length was checked against the file's real size above, so this reserve is backed by data.
    if (total >= 0)
        for (auto& channel : buffer.channels) {
            channel.allow_mapping();
            channel.reserve(frame_count);
            // A mapped channel is filled a window at a time and released behind the writer:
            // faulting it all in ahead would make the whole take resident at once.
            if (channel.is_mapped()) continue;
            zandrel_vocrest_math::memory::prefer_huge_pages(channel.data(), frame_count * sizeof(float));
            zandrel_vocrest_math::memory::fault_in_side_by_side(channel.data(), frame_count * sizeof(float));
        }

    const std::size_t block_frames = std::max<std::size_t>(1, 65536 / frame_bytes);
    std::vector<std::uint8_t> block(block_frames * frame_bytes);
    // Behind the writer the pages of a mapped channel are dropped as it goes (the room
    // reserved above keeps the samples in place; a heap channel is never touched).
    std::vector<zandrel_vocrest_math::mapped_pages::ReleaseBehind> written;
    if (total >= 0)
        for (const auto& channel : buffer.channels) written.emplace_back(std::span(channel.data(), frame_count));
    std::size_t next_channel = 0;
    std::size_t left = chunk_size;
    while (left > 0) {
        const std::size_t take = std::min(left, block.size());
        if (auto got = read_exact(source, std::span(block).first(take)); !got) return fail(std::move(got.error()));
        append_samples(*format, block.data(), take / bytes_per_sample, buffer.channels, next_channel);
        for (std::size_t c = 0; c < written.size(); ++c) written[c].passed(buffer.channels[c].size());
        left -= take;
    }
    return buffer;
}

Result<SampleFormat> sample_format_of(const std::filesystem::path& path) {
    audio_bytes::FileSource source;
    if (!source.open(path)) return fail(source.error());
    std::array<std::uint8_t, 12> riff{};
    if (auto got = read_exact(source, riff); !got) return fail(std::move(got.error()));
    if (std::memcmp(riff.data(), "RIFF", 4) != 0) return fail(std::string("no RIFF tag found"));
    if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return fail(std::string("no WAVE tag found"));
    while (true) {
        std::array<std::uint8_t, 8> header{};
        if (auto got = read_exact(source, header); !got) return fail(std::string("no fmt chunk"));
        const std::uint32_t chunk_size = u32_at(header.data() + 4);
        const std::uint64_t padded_size = chunk_size + (chunk_size & 1u);
        if (std::memcmp(header.data(), "fmt ", 4) != 0) {
            if (!source.seek(source.position() + padded_size)) return fail(source.error());
            continue;
        }
        if (chunk_size > max_fmt_bytes) return fail(std::string("fmt chunk too long"));
        std::vector<std::uint8_t> body(chunk_size);
        if (auto got = read_exact(source, body); !got) return fail(std::move(got.error()));
        auto format = parse_fmt(body);
        if (!format) return fail(std::move(format.error()));
        if (format->is_float) return SampleFormat::float32;
        switch (format->bits) {
            case 8: return SampleFormat::int8;
            case 16: return SampleFormat::int16;
            case 24: return SampleFormat::int24;
            default: return SampleFormat::int32;
        }
    }
}

}  // namespace zandrel_vocrest_model::wav_reader
