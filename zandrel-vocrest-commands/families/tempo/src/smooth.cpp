// tempo.smooth: a moving mean of the segment tempos over bars, beats or neighbouring beats.
#include <limits>
#include <string>
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Evens out tempo changes by averaging neighbouring segments in the chosen map. The mode word is
// first turned into a radius in beats, and the optional start and end then decide whether the
// map's smooth or smooth_range does the work. The radius used is returned to the caller.
struct Smooth {
    std::string mode;
    std::optional<double> start_beat;
    std::optional<double> end_beat;
    std::optional<std::uint32_t> source;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Smooth> {
    using T = zandrel_vocrest_commands::cmd_tempo::Smooth;
    static constexpr std::string_view name = "Smooth";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("mode", &T::mode).required().describe("\"bars\", \"beats\" or \"between\"."),
        field("start_beat", &T::start_beat)
            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
            .describe("Smooth only from this beat (a selection or a tempo region)."),
        field("end_beat", &T::end_beat)
            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
            .describe("Smooth only up to this beat."),
        field("source", &T::source));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> smooth(Session& session, Smooth args) {
    std::uint32_t radius = 0;
    if (args.mode == "bars") {
        // Two bars of the first signature: 8 for 4/4 and 6 for 3/4. Later signature changes are
        // not looked at, and the list must not be empty.
        radius = 2 * session.document.time_signatures.changes.front().numerator;
    } else if (args.mode == "beats") {
        radius = 2;
    } else if (args.mode == "between") {
        radius = 1;
    } else {
        // The Record accepts any string, so an unknown mode is caught here, before a map is
        // fetched. The match is exact, including case.
        return invalid_args("bad mode " + args.mode);
    }
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    // Stands for an open end: a start alone smooths from there to the end of the map, and an end
    // alone smooths everything before it.
    constexpr double largest = std::numeric_limits<double>::max();
    if (args.start_beat) {
        target->map->smooth_range(radius, *args.start_beat, args.end_beat.value_or(largest));
    } else if (args.end_beat) {
        target->map->smooth_range(radius, -largest, *args.end_beat);
    } else {
        target->map->smooth(radius);
    }
    return Value::object({{"radius_beats", radius}});
}

}  // namespace

CommandSpec row_smooth() {
    return command<Smooth>({.name = "tempo.smooth",
                            .doc = "Smooth the tempo over several bars, several beats, or between beats.",
                            .body = smooth,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
