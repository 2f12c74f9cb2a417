// scale.stretch: a constant stretch in cents per octave away from C4, replacing any curve.
#include "common/scale_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

struct Stretch {
    double cents_per_octave = 0.0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Stretch> {
    using T = zandrel_vocrest_commands::cmd_scale::Stretch;
    static constexpr std::string_view name = "Stretch";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The value is a rate and not a total: at 5 cents per octave, a pitch two octaves from C4 is
    // stretched by 10 cents.
    static constexpr auto fields = field_list(field("cents_per_octave", &T::cents_per_octave)
        .range(-100, 100)
        .required());
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> stretch(Session& session, Stretch args) {
    // The lock is tested before anything is copied or written, so a refused call leaves the scale
    // and the notes alone.
    if (auto unlocked = scale_edit::ensure_unlocked(session.document); !unlocked)
        return cmd_fail(std::move(unlocked).error());
    // This has to be a copy. A reference would show the new stretch by the time reflect_notes
    // needs the scale as it was.
    const Scale old_scale = session.document.scale;
    session.document.scale.stretch_cents_per_octave = args.cents_per_octave;
    // Clearing the curve leaves the constant as the only stretch the scale holds.
    session.document.scale.stretch_curve.clear();
    // Called after both writes, so that the notes are compared with the finished new scale and not
    // with one that still has its old curve.
    scale_edit::reflect_notes(session, old_scale);
    return Value::object({{"stretch", args.cents_per_octave}});
}

}  // namespace

CommandSpec row_stretch() {
    return command<Stretch>({.name = "scale.stretch",
                             .doc = "Set the stretch tuning in cents per octave away from C4. This replaces a "
                                    "Stretch Tuning curve.",
                             .body = stretch,
                             .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
