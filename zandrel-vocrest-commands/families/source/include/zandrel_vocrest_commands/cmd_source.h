// The source family: import, detection, algorithms and parameters, traced shifts, analysis
// sidecars and relinking. The detection jobs and source audio helpers it builds on live in
// `detect_job.h` and `source_audio.h`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_model/audio_buffer.h"

namespace zandrel_vocrest_commands::cmd_source {

/// The family's entries: `source.import`, `source.detect`, `source.set_algorithm`,
/// `source.set_default_algorithm`, `source.set_traced_shift`, `source.set_params`,
/// `source.save_assignment`, `source.load_assignment`, `source.remove_assignment`, `source.relink`.
std::vector<CommandSpec> specs();

/// Writes the analysis sidecar of `source` as `source.save_assignment` does: to `path`, else
/// beside the source's audio, atomically and made durable; {"path": where}. It reads the source
/// alone, so a copy of the source may be written on another thread while the session goes on.
CmdResult<Value> write_sidecar(const zandrel_vocrest_model::Source& source, const std::optional<std::string>& path);

/// An audio file read for `source.import` without the session: decoded, converted to `rate`
/// and hashed, so that the import that places it only adds it.
struct ReadTake {
    std::string path;
    zandrel_vocrest_model::AudioBuffer audio;
    std::string sha256;
    std::optional<std::string> short_read;   // the warning of a file cut short
};

/// Reads `path` as `source.import` does (the length refused from the header first, the hash
/// made on a thread of its own while the file is decoded) and converts it to `rate` (none:
/// the file's own). `progress` is told the share of the reading done, decoding and hashing
/// each half of it, on the calling thread; when it answers stop, the read ends with the error
/// "cancelled" as soon as both have stopped. Other failures are the import's texts.
CmdResult<ReadTake> read_take(const std::filesystem::path& path, std::optional<std::uint32_t> rate,
                              zandrel_vocrest_math::ProgressFn& progress);

/// The `source.import` entry for a take read already: the same arguments, checks, result and
/// undo step, with the take's audio and hash in place of reading the file named by "path"
/// (which must be the take's path). The take is used once.
CommandSpec import_read(std::shared_ptr<ReadTake> take);

}  // namespace zandrel_vocrest_commands::cmd_source
