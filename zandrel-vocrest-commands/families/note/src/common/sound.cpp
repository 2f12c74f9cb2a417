/*
 * Gives the chosen notes one transition shape, or clears it, in whichever transition field the
 * caller points at, and holds the do-nothing callback for `amount`.
 */
#include "common/sound.h"

namespace zandrel_vocrest_commands::cmd_note {

using zandrel_vocrest_model::Note;

void nothing_else(Note&) {}

CmdResult<Value> transition(Session& session, const Steepness& args,
                            std::optional<zandrel_vocrest_model::TransitionShape> zandrel_vocrest_model::NoteEdits::*member) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    const auto shape = frame::transition_shape(args.steepness_pct);
    // An empty shape is assigned too, which is how a steepness of 0 clears an earlier edit.
    return frame::each_note(session, *ids, [&](Note& note) { note.edits.*member = shape; });
}

}  // namespace zandrel_vocrest_commands::cmd_note
