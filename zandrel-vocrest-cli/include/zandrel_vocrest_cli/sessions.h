// The sessions of the command-line tool and its single-command action: a session lives for one
// invocation, is made at 48000 Hz with the settings layers of the command line and the
// environment, optionally filled from a project file, and saved back by the actions' own rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_cli/cli.h"
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_math/file_lock.h"

namespace zandrel_vocrest {

using zandrel_vocrest_commands::Session;
using SessionResult = zandrel_vocrest_math::Result<Session>;

/// A new session at 48000 Hz: beats deferred on import unless `ZANDREL_VOCREST_BEATS_IN_IMPORT`
/// is exactly "1"; each settings file read and pushed in order. Fails with the reader's error,
/// or the session's error naming the file for a layer it refuses (causes kept).
SessionResult new_session();

/// What an action does with a `--project` path where nothing exists.
enum class ProjectUse {
    open_or_create,   // starts a new project there (a command that builds one)
    existing,         // fails with "{path}: no such project" (every other command)
};

/// The commands that may start a new project where `--project` names nothing: `file.new`,
/// `file.save` and `source.import` (and the actions `detect` and `batch`). Every other command
/// fails there with "{path}: no such project" and creates nothing.
bool creates_project(std::string_view name);

/// The lock a run that reads, changes and saves the project holds from its read to its write
/// (file_lock.h); a line on `err` says so when it waits for another program. None when nothing
/// is at the path.
zandrel_vocrest_math::file_lock::Lock lock_project(Console console, const std::string& project);

/// Whether a run of the command `name` only renders the project: `render` or `export.audio`,
/// when the run does not save it.
bool only_renders(std::string_view name, bool saves);

/// `new_session`, then `file.open` of `project` when anything exists at that path; the project
/// path is set either way (a missing file becomes a new project there, unless `use` asks for
/// an existing one). The opening's warning (values held to their ranges) goes to `warn_to`'s
/// `err` when given. A session that `renders_only` (and is never saved) opens the project
/// keeping of each analysis only what a render reads (`Session::renders_only`).
SessionResult open_session(const std::optional<std::string>& project, ProjectUse use = ProjectUse::open_or_create,
                           const Console* warn_to = nullptr, bool renders_only = false);

/// Runs one command locally: arguments from `--args` and the remaining options, the session
/// from `--project` (which must exist unless the command `creates_project`, and must be given
/// for "render" and the exports); saves, holding the project's lock, when there is a
/// project path and `--save` was given or the command is undoable; prints the result. An
/// option the command's arguments have no member for, and any word after the command's name,
/// fail the run before anything is opened.
Outcome run_command(Console console, std::string_view name, Opts opts);

/// Removes the option: nothing when absent, the text of a string, else its compact JSON.
std::optional<std::string> take_str(Opts& opts, std::string_view name);

/// Writes `value` as pretty JSON (two-space indent) and "\n" to the console's `out`; a write
/// or flush that fails fails the run.
Outcome print(Console console, const Value& value);

/// Writes `text` to the console's `out` and flushes it: a failed write of the result fails the
/// run, with the system's text when it gives one.
Outcome write_out(Console console, std::string_view text);

/// Fails naming what an action does not take: the `options` (converted names, shown as typed
/// "--name") and every word of `opts` after the first `words_taken`; succeeds when there is
/// neither. "{action}: unknown option --x, --y; unexpected word a". A single unknown option
/// close to one of the `known` options (converted names) is answered with that one:
/// "{action}: unknown option --outt, did you mean --out?".
Outcome refuse_unread(std::string_view action, const Opts& opts, std::size_t words_taken,
                      const std::vector<std::string>& options, const std::vector<std::string>& known = {});
/// ", did you mean {form}?" for the name among `names` nearest to `typed` (the rule of the
/// argument records' misspelt keys), or empty when none is near enough.
std::string did_you_mean(std::string_view typed, const std::vector<std::string>& names);
/// The option as it is typed: "--" and the converted name with its underscores as dashes.
std::string typed_option(std::string_view name);
/// The options a command takes on the command line: the members of its arguments, and the
/// tool's own `project`, `save` and `args`.
std::vector<std::string> command_options(const zandrel_vocrest_commands::CommandSpec& spec);

/// The options left in `opts`, every one of which an action that reads no more refuses.
std::vector<std::string> option_names(const Opts& opts);

/// Whether the command's arguments have a member of this name (true when its schema does not
/// list its members).
bool takes_member(const zandrel_vocrest_commands::CommandSpec& spec, std::string_view member);

/// Forms a command's arguments from `--args` (absent: {}) and the options left in `opts`
/// (members of an object argument; dropped otherwise); `json` is taken out and ignored.
zandrel_vocrest_math::Result<Value> command_arguments(Opts& opts);

/// Runs a command on the session; its `CmdError` text as the error's message, its causes kept.
zandrel_vocrest_math::Result<Value> run_on(Session& session, std::string_view name, Value args);

}  // namespace zandrel_vocrest
