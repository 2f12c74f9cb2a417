// scale.set_lock: Mode Ruler Lock Tuning and Mode.
#include "common/tuning_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

struct Lock {
    bool on = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Lock> {
    using T = zandrel_vocrest_commands::cmd_scale::Lock;
    static constexpr std::string_view name = "Lock";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The field is required, so the default of false never stands in for a missing argument and a
    // call must say which state it wants.
    static constexpr auto fields = field_list(field("on", &T::on).required());
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Only the flag is stored here. The refusal comes from commands that call
// scale_edit::ensure_unlocked before they edit, such as scale.stretch and scale.set_tonic_degree.
// This handler makes no such check, since the lock could then not be switched off again.
CmdResult<Value> set_lock(Session& session, Lock args) {
    session.document.prefs.scale_locked = args.on;
    return Value::object({{"locked", args.on}});
}

}  // namespace

CommandSpec row_set_lock() {
    return command<Lock>({.name = "scale.set_lock",
                          .doc = "Mode Ruler Lock Tuning and Mode: while on, commands that edit degrees, intervals or "
                                 "the stretch refuse to run.",
                          .body = set_lock,
                          .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
