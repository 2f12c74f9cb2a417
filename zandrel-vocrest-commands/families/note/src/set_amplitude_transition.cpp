// note.set_amplitude_transition: the steepness of the amplitude transition into each note.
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

// Hands the shared transition helper a pointer to the amplitude_transition member, so resolving
// the selection and writing the notes happen there and this body only picks the field. A steepness
// of 0 leaves the field without a value, while 100 stores a shape of 100. The row ties the body to
// its command name, with a snapshot for undo.
CmdResult<Value> set_amplitude_transition(Session& session, Steepness args) {
    return transition(session, args, &zandrel_vocrest_model::NoteEdits::amplitude_transition);
}

}  // namespace

CommandSpec row_set_amplitude_transition() {
    return command<Steepness>({.name = "note.set_amplitude_transition",
                               .doc = "Set the steepness of the amplitude transition into each note.",
                               .body = set_amplitude_transition, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
