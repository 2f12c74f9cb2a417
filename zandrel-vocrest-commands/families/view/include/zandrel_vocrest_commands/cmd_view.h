// The view family: the note editor's view state and the document's time grid (view.*). The
// fit of the view to the selection, which the host selection uses too, is view_zoom.h.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_view {

/// The family's entries: `view.get`, `view.zoom`, `view.scroll`, `view.set_tool`, `view.set_option`,
/// `view.set_time_grid`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_view
