// transport.stop: playback and recording stop.
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_transport {

namespace {

CmdResult<Value> stop(Session& session, NoArgs) {
    // Position, cycle and punch range stay as they were; the punch range lasts until the next
    // `record` replaces or clears it. The result names only `playing`, though recording ends too.
    session.transport.playing = false;
    session.transport.recording = false;
    return Value::object({{"playing", false}});
}

}  // namespace

CommandSpec row_stop() {
    return command<NoArgs>({.name = "transport.stop",
                            .doc = "Stop playback and recording.",
                            .body = stop});
}

}  // namespace zandrel_vocrest_commands::cmd_transport
