// The tool rail down the window's left side and the header above the canvas column.
#include "pane_draws.h"
#include "zandrel_vocrest_ui/header_bar.h"
#include "zandrel_vocrest_ui/rail.h"

namespace zandrel_vocrest_ui::shell::panes {

void tool_rail(PaneFrame& f) {
    rail::rail(f.area, f.rect, f.session, f.states.get<rail::RailState>(), f.geometry.key_size, f.geometry.rail_radius,
               f.palette, f.queue);
}

void track_header(PaneFrame& f) {
    rail::header(f.area, f.rect, f.session, f.geometry.slider_width, f.palette, f.queue);
}

}  // namespace zandrel_vocrest_ui::shell::panes
