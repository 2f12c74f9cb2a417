// The transport family: the session's transport record and the document's locators
// (transport.*).
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_transport {

/// The family's entries: `transport.play`, `transport.stop`, `transport.locate`,
/// `transport.set_cycle`, `transport.record`, `transport.set`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_transport
