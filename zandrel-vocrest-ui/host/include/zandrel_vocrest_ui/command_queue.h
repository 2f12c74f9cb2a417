// The frame's command queue: (command name, JSON arguments) pairs that panes, windows and tools
// append while drawing and the frame runs in order afterwards.
#pragma once

#include "zandrel_vocrest_commands/queued_command.h"

namespace zandrel_vocrest_ui {

using zandrel_vocrest_commands::CommandQueue;
using zandrel_vocrest_commands::QueuedCommand;

}  // namespace zandrel_vocrest_ui
