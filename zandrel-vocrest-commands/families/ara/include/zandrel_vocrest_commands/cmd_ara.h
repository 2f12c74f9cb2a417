// The ARA family: what an ARA document answers of its own through its command channel
// (ara.*). The ARA front end answers these; the table holds their rows.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_ara {

/// The family's entries: `ara.export_sources`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_ara
