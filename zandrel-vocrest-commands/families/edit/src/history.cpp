// edit.history: the labels of the undo history, oldest first.
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_edit {

namespace {

// Copies the labels out in stack order and leaves the stack unchanged. An empty history gives an
// empty array, not a failure, so callers need no special case for a new session.
CmdResult<Value> history(Session& session, NoArgs) {
    zandrel_vocrest_json::Array names;
    for (const auto& entry : session.undo_stack) names.push_back(Value(entry.label));
    return Value(std::move(names));
}

}  // namespace

CommandSpec row_history() {
    return command<NoArgs>({.name = "edit.history",
                            .doc = "List the undo history.",
                            .body = history,
                            .changes = Changes::session});
}

}  // namespace zandrel_vocrest_commands::cmd_edit
