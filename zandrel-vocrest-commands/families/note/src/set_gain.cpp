// note.set_gain: the level of notes.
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

CmdResult<Value> set_gain(Session& session, Amount<GainBounds> args) {
    // A level set by hand keeps the Leveling macro away from the note afterwards.
    return amount(session, args, &zandrel_vocrest_model::NoteEdits::gain_db,
                  [](Note& note) { note.edits.gain_manual = true; });
}

}  // namespace

CommandSpec row_set_gain() {
    return command<Amount<GainBounds>>({.name = "note.set_gain",
                            .doc = "Set the level of notes in dB. `relative` adds.",
                            .body = set_gain, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
