// transport.set_cycle: the locators and the cycle switch.
#include <optional>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_transport {

namespace {

struct Cycle {
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    std::optional<bool> on;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_transport

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_transport::Cycle> {
    using T = zandrel_vocrest_commands::cmd_transport::Cycle;
    static constexpr std::string_view name = "Cycle";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("start", &T::start)
            .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples),
                   field("end", &T::end)
                       .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples),
                   field("on", &T::on));
};

namespace zandrel_vocrest_commands::cmd_transport {

namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::SampleSpan;

namespace {

CmdResult<Value> set_cycle(Session& session, Cycle args) {
    // The locators change only as a pair; a start or an end alone leaves them as they are.
    // Negative bounds are kept, not clamped as `locate` does.
    if (args.start && args.end) {
        // The range must hold at least one sample: 100 to 100 is refused, 100 to 101 passes. The
        // check runs before any write, so a refused call leaves the cycle switch alone too, even
        // if `on` was given.
        if (*args.end <= *args.start) return invalid_args("cycle end must be after its start");
        session.document.locators = SampleSpan{*args.start, *args.end};
    }
    if (args.on) session.transport.cycle = *args.on;
    // Reports the state after the call, so without arguments it reads the current switch and
    // locators.
    return Value::object({{"cycle", session.transport.cycle}, {"locators", json::to_value(session.document.locators)}});
}

}  // namespace

// Asks for an undo snapshot: the locators live in the document, while the other transport bodies
// write only to `session.transport`.
CommandSpec row_set_cycle() {
    return command<Cycle>({.name = "transport.set_cycle",
                           .doc = "Set the cycle (locators) to a sample range, and cycle on or off.",
                           .body = set_cycle, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_transport
