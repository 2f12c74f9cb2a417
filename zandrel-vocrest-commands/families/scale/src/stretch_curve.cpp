// scale.stretch_curve: the Stretch Tuning curve from handles, tidied to the limits.
#include <cmath>
#include <tuple>

#include "common/curve.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// The handles may come in any order. With handles at 6000 with 0 cents and at 7200 with 10 cents,
// a pitch of 6600 is stretched by 5 cents and one of 8400 by 10.
struct Curve {
    std::vector<StretchPoint> points;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Curve> {
    using T = zandrel_vocrest_commands::cmd_scale::Curve;
    static constexpr std::string_view name = "Curve";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("points", &T::points).required().describe(
        "The handles; they are sorted by pitch, clamped to the limits and merged when closer than the minimum gap."));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> stretch_curve(Session& session, Curve args) {
    // The check has to precede the tidying: NaN compares false with every number, so it has no
    // place in a sort by pitch and would slip through a clamp. One bad handle refuses the whole
    // list. An empty list passes and goes on to remove the curve.
    for (const StretchPoint& point : args.points)
        if (!std::isfinite(point.pitch_cents) || !std::isfinite(point.stretch_cents))
            return invalid_args("handles must be finite numbers");
    // The points are moved out here, so args.points must not be read after this call.
    return apply_curve(session, tidy_curve(std::move(args.points), StretchConfig{}));
}

}  // namespace

CommandSpec row_stretch_curve() {
    return command<Curve>({.name = "scale.stretch_curve",
                           .doc = "Set the Stretch Tuning curve from handles of pitch (cents above MIDI 0) and stretch "
                                  "(cents). Between two handles the stretch is linear and beyond the first and last it "
                                  "stays level. An empty list removes the curve.",
                           .body = stretch_curve,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
