// selection.same_note: every note at the pitch of a selected note.
#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

CmdResult<Value> same_note(Session& session, NoArgs) { return by_pitch(session, PitchTest::same_note); }

}  // namespace

CommandSpec row_same_note() {
    return command<NoArgs>({.name = "selection.same_note",
                            .doc = "Select Same Note (same pitch as a selected note).",
                            .body = same_note});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
