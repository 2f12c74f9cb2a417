// scale.insert_chromatic: Tuning Ruler, every missing equal-tempered semitone of the period as a
// non_scale degree.
#include <algorithm>
#include <cmath>

#include "common/tuning_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> insert_chromatic(Session& session, NoArgs) {
    auto old_scale = unlocked_copy(session);
    if (!old_scale) return cmd_fail(std::move(old_scale).error());
    Scale& scale = session.document.scale;
    std::vector<ScaleStep> steps = scale.steps;
    std::uint64_t added = 0;
    // A period that is not a number has no semitones to fill in; a very long one would ask for
    // more degrees than a scale holds, which is refused before anything changes.
    const double end = std::isfinite(scale.period_cents) ? scale.period_cents - 1e-6 : 0.0;
    for (double e = 0.0; e < end; e += 100.0) {
        const bool present = std::any_of(steps.begin(), steps.end(),
                                         [e](const ScaleStep& step) { return std::fabs(step.cents - e) < 1.0; });
        if (present) continue;
        if (steps.size() >= scale_edit::max_scale_steps)
            return failed("the chromatic degrees of this period would make more than " +
                          std::to_string(scale_edit::max_scale_steps) + " degrees");
        steps.push_back(ScaleStep{e, DegreeKind::non_scale, {}});
        ++added;
    }
    std::stable_sort(steps.begin(), steps.end(), [](const ScaleStep& a, const ScaleStep& b) { return a.cents < b.cents; });
    scale.steps = std::move(steps);
    scale_edit::reflect_notes(session, *old_scale);
    return Value::object({{"added", added}});
}

}  // namespace

CommandSpec row_insert_chromatic() {
    return command<NoArgs>({.name = "scale.insert_chromatic",
                            .doc = "Tuning Ruler: insert every missing equal tempered semitone of the period as a non "
                                   "scale interval.",
                            .body = insert_chromatic,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
