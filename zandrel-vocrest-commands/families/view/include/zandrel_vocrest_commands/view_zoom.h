// The fit of the note editor's view to the selected notes, shared by `view.zoom` and
// `host.select`.
#pragma once

#include "zandrel_vocrest_commands/session.h"

namespace zandrel_vocrest_commands::cmd_view {

/// Fits the view's window to the selected notes, as `view.zoom` with `to_selection` does;
/// "nothing selected" when no selected id names a note (the view is then unchanged).
CmdResult<void> zoom_to_selection(Session& session);

}  // namespace zandrel_vocrest_commands::cmd_view
