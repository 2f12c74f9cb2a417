// assign.copy_assignment_to_song: the source's own chords and keys become the project's.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/assign_common.h"
#include "zandrel_vocrest_analysis/centre.h"
#include "zandrel_vocrest_analysis/drift.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_analysis/track.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/split.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_assign {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Source;

namespace {

// Overwrites the project's chords and keys from one source's analysis. The source is only read,
// and the refusals come before the first assignment.
CmdResult<Value> copy_assignment_to_song(Session& session, SourceArg args) {
    auto& document = session.document;
    auto id = util::pick_source(document, args.source);
    if (!id) return cmd_fail(std::move(id).error());
    const Source* source = document.source(*id);
    // One message covers both an id without a source and a source that has no analysis yet.
    if (source == nullptr || !source->analysis) return failed("not detected");
    const auto analysis = source->analysis;   // keeps the record alive while the lists are copied
    // The lists are optional and independent: with chords present and keys absent, the project
    // gets new chords and keeps its keys. A present but empty list empties the project's.
    if (analysis->chords) document.chords = *analysis->chords;
    if (analysis->keys) document.keys = *analysis->keys;
    // Counts what the project now holds, not what was copied.
    return Value::object({{"chords", Value(static_cast<std::uint64_t>(document.chords.size()))},
                          {"keys", Value(static_cast<std::uint64_t>(document.keys.size()))}});
}

}  // namespace

// Snapshot undo covers both lists, since the body keeps no record of the ones it replaces.
CommandSpec row_copy_assignment_to_song() {
    return command<SourceArg>({.name = "assign.copy_assignment_to_song",
                               .doc = "Copy Note Assignment Data to Song: the source's file chords and keys become "
                                      "the project's.",
                               .body = copy_assignment_to_song, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_assign
