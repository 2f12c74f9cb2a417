// note.set_sibilant_balance: the Sibilant Balance of notes.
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

// Hands the shared amount helper the sibilant_balance_pct member and nothing_else, so no manual
// mark is set along with the value. A plain value outside -100 to 100 is refused, while a relative
// one is added first and the sum held to that range: -30 plus 150 ends at 100.
CmdResult<Value> set_sibilant_balance(Session& session, Amount<BalanceBounds> args) {
    return amount(session, args, &zandrel_vocrest_model::NoteEdits::sibilant_balance_pct, nothing_else);
}

}  // namespace

CommandSpec row_set_sibilant_balance() {
    return command<Amount<BalanceBounds>>({.name = "note.set_sibilant_balance",
                            .doc = "Set Sibilant Balance in percent (-100 to 100; Melodic and Percussive Pitched).",
                            .body = set_sibilant_balance, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
