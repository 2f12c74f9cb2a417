// note.set_formant: the formant offset of notes.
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

// Hands the shared amount helper the formant_cents member and nothing_else, so no manual mark is
// set along with the value. A plain value outside -2400 to 2400 is refused, while a relative one
// is added and the sum held to that range: 2000 plus 1000 ends at 2400.
CmdResult<Value> set_formant(Session& session, Amount<FormantBounds> args) {
    return amount(session, args, &zandrel_vocrest_model::NoteEdits::formant_cents, nothing_else);
}

}  // namespace

CommandSpec row_set_formant() {
    return command<Amount<FormantBounds>>({.name = "note.set_formant",
                            .doc = "Set the formant offset of notes in cents. `relative` adds.",
                            .body = set_formant, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
