// selection.all: every note selected.
#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

// Resolves the selector text "all", so the ids come in the resolver's order. The selection it
// replaces becomes the last selection.
CmdResult<Value> all(Session& session, NoArgs) { return resolved(session, "all"); }

}  // namespace

CommandSpec row_all() {
    return command<NoArgs>({.name = "selection.all",
                            .doc = "Select All.",
                            .body = all});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
