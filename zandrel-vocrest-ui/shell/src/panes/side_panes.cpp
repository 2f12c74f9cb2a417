// The panes beside and below the canvas column: the sound editor, the status line, the
// inspector (the info pane) and the dock.
#include <algorithm>
#include <optional>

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
    region_surface(f.area, f.rect, "sound-editor", f.palette);
    // The pane scrolls when the region is shorter than its rows.
    const Rect inside = f.rect.shrunk(M::surface_padding);
    toolkit::scroll_area(f.area, inside, {inside.width() - M::scroll_bar_width, std::max(inside.height(), M::sound_pane_height)},
                         "sound-pane", [&](Area& sound) { sound_pane::show(f.states.get<sound_pane::SoundPane>(), sound, f.session, f.queue); });
}

void status_line(PaneFrame& f) {
    Area line = f.area.child(f.rect, Layout::left_to_right, "status");
    background::show(line, f.facts.running, f.palette);
    if (!f.facts.status.empty())
        widgets::label(line, f.facts.status, style::text_style(style::TextStyle::body), f.palette.red);
}

void inspector(PaneFrame& f) {
    const ShellGeometry& g = f.geometry;
    neu::raised(f.area.painter(), f.rect, f.palette.window, f.palette, {.radius = M::surface_radius, .strong = true});
    Area inspector = f.area.child(f.rect.shrunk(M::surface_padding), Layout::top_to_bottom_left, "inspector");
    f.states.get<info_pane::InfoPane>().show(inspector, f.session, {g.pane_width, g.pane_height, g.size_15}, f.palette,
                                             f.queue);
}

void dock(PaneFrame& f) {
    const ShellGeometry& g = f.geometry;
    Area dock_area = f.area.child(f.rect, Layout::left_to_right, "dock");
    // The transfer key's request reaches the host after the frame has drawn.
    std::optional<bool> transfer;
    f.states.get<dock::Dock>().show(dock_area, f.session, f.host, transfer,
                                    {g.gap, g.dock_group_width, g.topbar_key_size, g.dock_key_size, g.size_16}, f.palette,
                                    f.queue);
    if (transfer) f.requests.push(WindowRequest::transfer, *transfer ? 1u : 0u);
}

}  // namespace zandrel_vocrest_ui::shell::panes
