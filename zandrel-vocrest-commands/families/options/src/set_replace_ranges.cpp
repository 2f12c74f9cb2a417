// options.set_replace_ranges: Show Replace Ranges.
#include "common/on_off.h"

namespace zandrel_vocrest_commands::cmd_options {

namespace {

// Sets a display preference in the document and leaves sources and notes alone. The reply names
// the preference in full, unlike the command.
CmdResult<Value> replace_ranges(Session& session, OnOff args) {
    session.document.prefs.show_replace_ranges = args.on;
    return Value::object({{"show_replace_ranges", args.on}});
}

}  // namespace

CommandSpec row_set_replace_ranges() {
    return command<OnOff>({.name = "options.set_replace_ranges",
                           .doc = "Show Replace Ranges on or off (plug-ins).",
                           .body = replace_ranges, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_options
