/*
 * Both functions only read the session. `unlocked_copy` returns the scale by value, so later edits
 * to the document do not reach the copy.
 */
#include "common/tuning_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

CmdResult<Scale> unlocked_copy(const Session& session) {
    if (auto unlocked = scale_edit::ensure_unlocked(session.document); !unlocked)
        return cmd_fail(std::move(unlocked).error());
    return session.document.scale;
}

Value step_count(const Session& session) {
    return Value::object({{"steps", static_cast<std::uint64_t>(session.document.scale.steps.size())}});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
