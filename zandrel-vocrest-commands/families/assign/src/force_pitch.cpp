// assign.force_pitch: a forced straight pitch curve for a note.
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

// A call that names only `note` leaves `cents` empty. The body stores the optional as it is, so
// such a call removes a forced pitch set earlier.
struct Force {
    std::uint64_t note = 0;
    std::optional<float> cents;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_assign

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::Force> {
    using T = zandrel_vocrest_commands::cmd_assign::Force;
    static constexpr std::string_view name = "Force";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The bounds are checked while the arguments are parsed, and the body relies on that because
    // it has no range check of its own. They match the bounds on the target of
    // assign.search_pitch.
    static constexpr auto fields = field_list(field("note", &T::note).required(), field("cents", &T::cents).range(0, 12700));
};

namespace zandrel_vocrest_commands::cmd_assign {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Source;

namespace {

CmdResult<Value> force_pitch(Session& session, Force args) {
    // Potential notes are not found here: an id held only in a source's `potential_notes` gives an
    // error, and nothing is changed.
    auto note = named_note(session, args.note);
    if (!note) return cmd_fail(std::move(note).error());
    (*note)->edits.assignment.forced_pitch_cents = args.cents;
    (*note)->revision += 1;
    return changed_one(args.note);
}

}  // namespace

CommandSpec row_force_pitch() {
    // The body overwrites the old value without returning it, so undo depends on the snapshot
    // policy chosen here.
    return command<Force>({.name = "assign.force_pitch",
                           .doc = "Activation Tool Alt drag: give a note a forced straight pitch curve at `cents`.",
                           .body = force_pitch, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_assign
