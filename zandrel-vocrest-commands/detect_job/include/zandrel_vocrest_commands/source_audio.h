// The audio of sources: decoding a file at the document's rate, converting a buffer to it,
// and adding or replacing a source from a buffer a caller already holds (a host's audio).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/audio_buffer.h"

namespace zandrel_vocrest_commands::cmd_source {

/// `buffer` at `rate`: returned as it is when the rates agree, else every channel converted
/// with the Kaiser-windowed sinc converter at its default settings (a kernel of 64 samples of
/// the lower rate each side, Kaiser beta 10.8, flat to 0.91 of the lower Nyquist frequency and
/// stopping everything from 1.01 of it by 100 dB). Fails with "bad sample rate {n}" when either rate is outside the supported ones
/// (zandrel_vocrest_model/sample_rate.h), before anything is allocated.
CmdResult<zandrel_vocrest_model::AudioBuffer> convert_to_rate(zandrel_vocrest_model::AudioBuffer buffer,
                                                              std::uint32_t rate);

/// Decodes an audio file and converts it to `rate`. A decoding failure is the free text
/// "{path}: {audio error}", a file at an unsupported rate "{path}: bad sample rate {n}".
CmdResult<zandrel_vocrest_model::AudioBuffer> load_audio(const std::filesystem::path& path, std::uint32_t rate);

/// A source made from a buffer the caller holds.
struct BufferSource {
    std::string name;
    std::string path;
    zandrel_vocrest_model::AudioBuffer buffer;
    std::int64_t position = 0;                          // of its clip, project samples
    std::optional<zandrel_vocrest_model::Algorithm> algorithm;   // none: the automatic choice
};

/// Adds the source without detecting it: the document's first source sets the document's
/// rate (and its tempo map's), later ones are converted to it; the hash is that of the
/// samples; its clip goes on a new track named after it. Returns the new id. A buffer at an
/// unsupported rate is refused with "bad sample rate {n}" before anything changes.
CmdResult<std::uint32_t> add_buffer_source_undetected(Session& session, BufferSource source);
/// `add_buffer_source_undetected`, then its detection (beats with the notes). A detection
/// failure is returned; the source, its audio and clip stay.
CmdResult<std::uint32_t> add_buffer_source(Session& session, BufferSource source);
/// Puts new audio under an existing source (converted to the document's rate): its hash,
/// length and channels follow, notes and analysis stay. The invalid-arguments error
/// "no source {}" for an unknown id.
CmdResult<void> replace_source_audio(Session& session, std::uint32_t source, zandrel_vocrest_model::AudioBuffer buffer);

}  // namespace zandrel_vocrest_commands::cmd_source
