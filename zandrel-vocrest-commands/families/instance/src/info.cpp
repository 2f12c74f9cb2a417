// instance.info: the diagnostics of a running instance (answered by its front end).
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_instance {

CommandSpec row_info() {
    return answered_by_front_end<NoArgs>(
        "instance.info", "The running instance's diagnostics: its transport, audio and analysis state (remote only).");
}

}  // namespace zandrel_vocrest_commands::cmd_instance
