// Loading audio files into buffers: the WAV path and the probing decoder path.
#include "zandrel_vocrest_model/audio_file.h"

#include <algorithm>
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

// The file's bytes, reporting the share read to a progress callback (at most once per
// `report_every` bytes) and failing every read once it answers stop.
class ProgressSource final : public audio_bytes::ByteSource {
public:
    ProgressSource(audio_bytes::FileSource& file, zandrel_vocrest_math::ProgressFn* progress)
        : file_(file), progress_(progress) {}
    std::ptrdiff_t read(std::span<std::uint8_t> out) override {
        if (stopped_) return -1;
        const std::ptrdiff_t got = file_.read(out);
        if (progress_ != nullptr && got > 0 && file_.size() > 0 && file_.position() >= reported_ + report_every) {
            reported_ = file_.position();
            const double share = static_cast<double>(reported_) / static_cast<double>(file_.size());
            if (!(*progress_)(static_cast<float>(std::min(share, 1.0)))) stopped_ = true;
        }
        return got;
    }
    bool seek(std::uint64_t offset) override { return !stopped_ && file_.seek(offset); }
    std::uint64_t position() const override { return file_.position(); }
    std::int64_t size() const override { return file_.size(); }
    std::string error() const override { return stopped_ ? std::string(cancelled) : file_.error(); }
    bool stopped() const { return stopped_; }

    static constexpr std::string_view cancelled = "cancelled";

private:
    static constexpr std::uint64_t report_every = 4u << 20;
    audio_bytes::FileSource& file_;
    zandrel_vocrest_math::ProgressFn* progress_;
    std::uint64_t reported_ = 0;
    bool stopped_ = false;
};

Result<AudioBuffer, AudioError> wav_from(audio_bytes::ByteSource& source) try {
    auto buffer = wav_reader::read(source);
    if (!buffer) return fail(AudioError::wav(std::move(buffer.error().message)));
    return std::move(*buffer);
} catch (const std::bad_alloc&) {
    // Out of memory is an error like any other: a plug-in host must not end with the exception.
    return fail(AudioError::wav("out of memory while reading the file"));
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
    audio_bytes::FileSource source;
    if (!source.open(path)) return fail(AudioError::wav(source.error()));
    return wav_from(source);
}

Result<AudioBuffer, AudioError> load(const std::filesystem::path& path, LoadNotice* notice,
                                     zandrel_vocrest_math::ProgressFn* progress) try {
    // Set when the WAV reader found less data than the header claims: the decoder then reads
    // what there is, and the caller is told.
    bool cut_short = false;
    if (is_wav_name(path)) {
        if (auto fits = check_length(path); !fits) return fail(std::move(fits).error());
        audio_bytes::FileSource file;
        if (file.open(path)) {
            ProgressSource source(file, progress);
            auto buffer = wav_from(source);
            if (buffer) return std::move(*buffer);
            if (source.stopped()) return fail(AudioError::io(std::string(ProgressSource::cancelled)));
            // The WAV reader's refusal is not shown: the decoder gets its own try.
            const std::string& refusal = buffer.error().detail;
            cut_short = refusal == "data chunk runs past the end of the file" || refusal == "unexpected end of file";
        }
    }
    audio_bytes::FileSource file;
    if (!file.open(path)) return fail(AudioError::io(file.error()));
    ProgressSource source(file, progress);
    auto decoded = decode::decode_all(source, path.filename().string(), max_take_seconds);
    if (source.stopped()) return fail(AudioError::io(std::string(ProgressSource::cancelled)));
    if (decoded && cut_short && notice != nullptr)
        notice->short_read = path.string() + ": the file ends before its header says: read " +
                             std::to_string(decoded->frames()) + " frames";
    return decoded;
} catch (const std::bad_alloc&) {
    return fail(AudioError::decode("out of memory while decoding the file"));
}

}  // namespace zandrel_vocrest_model::audio_file
