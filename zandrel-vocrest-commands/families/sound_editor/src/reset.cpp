// sound_editor.reset: the default Sound Editor settings on sources.
#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

CmdResult<Value> reset(Session& session, Sources args) {
    // The default record is current (version 2) whatever the old one held.
    return edit_sources(session.document, args.sources, [](SoundEditorSettings& target) -> CmdResult<void> {
        target = SoundEditorSettings{};
        return {};
    });
}

}  // namespace

CommandSpec row_reset() {
    return command<Sources>({.name = "sound_editor.reset",
                             .doc = "Reset the Sound Editor of sources.",
                             .body = reset,
                             .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
