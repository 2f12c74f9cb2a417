// tempo.move_bar_line: the line that starts a bar moved by whole beats; compensating changes
// keep every later bar line in place.
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Moves the start line of one bar through the project's time signatures, which either carry out
// the move or return the reason they cannot. The host meter flag is cleared after a successful
// move, and the reply gives the size of the resulting list of changes.
struct MoveLine {
    std::int32_t bar = 0;
    std::int32_t beats = 0;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

// Both fields are required, so the zero defaults in the struct do not stand in for an omitted
// argument. A negative `beats` is allowed and moves the line earlier.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::MoveLine> {
    using T = zandrel_vocrest_commands::cmd_tempo::MoveLine;
    static constexpr std::string_view name = "MoveLine";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("bar", &T::bar)
            .range(-zandrel_vocrest_commands::arg_range::bars, zandrel_vocrest_commands::arg_range::bars)
            .required()
            .describe("The bar whose start line moves."),
                        field("beats", &T::beats)
                            .range(-zandrel_vocrest_commands::arg_range::bars, zandrel_vocrest_commands::arg_range::bars)
                            .required()
                            .describe("Beats to move it by; positive is later."));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> move_bar_line(Session& session, MoveLine args) {
    auto& document = session.document;
    // `moved` lives just for this statement, so its error is moved out here. Returning at this
    // point also keeps the host meter flag as it was when nothing moved.
    if (auto moved = document.time_signatures.move_bar_line(args.bar, args.beats); !moved)
        return failed(std::move(moved).error());
    document.host_context.meter = false;
    // Counts the whole list after the move, not the changes this move added.
    return Value::object({{"changes", static_cast<std::uint64_t>(document.time_signatures.changes.size())}});
}

}  // namespace

CommandSpec row_move_bar_line() {
    return command<MoveLine>({.name = "tempo.move_bar_line",
                              .doc = "Move the bar line that starts a bar by whole beats; compensating bars keep every "
                                     "other bar line where it was.",
                              .body = move_bar_line,
                              .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
