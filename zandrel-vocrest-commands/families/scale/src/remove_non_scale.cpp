// scale.remove_non_scale: Tuning Ruler, every non_scale degree removed; the tonic stays at 0.
#include <algorithm>

#include "common/tuning_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Filters the degrees by kind, restores a degree at 0 cents if the filter took it, and then passes
// the earlier copy to reflect_notes. The restoring step must come before the reflection, which
// sees the document as it stands.
CmdResult<Value> remove_non_scale(Session& session, NoArgs) {
    auto old_scale = unlocked_copy(session);
    if (!old_scale) return cmd_fail(std::move(old_scale).error());
    auto& steps = session.document.scale.steps;
    const auto removed = std::erase_if(steps, [](const ScaleStep& step) { return step.kind == DegreeKind::non_scale; });
    // The empty test guards front(). Non_scale degrees at 0 and 100 with a primary at 200 leave 0
    // and 200, yet removed is still 2.
    if (steps.empty() || steps.front().cents != 0.0) steps.insert(steps.begin(), ScaleStep{0.0, DegreeKind::primary, {}});
    scale_edit::reflect_notes(session, *old_scale);
    return Value::object({{"removed", static_cast<std::uint64_t>(removed)}});
}

}  // namespace

CommandSpec row_remove_non_scale() {
    return command<NoArgs>({.name = "scale.remove_non_scale",
                            .doc = "Tuning Ruler: remove every degree whose kind is non_scale.",
                            .body = remove_non_scale,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
