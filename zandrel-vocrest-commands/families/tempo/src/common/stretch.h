// Auto Stretch: a source's notes moved so that its detected beats land on the project's beats.
#pragma once

#include <cstdint>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_tempo {

/// Moves the notes of the source; the result counts the detected beats used. "the source has
/// no detected beats" when it has none.
CmdResult<Value> auto_stretch_source(Session& session, std::uint32_t source);

}  // namespace zandrel_vocrest_commands::cmd_tempo
