// The panes beside and below the canvas column: the sound editor, the status line, the
// inspector (the info pane) and the dock.
#include <algorithm>

#include "pane_draws.h"
#include "zandrel_vocrest_ui/dock.h"
#include "zandrel_vocrest_ui/info_pane.h"
#include "zandrel_vocrest_ui/sound_pane.h"
#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::shell::panes {
namespace {

// A region's raised surface, named for accessibility; its pane draws inside it.
void region_surface(Area& parent, Rect rect, std::string_view name, const style::Palette& palette) {
    Area area = parent.child(rect, Layout::top_to_bottom_left, name);
    neu::raised(area.painter(), rect, palette.window, palette, {.radius = M::surface_radius, .strong = true});
    toolkit::Response r;
    r.id = area.id();
    r.rect = rect;
    area.record(r, toolkit::Role::group, name);
}

}  // namespace

void sound_editor(PaneFrame& f) {
    region_surface(f.area, f.rect, "sound-editor", f.app.palette);
    // The pane scrolls when the region is shorter than its rows.
    const Rect inside = f.rect.shrunk(M::surface_padding);
    toolkit::scroll_area(f.area, inside, {inside.width() - M::scroll_bar_width, std::max(inside.height(), M::sound_pane_height)},
                         "sound-pane", [&](Area& sound) { sound_pane::show(f.app.state<sound_pane::SoundPane>(), sound, f.session, f.queue); });
}

void status_line(PaneFrame& f) {
    Area line = f.area.child(f.rect, Layout::left_to_right, "status");
    background::show(line, f.app.running, f.app.palette);
    if (!f.app.status.empty())
        widgets::label(line, f.app.status, style::text_style(style::TextStyle::body), f.app.palette.red);
}

void inspector(PaneFrame& f) {
    EditorApp& app = f.app;
    neu::raised(f.area.painter(), f.rect, app.palette.window, app.palette,
                {.radius = M::surface_radius, .strong = true});
    Area inspector = f.area.child(f.rect.shrunk(M::surface_padding), Layout::top_to_bottom_left, "inspector");
    app.state<info_pane::InfoPane>().show(inspector, f.session, {app.shell.pane_width, app.shell.pane_height, app.shell.size_15}, app.palette,
                       f.queue);
}

void dock(PaneFrame& f) {
    EditorApp& app = f.app;
    const shell::ShellGeometry& g = app.shell;
    Area dock_area = f.area.child(f.rect, Layout::left_to_right, "dock");
    app.state<dock::Dock>().show(dock_area, f.session, f.host, app.pending_transfer,
                  {g.gap, g.dock_group_width, g.topbar_key_size, g.dock_key_size, g.size_16}, app.palette, f.queue);
}

}  // namespace zandrel_vocrest_ui::shell::panes
