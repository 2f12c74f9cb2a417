// assign.set_energy_share: a note's share of the energy (polyphonic algorithms).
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
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/split.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_assign {

namespace {

// One percentage for a whole selection of notes, unlike the sibling commands that take a single
// note id.
struct Share {
    selector::SelectText select;
    float pct = 0.0f;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_assign

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::Share> {
    using T = zandrel_vocrest_commands::cmd_assign::Share;
    static constexpr std::string_view name = "Share";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // `pct` is required, so this command can set a share but not clear one. Both ends of the range
    // are accepted: 0 and 200 are stored, while -5 and 250 are refused before the body runs.
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select), field("pct", &T::pct).range(0, 200).required());
};

namespace zandrel_vocrest_commands::cmd_assign {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Source;

namespace {

CmdResult<Value> set_energy_share(Session& session, Share args) {
    // A call without `select` works on the notes currently selected in the document. A selector
    // that cannot be resolved ends the command before a note is touched.
    auto ids = selector::resolve_or_selected(session.document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    // An empty result is reported as a failure, so the caller does not get a success with an empty
    // list of changes.
    if (ids->empty()) return failed("no notes selected");
    const float pct = args.pct;
    // Each note receives the full percentage; it is not divided among them. With notes 1 and 2 and
    // a `pct` of 50, both end at 50.
    for (std::uint64_t id : *ids) {
        Note* note = session.document.find_note_mut(id);
        // The lookup can return null, and the loop then goes on to the remaining ids.
        if (note == nullptr) continue;
        note->edits.assignment.energy_share_pct = pct;
        note->revision += 1;
    }
    return util::changed(*ids);
}

}  // namespace

CommandSpec row_set_energy_share() {
    // Several notes may change in one call, and the snapshot policy covers the call as a whole.
    return command<Share>({.name = "assign.set_energy_share",
                           .doc = "Energy Share Tool (polyphonic algorithms): a note's share of the energy in percent.",
                           .body = set_energy_share, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_assign
