// scale.set_snap: the pitch snap mode of the Pitch Tool and the Pitch Grid.
#include <array>

#include "common/scale_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

struct Snap {
    std::string mode;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Snap> {
    using T = zandrel_vocrest_commands::cmd_scale::Snap;
    static constexpr std::string_view name = "Snap";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("mode", &T::mode).required());
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> set_snap(Session& session, Snap args) {
    using zandrel_vocrest_model::PitchSnap;
    // This table is the only link between the words and the enum, and the order of its entries
    // does not matter. A new mode needs a row here, a larger array size and a mention in the
    // command's doc text.
    constexpr std::array<std::pair<std::string_view, PitchSnap>, 4> modes{
        {{"none", PitchSnap::none}, {"chromatic", PitchSnap::chromatic}, {"key", PitchSnap::key},
         {"chord", PitchSnap::chord}}};
    for (const auto& [text, mode] : modes) {
        // The comparison is exact, so "Key" matches no row and ends in the error below.
        if (args.mode != text) continue;
        session.document.prefs.pitch_snap = mode;
        // The argument is echoed as the reply; it equals the matched word of the table, so it
        // names the mode just stored.
        return Value::object({{"snap", args.mode}});
    }
    // Reached only when no row matched, with the preference still unwritten.
    return invalid_args("bad snap mode " + args.mode);
}

}  // namespace

CommandSpec row_set_snap() {
    return command<Snap>({.name = "scale.set_snap",
                          .doc = "Set the pitch snap mode: none, chromatic, key, chord.",
                          .body = set_snap,
                          .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
