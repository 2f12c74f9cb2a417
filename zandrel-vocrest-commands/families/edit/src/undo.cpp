// edit.undo: the last command undone.
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_edit {

namespace {

// The session steps back once in its history and returns the label of the command it took back,
// sent under "undone". An error from the session becomes the reply instead.
CmdResult<Value> undo(Session& session, NoArgs) {
    auto label = session.undo();
    if (!label) return cmd_fail(std::move(label).error());
    return Value::object({{"undone", *label}});
}

}  // namespace

CommandSpec row_undo() {
    return command<NoArgs>({.name = "edit.undo",
                            .doc = "Undo the last command.",
                            .body = undo, .tempo = TempoEffect::keeps_origin,
                            .changes = Changes::document});
}

}  // namespace zandrel_vocrest_commands::cmd_edit
