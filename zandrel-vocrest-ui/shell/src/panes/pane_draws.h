// The draw functions of the frame's own panes, one file each; `pane_table` lists them.
#pragma once

#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_ui/pane_metrics.h"
#include "zandrel_vocrest_ui/pane_registry.h"

namespace zandrel_vocrest_ui::shell::panes {

// The names every pane file draws with.
using toolkit::Anchor;
using toolkit::Area;
using toolkit::Family;
using toolkit::Layout;
using zandrel_vocrest_json::Value;
using M = PaneMetrics;

void top_bar(PaneFrame& frame);
void project_tabs(PaneFrame& frame);
void tool_rail(PaneFrame& frame);
void tracks_drawer(PaneFrame& frame);
void track_header(PaneFrame& frame);
void canvas_column(PaneFrame& frame);
void sound_editor(PaneFrame& frame);
void status_line(PaneFrame& frame);
void inspector(PaneFrame& frame);
void dock(PaneFrame& frame);

/// The algorithm, key, tempo and meter chips of the top bar, as many as `width` allows.
void center_chips(Area& area, float width, PaneFrame& frame);

}  // namespace zandrel_vocrest_ui::shell::panes
