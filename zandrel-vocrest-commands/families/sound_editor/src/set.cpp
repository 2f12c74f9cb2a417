// sound_editor.set: a partial settings object laid over the Sound Editor settings of sources,
// replacing values or adding to them.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

/// A partial settings object as given: its keys and numbers are those of the settings record.
struct SettingsPatch {
    Value value;
};

struct Set {
    std::optional<std::vector<std::uint32_t>> sources;
    SettingsPatch settings;
    bool additive = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_sound

/// Read as any value (the body lays it over the settings key by key); described as the settings
/// record, whose members are all optional, with their ranges.
template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_commands::cmd_sound::SettingsPatch> {
    using P = zandrel_vocrest_commands::cmd_sound::SettingsPatch;
    static Result<void> from_value(const Value& v, P& out, const FieldFlags&) {
        out.value = v;
        return {};
    }
    static Result<void> from_text(TextReader& r, P& out, const FieldFlags&) {
        auto v = r.parse_value();
        if (!v) return zandrel_vocrest_math::fail(std::move(v).error());
        out.value = std::move(*v);
        return {};
    }
    static Value to_value(const P& patch, const FieldFlags&) { return patch.value; }
    static void write(TextWriter& w, const P& patch, const FieldFlags&) { w.value(patch.value); }
    static Value schema(SchemaBuilder& b, const FieldFlags& flags) {
        return Codec<zandrel_vocrest_model::SoundEditorSettings>::schema(b, flags);
    }
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_sound::Set> {
    using T = zandrel_vocrest_commands::cmd_sound::Set;
    static constexpr std::string_view name = "Set";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("sources", &T::sources),
                                                   field("settings", &T::settings).required(),
                                                   field("additive", &T::additive));
    /// Settings set (not added) read as the settings record and lie within its ranges; added
    /// amounts are summed and the sums held to them.
    static std::optional<std::string> check(const T& args) {
        if (args.additive || !args.settings.value.is_object()) return std::nullopt;
        auto read = from_value<zandrel_vocrest_model::SoundEditorSettings>(args.settings.value);
        if (!read) return "settings: " + read.error().message;
        return outside_held_range(*read, "settings");
    }
};

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

CmdResult<Value> set(Session& session, Set args) {
    // Each source merges from its own current values, so additive amounts add to each.
    return edit_sources(session.document, args.sources, [&](SoundEditorSettings& target) -> CmdResult<void> {
        Value merged = serialize(target);
        auto patched = merge_value(merged, args.settings.value, args.additive, "");
        if (!patched) return patched;
        auto settings = deserialize(merged);
        if (!settings) return cmd_fail(std::move(settings).error());
        // Sums stay within the ranges, as a relative change of a note does.
        std::vector<std::string> held;
        zandrel_vocrest_json::hold_ranges(*settings, "", held);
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
