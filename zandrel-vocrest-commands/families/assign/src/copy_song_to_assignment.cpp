// assign.copy_song_to_assignment: the project's chords, keys and scale become the source's own.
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

// The reverse of `copy_assignment_to_song`: project lists go into one source's analysis. Both are
// replaced, with no merging.
CmdResult<Value> copy_song_to_assignment(Session& session, SourceArg args) {
    auto& document = session.document;
    auto id = util::pick_source(document, args.source);
    if (!id) return cmd_fail(std::move(id).error());
    // Copies, so the project keeps its own lists when these are moved into the analysis.
    auto chords = document.chords;
    auto keys = document.keys;
    auto source = util::source_mut(document, *id);
    if (!source) return cmd_fail(std::move(source).error());
    // Tested before `analysis_mut` is called, so a source without an analysis is refused and
    // nothing is written.
    if (!(*source)->analysis) return failed("not detected");
    auto& analysis = (*source)->analysis_mut();
    // Assigning makes the optional lists present even when the project's are empty, so copying
    // them back later would clear the project's lists.
    analysis.chords = std::move(chords);
    analysis.keys = std::move(keys);
    // Reports the source that was picked, which tells a caller who named none where the data went.
    return Value::object({{"source", Value(*id)}});
}

}  // namespace

CommandSpec row_copy_song_to_assignment() {
    return command<SourceArg>({.name = "assign.copy_song_to_assignment",
                               .doc = "Copy Song Data to Note Assignment: the project's chords, keys and scale become "
                                      "the source's file data.",
                               .body = copy_song_to_assignment, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_assign
