// What the file commands share: opening a project into a new session, and finding a source's
// audio again, with the whole-file reads and copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/source_files.h"
#include "zandrel_vocrest_model/source.h"

namespace zandrel_vocrest_commands::cmd_file {

/// The common body of `file.open` and `file.revert`: a new session around the project at
/// `path`, which replaces `session` only when everything was read.
CmdResult<Value> open_path(Session& session, const std::string& path);

namespace files {

/// The folder of a project file: its parent folder, the empty path when it has none.
std::filesystem::path project_folder(const std::filesystem::path& project);

/// The folder relative stored paths of the session's document resolve against: the folder of
/// its project path, the working folder (the empty path) while it has none.
std::filesystem::path project_folder(const Session& session);

// Where a source's audio is looked for and found (source_files.h).
using util::candidates;
using util::find_audio;
using util::holds;

/// Fails as a read of `path` would (not a regular file, or one that cannot be opened), with
/// the operating system's text; reads nothing.
CmdResult<void> check_readable(const std::filesystem::path& path);

/// Copies `from` over `to` through a temporary file beside `to` and a rename, so `to` is never
/// left half-written; fails with the operating system's text.
CmdResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

/// Copies `from` to the new file `to`, which appears only whole: false, with nothing written,
/// when anything is at `to` already (a file, a folder or a symbolic link, which is never
/// followed); fails with the operating system's text.
CmdResult<bool> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace files
}  // namespace zandrel_vocrest_commands::cmd_file
