// options.set_monitor: Monitor When Editing Blobs.
#include "common/on_off.h"

namespace zandrel_vocrest_commands::cmd_options {

namespace {

// The value is a preference kept within the document, and nothing else is changed. The reply uses
// the short key `monitor`, not the name of the preference.
CmdResult<Value> monitor(Session& session, OnOff args) {
    session.document.prefs.monitor_when_editing = args.on;
    return Value::object({{"monitor", args.on}});
}

}  // namespace

CommandSpec row_set_monitor() {
    return command<OnOff>({.name = "options.set_monitor",
                           .doc = "Monitor When Editing Blobs on or off.",
                           .body = monitor, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_options
