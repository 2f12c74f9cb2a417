// The settings commands: show and change the session's settings layers (never the code
// defaults and never the document). None is undoable; their records refuse unknown members.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_settings {

/// The family's entries: `settings.dump`, `settings.diff`, `settings.set`, `settings.load`,
/// `settings.reset`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_settings
