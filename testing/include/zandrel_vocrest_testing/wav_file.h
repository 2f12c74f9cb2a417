// Mono WAV files for the benchmarks that hand audio to other programs: a 32-bit float writer
// of its own (so that the file does not depend on the writer under test) and a reader of the
// first channel through the files library (which the benchmarks link).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "zandrel_vocrest_model/audio_bytes.h"
#include "zandrel_vocrest_model/wav_reader.h"

namespace zandrel_vocrest_testing::wav_file {

/// Writes `samples` as a mono 32-bit float WAV file at `rate`.
inline void write_mono_float(const std::filesystem::path& path, const std::vector<float>& samples,
                             std::uint32_t rate) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 4);
    out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8);
    u32(16); u16(3); u16(1); u32(rate); u32(rate * 4); u16(4); u16(32);
    out.write("data", 4); u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

/// Writes a 16-bit PCM WAV header for `frames` frames of `channels` at `rate`, the file holding
/// `held` of them as a hole (all zeros): no block of it is written, so hours of audio cost
/// nothing on disk.
inline void write_sparse_pcm16(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                               std::uint64_t frames, std::uint64_t held) {
    const std::uint32_t block = 2u * channels;
    const auto bytes = static_cast<std::uint32_t>(frames * block);
    {
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8);
        u32(16); u16(1); u16(channels); u32(rate); u32(rate * block); u16(static_cast<std::uint16_t>(block)); u16(16);
        out.write("data", 4); u32(bytes);
    }
    std::filesystem::resize_file(path, 44 + held * block);
}

/// The first channel of a WAV file, or none when it cannot be read.
inline std::optional<std::vector<float>> read_first_channel(const std::filesystem::path& path) {
    zandrel_vocrest_model::audio_bytes::FileSource source;
    if (!source.open(path)) return std::nullopt;
    auto audio = zandrel_vocrest_model::wav_reader::read(source);
    if (!audio || audio->channels.empty()) return std::nullopt;
    return std::move(audio->channels[0]).into_vector();
}

}  // namespace zandrel_vocrest_testing::wav_file
