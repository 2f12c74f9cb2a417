// A reader for RIFF WAVE files: integer PCM of 8, 16, 24 or 32 bits and 32-bit IEEE float,
// in the plain or the extensible fmt form. Anything else is refused with a short text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zandrel_vocrest_model/audio_bytes.h"
#include "zandrel_vocrest_model/audio_sample_format.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/audio_buffer.h"

namespace zandrel_vocrest_model::wav_reader {

/// Reads a whole WAV file from `source` into planar floats at full scale. Never allocates more
/// than the bytes that really arrive justify. Fails with the reader's text (a read failure
/// gives the system's text).
zandrel_vocrest_math::Result<AudioBuffer> read(audio_bytes::ByteSource& source);

/// The frames and the rate of a WAV file as its header gives them, read up to the start of
/// its data chunk; frames beyond the end of the file do not count.
struct Length {
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
};
zandrel_vocrest_math::Result<Length> declared_length(audio_bytes::ByteSource& source);

/// The sample format named by the fmt chunk of the WAV file at `path` (read up to that chunk
/// only): float32 for float samples, else the integer width. Fails with the reader's text for
/// a file whose header `read` would refuse.
zandrel_vocrest_math::Result<SampleFormat> sample_format_of(const std::filesystem::path& path);

}  // namespace zandrel_vocrest_model::wav_reader
