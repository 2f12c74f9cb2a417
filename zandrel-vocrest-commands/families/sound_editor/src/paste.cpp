// sound_editor.paste: the Sound Editor settings on the session's clipboard value onto sources.
#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

CmdResult<Value> paste(Session& session, Sources args) {
    const Value* copied = session.last_copied ? session.last_copied->find("sound_editor") : nullptr;
    if (copied == nullptr) return failed("no Sound Editor settings copied");
    auto settings = deserialize(*copied);
    if (!settings) return cmd_fail(std::move(settings).error());
    const auto ids = chosen_sources(session.document, args.sources);
    for (std::uint32_t id : ids) {
        auto target = settings_of(session.document, id);
        if (!target) return cmd_fail(std::move(target).error());
        **target = *settings;
    }
    return sources_result(ids);
}

}  // namespace

CommandSpec row_paste() {
    return command<Sources>({.name = "sound_editor.paste",
                             .doc = "Paste copied Sound Editor settings onto sources.",
                             .body = paste,
                             .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
