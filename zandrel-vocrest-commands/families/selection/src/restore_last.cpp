// selection.restore_last: the last selection back.
#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

CmdResult<Value> restore_last(Session& session, NoArgs) {
    // `replace` turns the current selection into the last one, so running the command twice swaps
    // back. It gets a copy because it also writes `last_selection`.
    return replace(session.document, Ids(session.document.last_selection));
}

}  // namespace

CommandSpec row_restore_last() {
    return command<NoArgs>({.name = "selection.restore_last",
                            .doc = "Restore Last Selection.",
                            .body = restore_last});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
