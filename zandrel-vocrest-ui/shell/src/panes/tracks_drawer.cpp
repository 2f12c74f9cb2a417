// The tracks drawer: the track list and, under a rule, the editing-mix fader.
#include "pane_draws.h"
#include "zandrel_vocrest_ui/info_pane.h"
#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::shell::panes {

// Paints the raised surface over the full rectangle before the contents, which then stack from top
// to bottom in a child area shrunk by the padding.
void tracks_drawer(PaneFrame& f) {
    const style::Palette& pal = f.palette;
    neu::raised(f.area.painter(), f.rect, pal.window, pal, {.radius = M::surface_radius, .strong = true});
    toolkit::Area drawer =
        f.area.child(f.rect.shrunk(M::surface_padding), toolkit::Layout::top_to_bottom_left, "tracks-drawer");
    widgets::panel_title(drawer, "Tracks", pal);
    f.states.get<info_pane::InfoPane>().tracks.list(drawer, f.session, f.queue);
    const float width = drawer.rect().width();
    // Reserves a strip across the drawer and draws the one-unit line through its middle, so the
    // strip's height sets the space above and below the rule.
    const Rect line = drawer.allocate({width, M::drawer_rule_height});
    drawer.painter().line({line.min.x, line.centre().y}, {line.max.x, line.centre().y}, 1.0f, pal.border);
    tracks::editing_mix_fader(drawer, f.session, f.queue);
}

}  // namespace zandrel_vocrest_ui::shell::panes
