// sound_editor.get: one source's Sound Editor settings as JSON.
#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

CmdResult<Value> get(Session& session, One args) {
    const auto* source = session.document.source(args.source);
    if (source == nullptr) return invalid_args("no source");
    return serialize(source->sound);
}

}  // namespace

CommandSpec row_get() {
    return command<One>({.name = "sound_editor.get", .doc = "Read the Sound Editor settings of a source.", .body = get});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
