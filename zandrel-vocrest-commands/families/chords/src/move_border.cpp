// chords.move_border: the start or end of a chord to a snapped beat; a linked neighbour's
// border moves with it.
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

CmdResult<Value> move_border(Session& session, harmony_tracks::Border args) {
    auto moved = harmony_tracks::move_border(session.document.chords, args);
    if (!moved) return cmd_fail(std::move(moved).error());
    return Value::object({{"beat", *moved}});
}

}  // namespace

CommandSpec row_move_border() {
    return command<harmony_tracks::Border>(
        {.name = "chords.move_border",
         .doc = "Move the start or end of a chord to a beat, snapped to quarter notes (`fine`: sixteenth notes). The "
                "border shared with the neighbouring chord moves with it.",
         .body = move_border,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_chords
