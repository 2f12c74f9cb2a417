// tempo.copy: the tempo of each whole beat of a range, to the session's tempo clipboard.
#include <cmath>
#include <tuple>

#include "common/records.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

struct RangeName {
    static constexpr std::string_view value = "Range";
};
using Range = BeatSpan<RangeName>;

CmdResult<Value> copy_tempo(Session& session, Range args) {
    const double first = std::floor(args.start_beat);
    const double end = std::ceil(args.end_beat);
    // Must come before the span check, since a comparison with NaN is false and would let it
    // through.
    if (std::isnan(first) || std::isnan(end)) return invalid_args("the beats must be numbers");
    if (end - first > max_edit_beats) return invalid_args("a tempo copy can span at most 1000000 beats");
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    const TempoMap& map = *target->map;
    std::vector<double> tempos;
    // With a single point the tempo is the same everywhere, so it is repeated for each whole beat
    // touched: 1.5 to 4.2 widens to 1 to 5 and gives four entries. An empty range leaves no
    // entries.
    if (map.points.size() == 1) {
        if (end > first) tempos.assign(static_cast<std::size_t>(end - first), map.bpm);
    } else {
        tempos = map.beat_bpms(args.start_beat, args.end_beat);
    }
    // Counted before the move, which gives the vector's contents to the clipboard. The clipboard
    // is replaced, not extended, even by an empty result.
    const auto count = static_cast<std::uint64_t>(tempos.size());
    session.tempo_clipboard = std::move(tempos);
    return Value::object({{"beats", count}});
}

}  // namespace

CommandSpec row_copy() {
    return command<Range>({.name = "tempo.copy",
                           .doc = "Copy the tempo of the beats between two beats to the tempo clipboard.",
                           .body = copy_tempo});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
