// transport.record: recording armed, with an optional punch range.
#include <optional>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_transport {

namespace {

/// The arguments of `transport.record` (record name "Record").
struct RecordArgs {
    // Each bound is optional on its own to the parser, but `record` makes a punch range only when
    // both are present.
    std::optional<std::int64_t> punch_start;
    std::optional<std::int64_t> punch_end;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_transport

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_transport::RecordArgs> {
    using T = zandrel_vocrest_commands::cmd_transport::RecordArgs;
    static constexpr std::string_view name = "Record";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("punch_start", &T::punch_start)
        .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples),
                                              field("punch_end", &T::punch_end)
                                                  .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples));
};

namespace zandrel_vocrest_commands::cmd_transport {

using zandrel_vocrest_model::SampleSpan;

namespace {

// Arming does not touch `playing` or `position`. The punch range is replaced on every call, so
// none is carried over from an earlier recording: with 1000 and 5000 the range is built from both,
// while with 1000 alone, or no arguments, any stored range is cleared.
CmdResult<Value> record(Session& session, RecordArgs args) {
    session.transport.recording = true;
    if (args.punch_start && args.punch_end)
        session.transport.punch = SampleSpan::make(*args.punch_start, *args.punch_end);
    else
        session.transport.punch.reset();
    return Value::object({{"recording", true}});
}

}  // namespace

// Has external linkage, while `record` and its argument type stay private to this source file. No
// `.undo` is given here, unlike the row of `transport.set_cycle`.
CommandSpec row_record() {
    return command<RecordArgs>({.name = "transport.record",
                                .doc = "Arm recording with an optional punch range (standalone).",
                                .body = record});
}

}  // namespace zandrel_vocrest_commands::cmd_transport
