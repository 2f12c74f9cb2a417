// The frame's command queue: (command name, JSON arguments) pairs that panes, windows and tools
// append while drawing and the frame runs in order afterwards.
#pragma once

#include <string>
#include <vector>

#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_ui {

struct QueuedCommand {
    std::string name;
    zandrel_vocrest_json::Value args;
};

using CommandQueue = std::vector<QueuedCommand>;

}  // namespace zandrel_vocrest_ui
