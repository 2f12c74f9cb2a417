// sound_editor.clear (Clear Spectrum): every bar of one area, or of all four, back to 0 dB.
#include <string>
#include <tuple>

#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

// Which bars to clear. Absent `sources` means every source of the document, while a present but
// empty list means none.
struct Clear {
    std::optional<std::vector<std::uint32_t>> sources;
    std::optional<std::string> area;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_sound

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_sound::Clear> {
    using T = zandrel_vocrest_commands::cmd_sound::Clear;
    static constexpr std::string_view name = "Clear";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("sources", &T::sources),
        field("area", &T::area)
            .describe("\"harmonics\", \"lo\", \"hi\" or \"eq\"; absent or \"all\" clears every area."));
};

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

// Each name must also stand in the table behind `area_len`, because the loop in `clear`
// dereferences that result unchecked. The order here is the order of "areas" in the answer.
constexpr std::string_view every_area[] = {"harmonics", "lo", "hi", "eq"};

CmdResult<Value> clear(Session& session, Clear args) {
    std::vector<std::string_view> chosen;
    if (!args.area || *args.area == "all") {
        chosen.assign(std::begin(every_area), std::end(every_area));
    } else {
        // Called only to check the name; the length itself is not used. Checking now refuses an
        // unknown area before any source is edited.
        auto bars = area_len(*args.area);
        if (!bars) return cmd_fail(std::move(bars).error());
        // A view into `args`, which outlives every use of `chosen`.
        chosen.push_back(*args.area);
    }
    auto result = edit_sources(session.document, args.sources, [&](SoundEditorSettings& settings) -> CmdResult<void> {
        // The "<" bar is cleared with the bars.
        for (std::string_view area : chosen) {
            // Index 0 is the "<" bar and the list runs from 1, so the inclusive end is the bar
            // count itself. The harmonics, lo and hi areas share one "<" bar: clearing any one of
            // them resets it for all three.
            auto cleared = set_indices(settings, area, 0, *area_len(area), [](std::uint64_t) { return 0.0f; });
            if (!cleared) return cleared;
        }
        return {};
    });
    if (!result) return result;
    zandrel_vocrest_json::Array names;
    // Adds the cleared areas to the object that already lists the edited sources.
    for (std::string_view area : chosen) names.push_back(Value(area));
    (*result)["areas"] = Value(std::move(names));
    return result;
}

}  // namespace

CommandSpec row_clear() {
    return command<Clear>({.name = "sound_editor.clear",
                           .doc = "Clear Spectrum: set the bars of one area, or of every area, back to neutral (0 dB).",
                           .body = clear,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
