// note.delete: notes muted and removed from the editor.
#include <algorithm>
#include <unordered_set>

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

// Uses `resolve` rather than `resolve_some`, so an empty selection succeeds with an empty list of
// changes.
CmdResult<Value> delete_notes(Session& session, Select args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    auto& document = session.document;
    // A set keeps the test cheap, as every note of every source is checked against it.
    const std::unordered_set<std::uint64_t> gone(ids->begin(), ids->end());
    for (auto& source : document.sources) {
        for (std::size_t k = 0; k < source.notes.size(); ++k) {
            // Notes that stay are skipped before `mut` is called, so write access is asked for
            // only where a note changes.
            if (!gone.contains(source.notes[k].id)) continue;
            // Silent notes keep their place in time; their audio is muted.
            Note& note = source.notes.mut(k);
            note.edits.muted = true;
            note.kind = NoteKind::silent;
            ++note.revision;
        }
    }
    // The notes remain in their lists, so their ids have to be taken out of the selection here, or
    // it would go on naming deleted notes.
    std::erase_if(document.selection, [&](std::uint64_t id) { return gone.contains(id); });
    // Reports the ids as resolved, whether or not a note was found for each.
    return util::changed(*ids);
}

}  // namespace

CommandSpec row_delete() {
    return command<Select>({.name = "note.delete",
                            .doc = "Delete notes: their audio is muted and they are removed from the editor.",
                            .body = delete_notes, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
