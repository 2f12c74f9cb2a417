// note.set_pitch_transition: the steepness of the pitch transition into each note.
#include "common/sound.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Fade;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Separation;
using zandrel_vocrest_model::Source;
using zandrel_vocrest_model::TransitionShape;

namespace {

// Resolves the selection, turns the steepness into one shape and stores that shape in each
// resolved note. The shape depends on the argument alone, so it is built once before the loop. A
// steepness of 0 yields no shape and so clears the field, while -30 stores a shape of -30. Unlike
// the commands that change the pitch itself, this one leaves pitch_manual as it was.
CmdResult<Value> set_pitch_transition(Session& session, Steepness args) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    const auto shape = frame::transition_shape(args.steepness_pct);
    return frame::each_note(session, *ids, [&](Note& note) { note.edits.pitch_transition = shape; });
}

}  // namespace

CommandSpec row_set_pitch_transition() {
    return command<Steepness>({.name = "note.set_pitch_transition",
                               .doc = "Set the steepness (-100 to 100 percent) of the pitch transition into each note.",
                               .body = set_pitch_transition, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
