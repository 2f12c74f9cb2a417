// note.merge: adjacent selected notes merged into one.
#include <algorithm>

#include "common/frame.h"
#include "zandrel_vocrest_commands/split.h"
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

// Checks the number of ids here and leaves the joining to `split::merge_notes`, whose error is
// handed back unchanged.
CmdResult<Value> merge(Session& session, Select args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    // This also covers an empty selection, so `front()` below has an id to read.
    if (ids->size() < 2) return invalid_args("select at least two adjacent notes");
    // The first id decides the source, and the whole id list is then merged against that one
    // source.
    auto owner = util::source_of(session.document, ids->front());
    if (!owner) return cmd_fail(std::move(owner).error());
    auto source = util::source_mut(session.document, *owner);
    if (!source) return cmd_fail(std::move(source).error());
    auto merged = split::merge_notes(**source, *ids);
    if (!merged) return cmd_fail(std::move(merged).error());
    // Answers with a single value under "merged", unlike the commands that return a "changed"
    // list.
    return Value::object({{"merged", Value(*merged)}});
}

}  // namespace

CommandSpec row_merge() {
    return command<Select>({.name = "note.merge",
                            .doc = "Merge adjacent selected notes into one.",
                            .body = merge, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
