// view.get: the note editor's view state.
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_view {

namespace json = zandrel_vocrest_json;

namespace {

// Answers the session's whole view state as one JSON value and changes nothing. The row ties this
// body, which takes no arguments, to its command name.
CmdResult<Value> get(Session& session, NoArgs) { return json::to_value(session.view); }

}  // namespace

CommandSpec row_get() {
    return command<NoArgs>({.name = "view.get",
                            .doc = "Read the view state.",
                            .body = get});
}

}  // namespace zandrel_vocrest_commands::cmd_view
