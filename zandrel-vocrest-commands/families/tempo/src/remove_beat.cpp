// tempo.remove_beat: the beat nearest a sample position removed; every later beat is numbered
// one lower.
#include "common/records.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

// Resolves the project tempo or a source's file tempo, checks that a beat can be spared, and has
// the map remove the one nearest the sample. The reply counts the points that are left.
CmdResult<Value> remove_beat(Session& session, AtSample args) {
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    TempoMap& map = *target->map;
    // Three points are the fewest accepted, so that two remain after the removal.
    if (map.points.size() < 3) return failed("the tempo needs at least two beats");
    // The sample is given in project time and shifted to the map's own origin.
    map.remove_beat(args.sample - target->origin);
    return Value::object({{"points", static_cast<std::uint64_t>(map.points.size())}});
}

}  // namespace

CommandSpec row_remove_beat() {
    return command<AtSample>({.name = "tempo.remove_beat",
                              .doc = "Remove the beat nearest to a sample position; every later beat is numbered one "
                                     "lower (Assign Tempo valley).",
                              .body = remove_beat,
                              .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
