// edit.redo: the last undone command done again.
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_edit {

namespace {

// The session moves forward one step in its history and returns the label of the command done
// again, which the reply carries under "redone". When the session returns an error, that error
// becomes the reply.
CmdResult<Value> redo(Session& session, NoArgs) {
    auto label = session.redo();
    if (!label) return cmd_fail(std::move(label).error());
    return Value::object({{"redone", *label}});
}

}  // namespace

CommandSpec row_redo() {
    return command<NoArgs>({.name = "edit.redo",
                            .doc = "Redo the last undone command.",
                            .body = redo, .tempo = TempoEffect::keeps_origin,
                            .changes = Changes::document});
}

}  // namespace zandrel_vocrest_commands::cmd_edit
