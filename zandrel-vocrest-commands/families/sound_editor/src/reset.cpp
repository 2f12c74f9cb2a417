// sound_editor.reset: the default Sound Editor settings on sources.
#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

CmdResult<Value> reset(Session& session, Sources args) {
    const auto ids = chosen_sources(session.document, args.sources);
    for (std::uint32_t id : ids) {
        auto target = settings_of(session.document, id);
        if (!target) return cmd_fail(std::move(target).error());
        **target = SoundEditorSettings{};
    }
    return sources_result(ids);
}

}  // namespace

CommandSpec row_reset() {
    return command<Sources>({.name = "sound_editor.reset",
                             .doc = "Reset the Sound Editor of sources.",
                             .body = reset,
                             .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
