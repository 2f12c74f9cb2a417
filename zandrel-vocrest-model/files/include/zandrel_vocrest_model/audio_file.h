// Audio files to and from buffers: the loader (WAV reader, then the probing decoder) and the
// WAV and AIFF writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/audio_error.h"
#include "zandrel_vocrest_model/audio_sample_format.h"

namespace zandrel_vocrest_model::audio_file {

/// What a load that succeeded has to say about the file: set when the audio read is shorter
/// than the file's own header claims (a file cut short, or one that shrank while it was read).
struct LoadNotice {
    std::optional<std::string> short_read;   // "{path}: the file ends before its header says: read {n} frames"
};

/// Refuses, with `AudioError::length`, a WAV file (by its name) whose header gives more than
/// `max_take_seconds` of audio that the file holds, from its header alone. Every other file,
/// and a WAV file that cannot be opened or whose header the reader cannot parse, passes here:
/// `load` holds it to the same length as it is decoded.
zandrel_vocrest_math::Result<void, AudioError> check_length(const std::filesystem::path& path);

/// Loads an audio file: WAV through the WAV reader (falling back to the decoder when it
/// refuses the file), everything else through the probing decoder. No resampling, no
/// channel remapping, no trimming. A WAV file whose data ends before its header says is
/// still read as far as it goes, and `notice` (when given) says so. Audio longer than
/// `max_take_seconds` is refused with `AudioError::length`, before it is decoded where the
/// file declares its length. `progress`, when given, is told the share of the file's bytes
/// read so far; when it answers stop, the load ends with `AudioError::io` "cancelled".
zandrel_vocrest_math::Result<AudioBuffer, AudioError> load(const std::filesystem::path& path,
                                                           LoadNotice* notice = nullptr,
                                                           zandrel_vocrest_math::ProgressFn* progress = nullptr);

/// The WAV path of `load`: integer PCM up to 32 bits or 32-bit float. Errors are always `wav`.
zandrel_vocrest_math::Result<AudioBuffer, AudioError> load_wav(const std::filesystem::path& path);

/// Writes a RIFF WAVE file (plain header for 8/16-bit mono or stereo, extensible otherwise).
/// The file is written beside the target and renamed into place, so a failed write leaves
/// any earlier file untouched. Errors are always `wav`.
zandrel_vocrest_math::Result<void, AudioError> save_wav(const AudioBuffer& buffer, const std::filesystem::path& path,
                                                        SampleFormat format);

/// The two containers the writers make.
enum class AudioContainer : std::uint8_t { wav, aiff };

/// The refusal `AudioFileWriter::open` gives a file that cannot hold `frames` frames of
/// `channels` channels in `format` ("audio too long for a wav file"), found from the figures
/// alone: for a writer that renders what it writes, before anything is rendered or allocated.
zandrel_vocrest_math::Result<void, AudioError> check_fits(AudioContainer container, std::size_t channels,
                                                          std::uint32_t sample_rate, std::uint64_t frames,
                                                          SampleFormat format);

/// A WAV or AIFF file written a window of frames at a time, as `save_wav` and `save_aiff` write
/// a whole buffer (they go through it): `open` writes the header for the frame count given,
/// `append` the frames in order, and `commit` renames the file into place once exactly that
/// many were appended. Dropping the writer before `commit` leaves any earlier file untouched.
/// Errors are `wav` for a WAV file and `io` for an AIFF file, as the whole-buffer writers'.
class AudioFileWriter {
public:
    AudioFileWriter();
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    zandrel_vocrest_math::Result<void, AudioError> open(const std::filesystem::path& path, AudioContainer container,
                                                        std::size_t channels, std::uint32_t sample_rate,
                                                        std::uint64_t frames, SampleFormat format);
    /// Appends every frame of `window`, whose channel count is the one opened.
    zandrel_vocrest_math::Result<void, AudioError> append(const AudioBuffer& window);
    zandrel_vocrest_math::Result<void, AudioError> commit();
    /// As `commit` once every frame was appended, keeping only the first `frames` of them (no
    /// more than were appended): the header is written anew for that count and the rest cut
    /// off, for a writer that learns where its file ends only at the end.
    zandrel_vocrest_math::Result<void, AudioError> commit_first(std::uint64_t frames);

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Writes an AIFF file (an AIFC file for float32), replacing the target the same safe way.
/// Errors are always `io`.
zandrel_vocrest_math::Result<void, AudioError> save_aiff(const AudioBuffer& buffer, const std::filesystem::path& path,
                                                         SampleFormat format);

}  // namespace zandrel_vocrest_model::audio_file
