// selection.set: the notes a selector names become the selection.
#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

CmdResult<Value> set(Session& session, Sel args) { return resolved(session, args.select); }

}  // namespace

CommandSpec row_set() {
    return command<Sel>({.name = "selection.set",
                         .doc = "Select the notes named by a selector, replacing the selection.",
                         .body = set});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
