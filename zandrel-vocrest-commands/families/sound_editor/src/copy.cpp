// sound_editor.copy: one source's Sound Editor settings onto the session's clipboard value.
#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

CmdResult<Value> copy(Session& session, One args) {
    const auto* source = session.document.source(args.source);
    if (source == nullptr) return invalid_args("no source");
    session.last_copied = Value::object({{"sound_editor", serialize(source->sound)}});
    return Value::object({{"copied", args.source}});
}

}  // namespace

CommandSpec row_copy() {
    return command<One>(
        {.name = "sound_editor.copy", .doc = "Copy the Sound Editor settings of a source.", .body = copy});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
