// tempo.linear: a tempo that changes linearly between two beats.
#include <tuple>

#include "common/records.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

// Resolves the project tempo or a source's file tempo and hands the two beats to the map, which
// builds the progression. The arguments are beats, not samples, so the target's origin plays no
// part.
struct LinearName {
    static constexpr std::string_view value = "Linear";
};
using Linear = BeatSpan<LinearName>;

// The order of the two beats is not checked here; they reach the map as given.
CmdResult<Value> linear(Session& session, Linear args) {
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    target->map->linear_progression(args.start_beat, args.end_beat);
    return Value::object();
}

}  // namespace

CommandSpec row_linear() {
    return command<Linear>({.name = "tempo.linear",
                            .doc = "Create a Linear Tempo Progression between two beats.",
                            .body = linear,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
