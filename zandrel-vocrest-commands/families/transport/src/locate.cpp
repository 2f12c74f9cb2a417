// transport.locate: the playhead at a project sample position.
#include <algorithm>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_transport {

namespace {

struct Locate {
    std::int64_t position = 0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_transport

// Specialised at global scope, which encloses the template's own namespace, so the command
// namespace is closed above and reopened below. It must come before `command<Locate>` first uses
// it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_transport::Locate> {
    using T = zandrel_vocrest_commands::cmd_transport::Locate;
    static constexpr std::string_view name = "Locate";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("position", &T::position)
        .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples)
        .required());
};

namespace zandrel_vocrest_commands::cmd_transport {

namespace {

CmdResult<Value> locate(Session& session, Locate args) {
    // The declared range admits negative positions, and this clamp turns them into the project
    // start: -480 is stored as 0, 480 stays 480. The result is read back from the session, so the
    // caller sees the clamped position and not its own argument.
    session.transport.position = std::max<std::int64_t>(0, args.position);
    return Value::object({{"position", session.transport.position}});
}

}  // namespace

CommandSpec row_locate() {
    return command<Locate>({.name = "transport.locate",
                            .doc = "Move the playhead to a project sample position.",
                            .body = locate});
}

}  // namespace zandrel_vocrest_commands::cmd_transport
