// scale.set_pitch_naming: how note centres are named and corrected.
#include "common/scale_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// The field has the enum's type, unlike the text mode of scale.set_snap, so a word that names no
// enumerator fails while the arguments are read and the handler needs no check of its own.
struct SetPitchNaming {
    zandrel_vocrest_model::PitchNaming naming = zandrel_vocrest_model::PitchNaming::floor;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::SetPitchNaming> {
    using T = zandrel_vocrest_commands::cmd_scale::SetPitchNaming;
    static constexpr std::string_view name = "SetPitchNaming";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Because the field is required, the default of floor in the struct is only an initial value
    // and is not what a call without arguments would set.
    static constexpr auto fields =
        field_list(field("naming", &T::naming).required().describe("`floor`, `nearest` or `offset`."));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> set_pitch_naming(Session& session, SetPitchNaming args) {
    session.document.prefs.pitch_naming = args.naming;
    const auto& names = zandrel_vocrest_json::Enum<zandrel_vocrest_model::PitchNaming>::names;
    // The enum value is used as an index into the table of its JSON names. This holds only while
    // the enumerators count up from zero without gaps and the table lists the names in the same
    // order; otherwise the reply would name another mode than the one stored.
    return Value::object({{"naming", std::string_view(names[static_cast<std::size_t>(args.naming)])}});
}

}  // namespace

CommandSpec row_set_pitch_naming() {
    return command<SetPitchNaming>(
        {.name = "scale.set_pitch_naming",
         .doc = "Set how note centres are named and corrected: `floor` (a centre 28 cents under a semitone still "
                "takes it), `nearest`, or `offset` (the nearest semitone after the tuning offset of the note's "
                "source is removed).",
         .body = set_pitch_naming,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
