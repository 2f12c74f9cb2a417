// scale.set_tonic_degree: Mode Ruler Set as Tonic, Tuning Ruler Set as Tuning Root.
#include "common/tuning_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> set_tonic_degree(Session& session, Index args) {
    if (auto unlocked = scale_edit::ensure_unlocked(session.document); !unlocked)
        return cmd_fail(std::move(unlocked).error());
    Scale& scale = session.document.scale;
    // The pitches stay where they are, so no note follows.
    if (!scale.rotate_to_degree(static_cast<std::size_t>(args.index)))
        return invalid_args("no such degree, or the scale does not repeat");
    return Value::object({{"tonic", scale.tonic}, {"tonic_offset_cents", scale.tonic_offset_cents}});
}

}  // namespace

CommandSpec row_set_tonic_degree() {
    return command<Index>({.name = "scale.set_tonic_degree",
                           .doc = "Mode Ruler Set as Tonic and Tuning Ruler Set as Tuning Root: make degree `index` "
                                  "the first degree, moving the tonic to its pitch.",
                           .body = set_tonic_degree,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
