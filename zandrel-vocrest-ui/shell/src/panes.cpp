// The frame's panes: the table of every pane and the rule of the region it docks in, the flags
// of the regions shown, the walk that draws each shown pane, and the bubble of a selected note.
#include <cmath>

#include "panes/pane_draws.h"
#include "zandrel_vocrest_ui/editor_app.h"
#include "zandrel_vocrest_ui/harmony_strips.h"
#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/tempo_pane.h"

namespace zandrel_vocrest_ui {
namespace {

using toolkit::Anchor;
using toolkit::Area;
using toolkit::Family;
using toolkit::Rect;
using toolkit::Vec2;
using M = shell::PaneMetrics;

}  // namespace

// Sizes the bubble from its two texts, lets bubble_rect place it by the note and the note area,
// then paints the raised panel first and the texts over it, both centred on one line.
void shell::note_bubble(Area& area, Rect note, Rect note_area, std::string_view name, double deviation_cents,
                        const style::Palette& palette) {
    const toolkit::Font font{Family::monospace, M::bubble_font_size};
    const auto& fonts = area.ui().fonts();
    const std::string deviation = deviation_text(deviation_cents);
    // Both texts are measured in the font they are drawn with: the widths set the bubble's width
    // and where the deviation starts, so another font at either step would make them overlap or
    // run out.
    const Vec2 name_size = fonts.measure(font, name);
    const Vec2 deviation_size = fonts.measure(font, deviation);
    const Rect bubble =
        bubble_rect(note, note_area, name_size.x + deviation_size.x + (2.0f * M::bubble_padding + M::bubble_text_gap));
    const auto p = area.painter();
    neu::raised(p, bubble, palette.control, palette, {.radius = M::bubble_radius});
    const float y = bubble.centre().y;
    p.text({bubble.min.x + M::bubble_padding, y}, Anchor::left_centre, font, palette.text_strong, name);
    // The limit itself counts as in tune, and the sign does not matter. Only the dark palette uses
    // its own green here; the light one takes a fixed colour.
    const bool close = std::abs(deviation_cents) <= M::bubble_in_tune_cents;
    const toolkit::Colour near = palette.dark ? palette.green : toolkit::Colour::hex(0x0e8a6bff);
    p.text({bubble.min.x + M::bubble_padding + name_size.x + M::bubble_text_gap, y}, Anchor::left_centre, font, close ? near : palette.amber,
           deviation);
    toolkit::Response r;
    // The bubble is painted directly, so it is recorded by hand, its label being the name, a space
    // and the deviation.
    r.id = area.make_id("note-bubble");
    r.rect = bubble;
    area.record(r, toolkit::Role::label, std::string(name) + " " + deviation);
}

// A rule points at the member of Regions that holds its rectangle. A row such as "topbar" sets
// always; one such as "tabs" sets shown_at, an optional passed on as it is, so an empty one tells
// panes() to skip the pane. A rule with neither gives no rectangle.
std::optional<Rect> shell::region_rect(const Regions& regions, const RegionRule& rule) {
    if (rule.always != nullptr) return regions.*rule.always;
    if (rule.shown_at != nullptr) return regions.*rule.shown_at;
    return std::nullopt;
}

namespace {

using shell::Band;
using shell::RegionSpace;
using shell::Regions;
using shell::Side;
using G = shell::ShellGeometry;

// Shared by the rows that keep the geometry's common gap; rows with their own spacing pass a
// lambda, and the canvas passes null.
float gap(const G& g) { return g.gap; }

}  // namespace

// Rows are drawn in table order. A row that depends on a flag leaves always null and names its
// rectangle through shown_at; a row without a flag uses always. A new row has to keep that
// pairing, or region_rect reads the wrong member.
std::span<const shell::PaneEntry> shell::pane_table() {
    using F = RegionFlags;
    // Static, because the returned span only points at the array and has to outlive the call.
    static constexpr PaneEntry table[] = {
        {"topbar", {Band::window, Side::top, [](const RegionSpace& s) { return s.geometry.topbar_height; }, gap,
                    nullptr, &Regions::topbar},
         panes::top_bar},
        {"tabs", {Band::window, Side::top, [](const RegionSpace&) { return 28.0f; }, [](const G&) { return 8.0f; },
                  &F::several_tabs, nullptr, &Regions::tabs},
         panes::project_tabs},
        {"rail", {Band::body, Side::left, [](const RegionSpace& s) { return s.geometry.rail_width; }, gap, nullptr,
                  &Regions::rail},
         panes::tool_rail},
        {"tracks-drawer", {Band::body, Side::left, [](const RegionSpace& s) { return s.geometry.drawer_width; }, gap,
                           &F::tracks_drawer_open, nullptr, &Regions::tracks_drawer},
         panes::tracks_drawer},
        {"header", {Band::column, Side::top, [](const RegionSpace& s) { return s.geometry.header_height; },
                    [](const G&) { return 8.0f; }, nullptr, &Regions::header},
         panes::track_header},
        // The canvas column keeps at least 120 points below the header's top.
        {"canvas", {Band::column, Side::rest, [](const RegionSpace&) { return 112.0f; }, nullptr, nullptr,
                    &Regions::canvas},
         panes::canvas_column},
        {"sound-editor", {Band::column, Side::bottom,
                          [](const RegionSpace& s) {
                              // Unlike the other rows, whose sizes are constants or geometry
                              // fields, this height is worked out from the space left, with the
                              // flags passed along because they carry the strips' and tempo lane's
                              // heights.
                              return share_lanes(s.free, s.area.height(), s.geometry, s.flags).sound_height;
                          },
                          gap, &F::sound_editor_shown, nullptr, &Regions::sound_editor},
         panes::sound_editor},
        {"status", {Band::column, Side::bottom, [](const RegionSpace&) { return 22.0f; }, [](const G&) { return 4.0f; },
                    &F::status_shown, nullptr, &Regions::status},
         panes::status_line},
        {"inspector", {Band::body, Side::right, [](const RegionSpace& s) { return s.geometry.inspector_width; }, gap,
                       &F::inspector_shown, nullptr, &Regions::inspector},
         panes::inspector},
        {"dock", {Band::window, Side::bottom, [](const RegionSpace& s) { return s.geometry.dock_height; }, gap, nullptr,
                  &Regions::dock},
         panes::dock},
    };
    return table;
}

// Taken once per frame, before the panes draw. Commands they queue run after drawing, so a region
// switched by one changes the layout in a later frame. One open tab gives several_tabs false, two
// give true; a hidden tempo editor counts as height 0.
shell::RegionFlags EditorApp::region_flags(const Session& session) {
    return {.tracks_drawer_open = tracks_drawer_open,
            .inspector_shown = session.view.show_info_pane,
            .sound_editor_shown = session.view.show_sound_editor,
            .several_tabs = projects.tabs.size() > 1,
            // The status line keeps its place while empty: the canvas and its lanes do not move
            // as messages come and go.
            .status_shown = true,
            .strips_height = harmony_strips::total_height(session, state<harmony_strips::Strips>()),
            .tempo_lane_height = session.view.show_tempo_editor ? state<TempoPane>().height : 0.0f};
}

// Lays out the regions once for the whole rect, then walks the table. The session is const here:
// panes ask for changes through the queue, which ui() runs after drawing.
void EditorApp::panes(Area& area, Rect rect, const shell::RegionFlags& flags, const Session& session, Host& host,
                      CommandQueue& queue) {
    const shell::Regions regions = shell::regions(rect, shell, flags);
    const shell::FrameFacts facts{projects, running, status, dialogs.recent_list, prefs_window.open, tracks_drawer_open,
                                  playhead};
    for (const shell::PaneEntry& entry : shell::pane_table()) {
        const std::optional<Rect> region = shell::region_rect(regions, entry.region);
        if (!region) continue;
        // Each pane gets its own rectangle and also all the regions, since one may need more than
        // its own: canvas_column reads tempo_lane_height from them.
        shell::PaneFrame frame{area,    *region,      regions, session, host,           queue,
                               palette, editor_theme, shell,   states,  window_requests, facts};
        entry.draw(frame);
    }
}

}  // namespace zandrel_vocrest_ui
