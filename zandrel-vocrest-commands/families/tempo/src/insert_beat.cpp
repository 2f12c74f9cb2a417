// tempo.insert_beat: a beat inserted at a sample position; every later beat is numbered one
// higher.
#include <cmath>

#include "common/records.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

// Resolves the project tempo or a source's file tempo, and inserts a beat into that map at the
// given project sample. Both the lookup and the finite check come before the edit, so a refused
// call changes nothing.
CmdResult<Value> insert_beat(Session& session, AtSample args) {
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    TempoMap& map = *target->map;
    if (!std::isfinite(args.sample)) return invalid_args("the sample must be a finite number");
    // The map counts samples from its own origin: with an origin of 48000, project sample 60000 is
    // 12000 in the map.
    map.insert_beat(args.sample - target->origin);
    return Value::object({{"points", static_cast<std::uint64_t>(map.points.size())}});
}

}  // namespace

CommandSpec row_insert_beat() {
    return command<AtSample>({.name = "tempo.insert_beat",
                              .doc = "Insert a beat at a sample position; every later beat is numbered one higher "
                                     "(Assign Tempo hill).",
                              .body = insert_beat,
                              .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
