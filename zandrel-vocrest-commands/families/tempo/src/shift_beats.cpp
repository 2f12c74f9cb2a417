// tempo.shift_beats: every beat renumbered by a whole number of beats; no sample moves.
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Renumbers the beats of a project or source map while the audio positions stay as they are. The
// Record reads a signed whole number, target_map finds the map, and shift_beats adds the number to
// each point.
struct Shift {
    std::int32_t beats = 0;
    std::optional<std::uint32_t> source;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Shift> {
    using T = zandrel_vocrest_commands::cmd_tempo::Shift;
    static constexpr std::string_view name = "Shift";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("beats", &T::beats)
        .range(-zandrel_vocrest_commands::arg_range::bars, zandrel_vocrest_commands::arg_range::bars)
        .required(),
                                              field("source", &T::source));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> shift_beats(Session& session, Shift args) {
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    // Points at beats 0 and 4 shifted by 3 become beats 3 and 7 on the same samples. Since all
    // points move by the same amount, their order and the tempos between them hold, and neither a
    // sort nor the neighbour check of set_beat is needed.
    for (TempoPoint& p : target->map->points) p.beat += static_cast<double>(args.beats);
    return Value::object({{"beats", args.beats}});
}

}  // namespace

CommandSpec row_shift_beats() {
    return command<Shift>({.name = "tempo.shift_beats",
                           .doc = "Move the beat grid along by whole beats without moving any audio (quantized "
                                  "movement in Assign Tempo mode).",
                           .body = shift_beats,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
