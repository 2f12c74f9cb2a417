// options.compare: the Compare switch.
#include "common/on_off.h"

namespace zandrel_vocrest_commands::cmd_options {

namespace {

// The switch sits on the document itself, not in its preferences. No note or source is touched, so
// switching it off brings the edits straight back.
CmdResult<Value> compare(Session& session, OnOff args) {
    session.document.compare = args.on;
    return Value::object({{"compare", args.on}});
}

}  // namespace

CommandSpec row_compare() {
    return command<OnOff>({.name = "options.compare",
                           .doc = "Compare switch: play every source unedited.",
                           .body = compare, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_options
