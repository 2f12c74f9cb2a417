// Loading audio files into buffers: the WAV path and the probing decoder path.
#include "zandrel_vocrest_model/audio_file.h"

#include <new>
#include <optional>
#include <string>

#include "zandrel_vocrest_model/audio_bytes.h"
#include "zandrel_vocrest_model/decode.h"
#include "zandrel_vocrest_model/take_length.h"
#include "zandrel_vocrest_model/wav_reader.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_model::audio_file {
namespace {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

// The text after the last dot of the last path component; none for "name" or ".wav".
std::optional<std::string> extension_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string extension = name.substr(dot + 1);
    if (!zandrel_vocrest_math::text::is_utf8(extension)) return std::nullopt;
    return extension;
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_wav_name(const std::filesystem::path& path) {
    const std::optional<std::string> extension = extension_of(path);
    if (!extension) return false;
    const std::string lower = ascii_lower(*extension);
    return lower == "wav" || lower == "wave";
}

}  // namespace

Result<void, AudioError> check_length(const std::filesystem::path& path) {
    if (!is_wav_name(path)) return {};
    audio_bytes::FileSource source;
    // A file that cannot be opened or parsed is the loader's to report.
    if (!source.open(path)) return {};
    const auto length = wav_reader::declared_length(source);
    if (!length) return {};
    if (auto fits = check_take_length(length->frames, length->sample_rate); !fits)
        return fail(AudioError::length(fits.error().text()));
    return {};
}

Result<AudioBuffer, AudioError> load_wav(const std::filesystem::path& path) {
    // Out of memory is an error like any other: a plug-in host must not end with the exception.
    try {
        audio_bytes::FileSource source;
        if (!source.open(path)) return fail(AudioError::wav(source.error()));
        auto buffer = wav_reader::read(source);
        if (!buffer) return fail(AudioError::wav(std::move(buffer.error().message)));
        return std::move(*buffer);
    } catch (const std::bad_alloc&) {
        return fail(AudioError::wav("out of memory while reading the file"));
    }
}

Result<AudioBuffer, AudioError> load(const std::filesystem::path& path, LoadNotice* notice) try {
    // Set when the WAV reader found less data than the header claims: the decoder then reads
    // what there is, and the caller is told.
    bool cut_short = false;
    if (is_wav_name(path)) {
        if (auto fits = check_length(path); !fits) return fail(std::move(fits).error());
        // The WAV reader's refusal is not shown: the decoder gets its own try.
        auto buffer = load_wav(path);
        if (buffer) return std::move(*buffer);
        const std::string& refusal = buffer.error().detail;
        cut_short = refusal == "data chunk runs past the end of the file" || refusal == "unexpected end of file";
    }
    audio_bytes::FileSource source;
    if (!source.open(path)) return fail(AudioError::io(source.error()));
    auto decoded = decode::decode_all(source, path.filename().string(), max_take_seconds);
    if (decoded && cut_short && notice != nullptr)
        notice->short_read = path.string() + ": the file ends before its header says: read " +
                             std::to_string(decoded->frames()) + " frames";
    return decoded;
} catch (const std::bad_alloc&) {
    return fail(AudioError::decode("out of memory while decoding the file"));
}

}  // namespace zandrel_vocrest_model::audio_file
