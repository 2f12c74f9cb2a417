// The sessions of the command-line tool and its single-command action: a session lives for one
// invocation, is made at 48000 Hz with the settings layers of the command line and the
// environment, optionally filled from a project file, and saved back by the actions' own rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zandrel_vocrest_cli/cli.h"
#include "zandrel_vocrest_commands/session.h"

namespace zandrel_vocrest {

using zandrel_vocrest_commands::Session;
using SessionResult = zandrel_vocrest_math::Result<Session>;

/// A new session at 48000 Hz: beats deferred on import unless `ZANDREL_VOCREST_BEATS_IN_IMPORT`
/// is exactly "1"; each settings file read and pushed in order. Fails with the reader's error,
/// or the session's error naming the file for a layer it refuses (causes kept).
SessionResult new_session();

/// `new_session`, then `file.open` of `project` when anything exists at that path; the project
/// path is set either way (a missing file becomes a new project there).
SessionResult open_session(const std::optional<std::string>& project);

/// Runs one command locally: arguments from `--args` and the remaining options, the session
/// from `--project`; saves when there is a project path and `--save` was given or the command
/// is undoable; prints the result.
Outcome run_command(Console console, std::string_view name, Opts opts);

/// Removes the option: nothing when absent, the text of a string, else its compact JSON.
std::optional<std::string> take_str(Opts& opts, std::string_view name);

/// Writes `value` as pretty JSON (two-space indent) and "\n" to the console's `out`.
void print(Console console, const Value& value);

/// Forms a command's arguments from `--args` (absent: {}) and the options left in `opts`
/// (members of an object argument; dropped otherwise); `json` is taken out and ignored.
zandrel_vocrest_math::Result<Value> command_arguments(Opts& opts);

/// Runs a command on the session; its `CmdError` text as the error's message, its causes kept.
zandrel_vocrest_math::Result<Value> run_on(Session& session, std::string_view name, Value args);

}  // namespace zandrel_vocrest
