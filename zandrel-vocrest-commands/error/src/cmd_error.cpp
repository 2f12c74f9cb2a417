/*
 * Renders a command error as one line of text, and wraps an error under an outer message while
 * keeping its text and earlier causes as a chain, nearest cause first.
 */
#include "zandrel_vocrest_commands/cmd_error.h"

namespace zandrel_vocrest_commands {

std::string CmdError::text() const {
    switch (kind) {
        case Kind::unknown_command: return "unknown command " + payload;
        case Kind::invalid_args: return "invalid arguments: " + payload;
        case Kind::failed: return payload;
        case Kind::nothing_to_undo: return "nothing to undo";
        case Kind::nothing_to_redo: return "nothing to redo";
    }
    return payload;
}

CmdError CmdError::caused(std::string outer) && {
    std::vector<std::string> chain;
    chain.reserve(causes.size() + 1);
    // The old text goes first: "a" with causes {"b"}, wrapped as "o", becomes "o" with causes
    // {"a", "b"}.
    chain.push_back(text());
    for (std::string& cause : causes) chain.push_back(std::move(cause));
    return {Kind::failed, std::move(outer), std::move(chain)};
}

}  // namespace zandrel_vocrest_commands
