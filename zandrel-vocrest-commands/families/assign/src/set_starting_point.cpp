// assign.set_starting_point: a note's musical starting point, or none.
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

// `position` counts samples of the source, not of the note, so a note that starts at 1000 takes
// 1000 as its first valid value. Left out or null, it clears the point.
struct StartPoint {
    std::uint64_t note = 0;
    std::optional<std::int64_t> position;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_assign

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::StartPoint> {
    using T = zandrel_vocrest_commands::cmd_assign::StartPoint;
    static constexpr std::string_view name = "StartPoint";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // This range is the same for all notes and refuses negative positions. Whether the position
    // lies in the given note is tested in the body.
    static constexpr auto fields =
        field_list(field("note", &T::note).required(),
                   field("position", &T::position).range(0, zandrel_vocrest_commands::arg_range::samples));
};

namespace zandrel_vocrest_commands::cmd_assign {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Source;

namespace {

// The position goes to two places, the assignment edit and the analysed note, and the two must
// stay equal. Clearing empties both, so no earlier analysed point comes back.
CmdResult<Value> set_starting_point(Session& session, StartPoint args) {
    auto note = named_note(session, args.note);
    if (!note) return cmd_fail(std::move(note).error());
    const auto span = (*note)->span;
    // The end is exclusive: a note from 0 to 1000 accepts 0 and 999 but refuses 1000. An empty
    // position skips the test, so clearing works for any span. The check comes before both writes,
    // so a refusal leaves them in step.
    if (args.position && !(span.start <= *args.position && *args.position < span.end))
        return invalid_args("starting point must be inside the note");
    (*note)->edits.assignment.starting_point = args.position;
    (*note)->analysed.start_point = args.position;
    (*note)->revision += 1;
    return changed_one(args.note);
}

}  // namespace

CommandSpec row_set_starting_point() {
    return command<StartPoint>({.name = "assign.set_starting_point",
                                .doc = "Starting Point Tool: designate a note's musical starting point (source "
                                       "sample), or clear it.",
                                .body = set_starting_point, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_assign
