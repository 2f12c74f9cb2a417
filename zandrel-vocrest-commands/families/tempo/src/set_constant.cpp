// tempo.set_constant: one constant project tempo, keeping the place of beat 0.
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Replaces the whole project tempo map with a constant one at the requested BPM, without moving
// beat 0. The order matters: the old map gives the sample of beat 0 before it is overwritten, and
// that sample is then put into the new map's first point.
struct Bpm {
    double bpm = 0.0;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Bpm> {
    using T = zandrel_vocrest_commands::cmd_tempo::Bpm;
    static constexpr std::string_view name = "Bpm";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("bpm", &T::bpm)
        .range(zandrel_vocrest_commands::arg_range::min_bpm, zandrel_vocrest_commands::arg_range::max_bpm)
        .required());
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> set_constant(Session& session, Bpm args) {
    auto& document = session.document;
    const double zero = document.tempo.beat_to_sample(0.0);
    TempoMap map = TempoMap::constant(document.sample_rate, args.bpm);
    // With beat 0 at sample 12000, a change to 90 BPM at 48 kHz leaves it there and puts beat 1 at
    // 44000.
    map.points.front().sample = zero;
    document.tempo = map;
    // The tempo is now the project's own, so it no longer counts as supplied by the host.
    document.host_context.tempo = false;
    return Value::object({{"bpm", args.bpm}});
}

}  // namespace

CommandSpec row_set_constant() {
    return command<Bpm>({.name = "tempo.set_constant",
                         .doc = "Set a constant tempo in BPM.",
                         .body = set_constant,
                         .undo = Undo::snapshot,
                         .tempo = TempoEffect::makes_user});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
