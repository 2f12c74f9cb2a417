// scale.stretch_reset: Reset Stretching, no curve and no stretch per octave.
#include "common/curve.h"
#include "zandrel_vocrest_commands/scale_edit.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> stretch_reset(Session& session, NoArgs) {
    if (auto unlocked = scale_edit::ensure_unlocked(session.document); !unlocked)
        return cmd_fail(std::move(unlocked).error());
    // Copied before the two writes below, because reflect_notes needs the stretch that is about to
    // be removed.
    const zandrel_vocrest_model::Scale old_scale = session.document.scale;
    session.document.scale.stretch_curve.clear();
    session.document.scale.stretch_cents_per_octave = 0.0;
    // Both kinds of stretch are gone by now, so the notes are moved once, from the old scale
    // straight to the unstretched one.
    scale_edit::reflect_notes(session, old_scale);
    // The count is a constant because the curve has just been cleared.
    return Value::object({{"handles", std::uint64_t{0}}});
}

}  // namespace

CommandSpec row_stretch_reset() {
    return command<NoArgs>({.name = "scale.stretch_reset",
                            .doc = "Reset Stretching: remove the Stretch Tuning curve and the stretch per octave.",
                            .body = stretch_reset,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
