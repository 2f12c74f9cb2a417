// The usage-statistics hooks under the editor's short name: the hooks themselves belong to the
// command layer (`zandrel_vocrest_commands/usage.h`), which every front end links.
#pragma once

#include "zandrel_vocrest_commands/usage.h"

namespace zandrel_vocrest_ui {
namespace usage = zandrel_vocrest_commands::usage;
}  // namespace zandrel_vocrest_ui
