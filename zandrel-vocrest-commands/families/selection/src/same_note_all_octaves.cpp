// selection.same_note_all_octaves: every note of a selected note's pitch class.
#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

CmdResult<Value> same_pc(Session& session, NoArgs) { return by_pitch(session, PitchTest::same_class); }

}  // namespace

CommandSpec row_same_note_all_octaves() {
    return command<NoArgs>({.name = "selection.same_note_all_octaves",
                            .doc = "Select Same Note in All Octaves.",
                            .body = same_pc});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
