// sound_editor.paste: the Sound Editor settings on the session's clipboard value onto sources.
#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

CmdResult<Value> paste(Session& session, Sources args) {
    // A clipboard value without this key is refused just like an empty clipboard.
    const Value* copied = session.last_copied ? session.last_copied->find("sound_editor") : nullptr;
    if (copied == nullptr) return failed("no Sound Editor settings copied");
    // Decoded once, before any source is visited, so settings that cannot be read fail the call
    // with every source unchanged. Each target is then assigned the whole record, and nothing of
    // its former settings is merged in.
    auto settings = deserialize(*copied);
    if (!settings) return cmd_fail(std::move(settings).error());
    return edit_sources(session.document, args.sources, [&](SoundEditorSettings& target) -> CmdResult<void> {
        target = *settings;
        return {};
    });
}

}  // namespace

CommandSpec row_paste() {
    return command<Sources>({.name = "sound_editor.paste",
                             .doc = "Paste copied Sound Editor settings onto sources.",
                             .body = paste,
                             .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
