// chords.remove_change: the chord starting at a change goes; the chord before takes its span.
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

// `harmony_tracks::remove_change` does the edit on the document's own vector. The beat need not be
// exact: 3.3 finds a change at 3.0. A beat where no chord starts, such as the end of the last one,
// is an error.
CmdResult<Value> remove_change(Session& session, harmony_tracks::AtBeat args) {
    auto& chords = session.document.chords;
    if (auto removed = harmony_tracks::remove_change(chords, args.beat); !removed)
        return cmd_fail(std::move(removed).error());
    // Counted after the removal, so two chords with one change removed report 1.
    return Value::object({{"chords", static_cast<std::uint64_t>(chords.size())}});
}

}  // namespace

CommandSpec row_remove_change() {
    return command<harmony_tracks::AtBeat>(
        {.name = "chords.remove_change",
         .doc = "Remove the chord change at a beat: the chord that starts there is removed and the chord before it is "
                "extended over it.",
         .body = remove_change,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_chords
