// selection.clear: nothing selected.
#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

// Passing through replace keeps the cleared ids as the last selection. A second clear in a row
// overwrites them with an empty list.
CmdResult<Value> clear(Session& session, NoArgs) { return replace(session.document, {}); }

}  // namespace

CommandSpec row_clear() {
    return command<NoArgs>({.name = "selection.clear",
                            .doc = "Clear the selection.",
                            .body = clear});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
