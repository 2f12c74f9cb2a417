// A command by name with its JSON arguments, as a front end lines it up to run on the session
// (the editor's frame queue, the preferences' commands).
#pragma once

#include <string>
#include <vector>

#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_commands {

struct QueuedCommand {
    std::string name;
    zandrel_vocrest_json::Value args;
};

using CommandQueue = std::vector<QueuedCommand>;

}  // namespace zandrel_vocrest_commands
