// scale.stretch_standard: Standard Stretching, the piano-like curve.
#include "common/curve.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> stretch_standard(Session& session, NoArgs) {
    // The curve comes from a default-built StretchConfig, the same source that scale.stretch_curve
    // takes its limits from. Both commands end in apply_curve, so a change there affects the two
    // alike.
    return apply_curve(session, StretchConfig{}.standard_curve);
}

}  // namespace

CommandSpec row_stretch_standard() {
    return command<NoArgs>({.name = "scale.stretch_standard",
                            .doc = "Standard Stretching: set the Stretch Tuning curve to a piano like curve, flat in "
                                   "the bass and sharp in the treble.",
                            .body = stretch_standard,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
