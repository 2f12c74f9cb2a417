// The project tabs, while there are several: a click switches, the small key closes.
#include "pane_draws.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::shell::panes {

// Draws a pill and a small close key per label, in the order `labels` returns them, so the loop
// index doubles as the tab number in the requests. Clicks are just pushed as requests: `projects`
// is read through a const reference, and the indices hold until the loop ends.
void project_tabs(PaneFrame& f) {
    const projects::Projects& projects = f.facts.projects;
    const style::Palette& pal = f.palette;
    toolkit::Area strip = f.area.child(f.rect, toolkit::Layout::left_to_right, "tabs");
    strip.set_spacing(M::tab_spacing);
    const auto labels = projects.labels(f.session);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto& [label, unsaved] = labels[i];
        // The star marks unsaved work in the shown text; the "Tab " text beside it keeps the bare
        // label.
        const std::string shown = unsaved ? label + " *" : label;
        if (widgets::pill_key(strip, shown, "Tab " + label,
                              {.height = M::tab_height, .active = i == projects.active}, pal).clicked)
            f.requests.push(WindowRequest::switch_tab, static_cast<std::uint32_t>(i));
        if (widgets::small_key(strip, "x", "Close " + label, {}, pal).clicked)
            f.requests.push(WindowRequest::close_tab, static_cast<std::uint32_t>(i));
        strip.add_space(M::tab_gap);
    }
}

}  // namespace zandrel_vocrest_ui::shell::panes
