// scale.remove_interval: Tuning Ruler, one degree above the tonic removed.
#include "common/tuning_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Erases one degree in place and then lets reflect_notes work from the copy taken before the edit.
// The reply is the step count after the removal.
CmdResult<Value> remove_interval(Session& session, Index args) {
    auto old_scale = unlocked_copy(session);
    if (!old_scale) return cmd_fail(std::move(old_scale).error());
    auto& steps = session.document.scale.steps;
    // Index 0 is the tonic. Three degrees accept 1 and 2; a list of one or none accepts no index.
    if (args.index == 0 || args.index >= steps.size()) return invalid_args("give a degree above the tonic");
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(args.index));
    scale_edit::reflect_notes(session, *old_scale);
    return step_count(session);
}

}  // namespace

CommandSpec row_remove_interval() {
    return command<Index>({.name = "scale.remove_interval",
                           .doc = "Tuning Ruler: remove the degree at `index` (the tonic cannot be removed).",
                           .body = remove_interval,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
