// note.remove_time_handles: every time handle of notes removed.
#include "common/frame.h"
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

// Clears the time handles of the selected notes and raises the revision of each note it touches.
// Ids that find no note are passed over, though the full id list still goes to util::changed.
CmdResult<Value> remove_handles(Session& session, Select args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    // An empty selection is reported as a failure here, so the caller doesn't get a success that
    // changed nothing.
    if (ids->empty()) return failed("no notes selected");
    for (std::uint64_t id : *ids) {
        if (Note* note = session.document.find_note_mut(id)) {
            note->edits.time.handles.clear();
            // Raised for a note that had no handles too, since the loop doesn't look at them
            // before clearing.
            ++note->revision;
        }
    }
    return util::changed(*ids);
}

}  // namespace

CommandSpec row_remove_time_handles() {
    return command<cmd_note::Select>({.name = "note.remove_time_handles",
                                      .doc = "Remove every time handle from notes (Remove Time Handles).",
                                      .body = remove_handles, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
