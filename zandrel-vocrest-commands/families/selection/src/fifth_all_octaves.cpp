// selection.fifth_all_octaves: every note a fifth above a selected note's pitch class.
#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

CmdResult<Value> fifth(Session& session, NoArgs) { return by_pitch(session, PitchTest::fifth_class); }

}  // namespace

CommandSpec row_fifth_all_octaves() {
    return command<NoArgs>({.name = "selection.fifth_all_octaves",
                            .doc = "Select Fifth in All Octaves (the fifth above the selected notes' pitch class).",
                            .body = fifth});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
