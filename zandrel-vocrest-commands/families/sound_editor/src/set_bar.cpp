// sound_editor.set_bar: one harmonic bar or EQ band of sources, in dB.
#include <string>
#include <tuple>

#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

// With `sources` left out the bar is written on every source of the document; an id given twice is
// just written twice with the same value.
struct Bar {
    std::optional<std::vector<std::uint32_t>> sources;
    std::string area;
    std::uint64_t index = 0;
    float db = 0.0f;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_sound

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_sound::Bar> {
    using T = zandrel_vocrest_commands::cmd_sound::Bar;
    static constexpr std::string_view name = "Bar";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = join_fields(zandrel_vocrest_commands::cmd_sound::bar_fields<T>(),
        field("index", &T::index)
            .usize()
            .required()
            .describe("1 based bar or band index; 0 is the \"<\" bar or band (below the fundamental)."),
        field("db", &T::db).range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db).required());
};

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

// The index is not compared with `area_len` here; `set_index` tests it against the list each
// source stores. Index 5 writes element 4, and index 0 goes to the separate "<" field. Because
// lists may differ in length, a later source can refuse an index that earlier ones accepted, and
// the whole call then fails.
CmdResult<Value> set_bar(Session& session, Bar args) {
    return edit_sources(session.document, args.sources, [&](SoundEditorSettings& settings) {
        return set_index(settings, args.area, args.index, args.db);
    });
}

}  // namespace

CommandSpec row_set_bar() {
    return command<Bar>({.name = "sound_editor.set_bar",
                         .doc = "Set one harmonic bar (1 based) or EQ band in dB.",
                         .body = set_bar,
                         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
