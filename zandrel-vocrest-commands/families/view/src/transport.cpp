// The transport commands: the session's transport record and the document's locators.
#include <algorithm>

#include "bodies.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_view {

namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::SampleSpan;

// Changes the session's transport record and the document's cycle locators. The bodies only set
// flags and values and answer them. Stopping clears recording too, while starting to record leaves
// the playing flag alone.
CmdResult<Value> play(Session& session, NoArgs) {
    session.transport.playing = true;
    return Value::object({{"playing", true}, {"position", session.transport.position}});
}

CmdResult<Value> stop(Session& session, NoArgs) {
    session.transport.playing = false;
    session.transport.recording = false;
    return Value::object({{"playing", false}});
}

CmdResult<Value> locate(Session& session, Locate args) {
    // A position before 0 becomes 0, and the answer shows the corrected one.
    session.transport.position = std::max<std::int64_t>(0, args.position);
    return Value::object({{"position", session.transport.position}});
}

// The locators change only when both ends are given; one end alone is ignored. An empty or
// reversed range returns before the cycle flag is written, so a refused call changes nothing.
CmdResult<Value> set_cycle(Session& session, Cycle args) {
    if (args.start && args.end) {
        if (*args.end <= *args.start) return invalid_args("cycle end must be after its start");
        session.document.locators = SampleSpan{*args.start, *args.end};
    }
    if (args.on) session.transport.cycle = *args.on;
    return Value::object({{"cycle", session.transport.cycle}, {"locators", json::to_value(session.document.locators)}});
}

// Without both punch ends an earlier punch range is cleared, so it does not carry over into this
// recording.
CmdResult<Value> record(Session& session, RecordArgs args) {
    session.transport.recording = true;
    if (args.punch_start && args.punch_end)
        session.transport.punch = SampleSpan::make(*args.punch_start, *args.punch_end);
    else
        session.transport.punch.reset();
    return Value::object({{"recording", true}});
}

CmdResult<Value> set_transport(Session& session, TransportSet args) {
    TransportState& transport = session.transport;
    if (args.metronome) transport.metronome = *args.metronome;
    // Held to -96 to 12, so 20 is stored as 12.
    if (args.master_db) transport.master_db = zandrel_vocrest_math::numeric::clamp(*args.master_db, -96.0f, 12.0f);
    if (args.auto_stretch) transport.auto_stretch = *args.auto_stretch;
    return json::to_value(transport);
}

}  // namespace zandrel_vocrest_commands::cmd_view
