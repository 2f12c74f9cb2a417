// sound_editor.set: a partial settings object laid over the Sound Editor settings of sources,
// replacing values or adding to them.
#include <tuple>

#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

struct Set {
    std::optional<std::vector<std::uint32_t>> sources;
    Value settings;
    bool additive = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_sound

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_sound::Set> {
    using T = zandrel_vocrest_commands::cmd_sound::Set;
    static constexpr std::string_view name = "Set";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("sources", &T::sources),
                                                   field("settings", &T::settings).required(),
                                                   field("additive", &T::additive));
};

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

CmdResult<Value> set(Session& session, Set args) {
    // Each source merges from its own current values, so additive amounts add to each.
    return edit_sources(session.document, args.sources, [&](SoundEditorSettings& target) -> CmdResult<void> {
        Value merged = serialize(target);
        auto patched = merge_value(merged, args.settings, args.additive, "");
        if (!patched) return patched;
        auto settings = deserialize(merged);
        if (!settings) return cmd_fail(std::move(settings).error());
        target = std::move(*settings);
        return {};
    });
}

}  // namespace

CommandSpec row_set() {
    return command<Set>({.name = "sound_editor.set",
                         .doc = "Set Sound Editor settings on sources (a partial settings object). `additive` adds to "
                                "the current values (several sources at once).",
                         .body = set,
                         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
