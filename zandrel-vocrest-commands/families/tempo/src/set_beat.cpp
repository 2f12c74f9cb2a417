// tempo.set_beat: one beat dragged to a sample position (the Tempo Editor's drag).
#include <algorithm>
#include <cmath>
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Drags one beat to a new sample position by editing the tempo map's list of points. The Record
// specialisation checks and fills the arguments, target_map turns the optional source into a map
// and its origin, and set_beat replaces or inserts the point. The body relies on its order: it
// extends a one-point map from the old line, then places the new point, sorts, and tests that
// samples still rise with beats.
struct SetBeat {
    double beat = 0.0;
    double sample = 0.0;
    std::optional<std::uint32_t> source;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::SetBeat> {
    using T = zandrel_vocrest_commands::cmd_tempo::SetBeat;
    static constexpr std::string_view name = "SetBeat";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Both ranges are symmetric around zero, so beats and samples before the start are accepted.
    static constexpr auto fields = field_list(field("beat", &T::beat)
        .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
        .required(),
                                                   field("sample", &T::sample)
                                                       .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples)
                                                       .required(),
                                                   field("source", &T::source));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> set_beat(Session& session, SetBeat args) {
    if (!std::isfinite(args.beat) || !std::isfinite(args.sample))
        return invalid_args("the beat and the sample must be finite numbers");
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    TempoMap& map = *target->map;
    if (map.points.size() == 1) {
        // The tempo beyond the dragged beat stays: a second point keeps the old line.
        const double far = args.beat + 64.0;
        // This must come before the dragged point goes in, since beat_to_sample still has to read
        // the old line. With beat 0 at sample 0, 120 BPM and 48 kHz, dragging beat 4 adds beat 68
        // at sample 1632000.
        map.points.push_back({far, map.beat_to_sample(far)});
    }
    // A point already on this exact beat is replaced; two points on one beat would give it two
    // positions.
    std::erase_if(map.points, [&](const TempoPoint& p) { return p.beat == args.beat; });
    // Map points are stored relative to the target's origin, while the argument is not, so the
    // origin is taken off here.
    map.points.push_back({args.beat, args.sample - target->origin});
    std::stable_sort(map.points.begin(), map.points.end(),
                     [](const TempoPoint& a, const TempoPoint& b) { return a.beat < b.beat; });
    // Samples must rise strictly: equal neighbours are refused too, and the negated test also
    // catches NaN.
    for (std::size_t i = 1; i < map.points.size(); ++i)
        if (!(map.points[i].sample > map.points[i - 1].sample)) return invalid_args("a beat cannot pass its neighbours");
    return Value::object({{"points", static_cast<std::uint64_t>(map.points.size())}});
}

}  // namespace

CommandSpec row_set_beat() {
    return command<SetBeat>({.name = "tempo.set_beat",
                             .doc = "Move one beat to a sample position (Tempo Editor drag).",
                             .body = set_beat,
                             .undo = Undo::snapshot,
                             .tempo = TempoEffect::makes_user});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
