// The frame's panes: the table of every pane and the region it docks in, the walk that draws
// each shown one, and the bubble of a selected note.
#include <cmath>

#include "panes/pane_draws.h"
#include "zandrel_vocrest_ui/neu.h"

namespace zandrel_vocrest_ui {
namespace {

using toolkit::Anchor;
using toolkit::Area;
using toolkit::Family;
using toolkit::Rect;
using toolkit::Vec2;
using M = shell::PaneMetrics;

}  // namespace

void shell::note_bubble(Area& area, Rect note, Rect note_area, std::string_view name, double deviation_cents,
                        const style::Palette& palette) {
    const toolkit::Font font{Family::monospace, M::bubble_font_size};
    const auto& fonts = area.ui().fonts();
    const std::string deviation = deviation_text(deviation_cents);
    const Vec2 name_size = fonts.measure(font, name);
    const Vec2 deviation_size = fonts.measure(font, deviation);
    const Rect bubble =
        bubble_rect(note, note_area, name_size.x + deviation_size.x + (2.0f * M::bubble_padding + M::bubble_text_gap));
    const auto p = area.painter();
    neu::raised(p, bubble, palette.control, palette, {.radius = M::bubble_radius});
    const float y = bubble.centre().y;
    p.text({bubble.min.x + M::bubble_padding, y}, Anchor::left_centre, font, palette.text_strong, name);
    const bool close = std::abs(deviation_cents) <= M::bubble_in_tune_cents;
    const toolkit::Colour near = palette.dark ? palette.green : toolkit::Colour::hex(0x0e8a6bff);
    p.text({bubble.min.x + M::bubble_padding + name_size.x + M::bubble_text_gap, y}, Anchor::left_centre, font, close ? near : palette.amber,
           deviation);
    toolkit::Response r;
    r.id = area.make_id("note-bubble");
    r.rect = bubble;
    area.record(r, toolkit::Role::label, std::string(name) + " " + deviation);
}

std::optional<Rect> shell::region_rect(const Regions& regions, PaneRegion region) {
    switch (region) {
        case PaneRegion::topbar: return regions.topbar;
        case PaneRegion::tabs: return regions.tabs;
        case PaneRegion::rail: return regions.rail;
        case PaneRegion::tracks_drawer: return regions.tracks_drawer;
        case PaneRegion::header: return regions.header;
        case PaneRegion::canvas: return regions.canvas;
        case PaneRegion::sound_editor: return regions.sound_editor;
        case PaneRegion::status: return regions.status;
        case PaneRegion::inspector: return regions.inspector;
        case PaneRegion::dock: return regions.dock;
    }
    return std::nullopt;
}

std::span<const shell::PaneEntry> shell::pane_table() {
    using R = PaneRegion;
    static constexpr PaneEntry table[] = {
        {"topbar", R::topbar, panes::top_bar},
        {"tabs", R::tabs, panes::project_tabs},
        {"rail", R::rail, panes::tool_rail},
        {"tracks-drawer", R::tracks_drawer, panes::tracks_drawer},
        {"header", R::header, panes::track_header},
        {"canvas", R::canvas, panes::canvas_column},
        {"sound-editor", R::sound_editor, panes::sound_editor},
        {"status", R::status, panes::status_line},
        {"inspector", R::inspector, panes::inspector},
        {"dock", R::dock, panes::dock},
    };
    return table;
}

void EditorApp::panes(Area& area, Rect rect, const shell::RegionFlags& flags, const Session& session, Host& host,
                      CommandQueue& queue) {
    const shell::Regions regions = shell::regions(rect, shell, flags);
    for (const shell::PaneEntry& entry : shell::pane_table()) {
        const std::optional<Rect> region = shell::region_rect(regions, entry.region);
        if (!region) continue;
        shell::PaneFrame frame{area, *region, regions, session, host, queue, *this};
        entry.draw(frame);
    }
}

}  // namespace zandrel_vocrest_ui
