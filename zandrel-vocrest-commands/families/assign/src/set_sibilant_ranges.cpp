// assign.set_sibilant_ranges: a note's sibilant ranges, or the detected ones again.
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

namespace {

// `ranges` has three meanings: absent gives the detected ranges back, an empty list says the note
// has no sibilants, and a filled list replaces what was there.
struct SibRanges {
    std::uint64_t note = 0;
    std::optional<std::vector<zandrel_vocrest_model::SampleSpan>> ranges;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_assign

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::SibRanges> {
    using T = zandrel_vocrest_commands::cmd_assign::SibRanges;
    static constexpr std::string_view name = "SibRanges";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Only the form of the ranges is checked on parsing. Their limits depend on the note's span,
    // which is known only in the body.
    static constexpr auto fields = field_list(field("note", &T::note).required(), field("ranges", &T::ranges));
};

namespace zandrel_vocrest_commands::cmd_assign {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Source;

namespace {

CmdResult<Value> set_sibilant_ranges(Session& session, SibRanges args) {
    // The note must be found first because its span is the measure for the check below.
    auto note = named_note(session, args.note);
    if (!note) return cmd_fail(std::move(note).error());
    const auto span = (*note)->span;
    // The whole list is checked before anything is stored, so one bad range keeps the old list.
    // For a note from 1000 to 2000, [1000, 2000] passes, while [999, 1200], [1500, 2001] and the
    // empty [1000, 1000] are refused. Order and overlap are not checked, and the list is stored as
    // given.
    if (args.ranges)
        for (const auto& range : *args.ranges)
            if (range.start < span.start || range.end <= range.start || range.end > span.end)
                return invalid_args("sibilant ranges must lie inside the note");
    (*note)->edits.assignment.sibilant_ranges = std::move(args.ranges);
    (*note)->revision += 1;
    // The reply names the note even when the new ranges equal the old ones, as no comparison is
    // made.
    return changed_one(args.note);
}

}  // namespace

CommandSpec row_set_sibilant_ranges() {
    return command<SibRanges>({.name = "assign.set_sibilant_ranges",
                               .doc = "Sibilant Range Tool: replace a note's sibilant ranges (source samples), or "
                                      "clear to restore the detected ones.",
                               .body = set_sibilant_ranges, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_assign
