#include "zandrel_vocrest_commands/cmd_error.h"

namespace zandrel_vocrest_commands {

std::string CmdError::text() const {
    switch (kind) {
        case Kind::unknown_command: return "unknown command " + payload;
        case Kind::invalid_args: return "invalid arguments: " + payload;
        case Kind::failed: return payload;
        case Kind::nothing_to_undo: return "nothing to undo";
    }
    return payload;
}

}  // namespace zandrel_vocrest_commands
