// The command table: every named command of the system, built once per process from the
// families in a fixed order and sorted by name; `execute`, the one entry through which every
// front end runs a command (undo snapshot, handler, roll-back on failure, tempo origin, log);
// `execute_batch`; and the JSON and Markdown descriptions of the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::registry {

/// The table, sorted by name bytes. Built on first use under a run-once guard; read without
/// locking afterwards, from any thread.
const std::vector<CommandSpec>& registry();

/// The entry with exactly this name, or nullptr.
const CommandSpec* find(std::string_view name);

/// What a successful run of the named command may have changed (its entry's `changes`);
/// `Changes::nothing` for a name the table does not hold.
Changes changes_of(std::string_view name);

/// True when a successful run of the named command may have changed what is rendered: the
/// document was edited (an undoable entry, `edit.undo`, `edit.redo`) or replaced (`file.open`,
/// `file.new`, `file.revert`, `file.replace_audio`). Such a run raises a front end's revision
/// and tells a plug-in's host of an edit. False for a name the table does not hold.
bool needs_render(std::string_view name);

/// True when a successful run of the named command may have changed anything a front end
/// shows (the document, the history, the file, the options): everything but
/// `Changes::nothing`. False for a name the table does not hold.
bool needs_redraw(std::string_view name);

/// What a front end with a window does with the named command itself (its entry's
/// `front_end`); `FrontEnd::none` for a name the table does not hold.
FrontEnd front_end(std::string_view name);

/// Runs one command on the session (the caller holds it for the whole call). An undoable
/// command snapshots the document first. A failing command, and one that throws (out of memory
/// included), leaves the document, the undo and redo histories and the modified flag as they
/// were and returns its error; no exception leaves `execute`. On success the tempo origin is
/// settled by the command's name, a command that wrote the project tempo map or the time
/// signatures (other than one that settles the origin itself) clears the host-context tempo or
/// meter flag, and the name is logged.
CmdResult<Value> execute(Session& session, std::string_view name, Value args);

/// Reads `args` into the named command's argument record without running it: nothing when
/// they fit, else the error `execute` would give for them ("unknown command {name}", or
/// "invalid arguments: {name}: {message}"). An entry without a record takes any arguments.
CmdResult<void> check_args(std::string_view name, const Value& args);

/// The output check (output_paths.h `check_marked_output`) of every member of `args` that the
/// entry's record marks as naming a file it writes; `run` passes it before the body runs.
CmdResult<void> check_outputs(const Session& session, const CommandSpec& spec, const Value& args);

/// `execute` for a given entry: the same snapshot, roll-back, tempo-origin and log rules.
/// The outputs are checked first (`check_outputs`).
CmdResult<Value> run(Session& session, const CommandSpec& spec, Value args);

/// Runs {"command": name, "args": value} items in order; the first failure ends the batch
/// (the items before it stay applied).
CmdResult<std::vector<Value>> execute_batch(Session& session, std::span<const Value> items);

/// What a front end shows or follows up from any command's answer, read in one place: the
/// non-empty "warning" text, the files it wrote ("out", or the texts of "written" in order),
/// and the source it names ("source", a whole number within 32 bits).
struct Answer {
    std::optional<std::string> warning;
    std::vector<std::string> written;
    std::optional<std::uint32_t> source;
};

/// The `Answer` of a command's result; empty members for members it lacks or holds in another
/// shape, and for a result that is not an object.
Answer answer_of(const Value& result);

/// One object per entry in table order: {"doc", "name", "schema", "undoable"}.
Value describe_all();

/// The Markdown command reference.
std::string markdown_reference();

}  // namespace zandrel_vocrest_commands::registry
