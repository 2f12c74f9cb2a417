// scale.set_notes_reflect: Scale Ruler Notes Reflect Scale Changes.
#include "common/tuning_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// The mode stays plain text from the arguments through to the preference, so no enum conversion
// filters it on the way and the handler has to check the words itself.
struct Reflect {
    std::string mode;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Reflect> {
    using T = zandrel_vocrest_commands::cmd_scale::Reflect;
    static constexpr std::string_view name = "Reflect";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("mode", &T::mode).required());
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> set_notes_reflect(Session& session, Reflect args) {
    // The match is exact: "Tuning" or an empty string is refused, with the text quoted back,
    // before the preference is written. A new mode has to be added to this test and to the
    // command's doc text.
    if (args.mode != "none" && args.mode != "tuning" && args.mode != "tuning_and_mode")
        return invalid_args("bad mode " + args.mode);
    // Only the preference changes; this command moves no notes itself.
    session.document.prefs.notes_reflect = args.mode;
    return Value::object({{"mode", args.mode}});
}

}  // namespace

CommandSpec row_set_notes_reflect() {
    return command<Reflect>({.name = "scale.set_notes_reflect",
                             .doc = "Scale Ruler Notes Reflect Scale Changes: none, tuning, or tuning_and_mode.",
                             .body = set_notes_reflect,
                             .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
