// The options family: project options and preferences (options.*).
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_options {

/// The family's entries: `options.set_assignment_mode`, `options.compare`,
/// `options.set_monitor`, `options.set_editing_mix`, `options.set_replace_ranges`,
/// `options.set_transfer_path`, `options.set_undo_levels`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_options
