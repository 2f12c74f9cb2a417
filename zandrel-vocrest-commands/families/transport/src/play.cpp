// transport.play: playback starts (standalone).
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_transport {

namespace {

CmdResult<Value> play(Session& session, NoArgs) {
    // Only the flag changes: playback goes on from the stored position, which the result reports.
    // A call while already playing leaves the same state.
    session.transport.playing = true;
    return Value::object({{"playing", true}, {"position", session.transport.position}});
}

}  // namespace

CommandSpec row_play() {
    return command<NoArgs>({.name = "transport.play",
                            .doc = "Start playback (standalone).",
                            .body = play});
}

}  // namespace zandrel_vocrest_commands::cmd_transport
