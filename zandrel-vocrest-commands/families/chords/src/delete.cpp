// chords.delete: cuts a beat range out of the Chord Track; chords reaching past it keep their
// outside parts.
#include <tuple>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

struct Range {
    double start_beat = 0.0;
    double end_beat = 0.0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_chords

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_chords::Range> {
    using T = zandrel_vocrest_commands::cmd_chords::Range;
    static constexpr std::string_view name = "Range";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("start_beat", &T::start_beat)
            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
            .required(),
                   field("end_beat", &T::end_beat)
                       .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
                       .required());
};

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

CmdResult<Value> delete_chords(Session& session, Range args) {
    // A reversed range would leave overlapping remnants; an empty one splits the chord there.
    if (auto range = harmony_tracks::check_range(args.start_beat, args.end_beat, true); !range)
        return cmd_fail(std::move(range).error());
    auto& chords = session.document.chords;
    harmony_tracks::cut(chords, args.start_beat, args.end_beat);
    return Value::object({{"chords", static_cast<std::uint64_t>(chords.size())}});
}

}  // namespace

CommandSpec row_delete() {
    return command<Range>({.name = "chords.delete",
                           .doc = "Delete the chords overlapping a beat range.",
                           .body = delete_chords,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_chords
