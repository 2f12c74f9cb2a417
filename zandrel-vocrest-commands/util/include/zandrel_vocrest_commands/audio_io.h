// Audio files as the commands write them: WAV or AIFF by the path's extension, replaced
// atomically. (Reading at the document's rate is `cmd_source::load_audio`, source_audio.h.)
#pragma once

#include <cstdint>
#include <filesystem>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/audio_sample_format.h"

namespace zandrel_vocrest_commands::util {

/// True when the path's extension is "aif", "aiff" or "aifc" in any letter case.
bool is_aiff_path(const std::filesystem::path& path);

/// Refuses, as invalid arguments naming the extension and the ones written, a path whose
/// extension names a format the writer cannot write ("render --out r.mp3" must not put WAV
/// data under that name). A path without extension is written as WAV.
CmdResult<void> check_audio_path(const std::filesystem::path& path);

/// Writes `buffer` to `path`: an AIFF file (AIFC for float) when `is_aiff_path`, else a WAV
/// file; other extensions are refused first (`check_audio_path`). The file is replaced
/// atomically (temporary file and rename); a failed write leaves any earlier file as it was.
/// Fails with the free-text error holding the audio error's text.
CmdResult<void> write_audio(const zandrel_vocrest_model::AudioBuffer& buffer, const std::filesystem::path& path,
                            zandrel_vocrest_model::SampleFormat format);

}  // namespace zandrel_vocrest_commands::util
