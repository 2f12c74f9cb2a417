// The tool rail down the window's left side and the header above the canvas column.
#include "pane_draws.h"
#include "zandrel_vocrest_ui/header_bar.h"
#include "zandrel_vocrest_ui/rail.h"

namespace zandrel_vocrest_ui::shell::panes {

void tool_rail(PaneFrame& f) {
    EditorApp& app = f.app;
    rail::rail(f.area, f.rect, f.session, app.state<rail::RailState>(), app.shell.key_size, app.shell.rail_radius, app.palette, f.queue);
}

void track_header(PaneFrame& f) {
    rail::header(f.area, f.rect, f.session, f.app.shell.slider_width, f.app.palette, f.queue);
}

}  // namespace zandrel_vocrest_ui::shell::panes
