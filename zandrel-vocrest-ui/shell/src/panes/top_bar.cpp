// The top bar: the right-hand keys first (right to left), then the left-hand group (brand mark,
// menu bar, project chip and the centre chips) up to a gap before them.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "pane_draws.h"
#include "zandrel_vocrest_ui/info_pane.h"
#include "zandrel_vocrest_ui/menus.h"
#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/tempo_pane.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::shell::panes {
namespace {

using toolkit::Vec2;

// Gives the text for the project chip: "Untitled" while the session has no path, otherwise the
// file name without its folders and, where it has one, without the project extension.
std::string project_label(const Session& session) {
    if (!session.project_path) return "Untitled";
    std::string stem = std::filesystem::path(*session.project_path).filename().string();
    constexpr std::string_view extension = ".zandrel-vocrest";
    // The strict size test keeps the result from becoming empty: "song.zandrel-vocrest" becomes
    // "song", while a file named just ".zandrel-vocrest" keeps its full name.
    if (stem.size() > extension.size() && stem.ends_with(extension)) stem.resize(stem.size() - extension.size());
    return stem;
}

// Reserves the space first, as wide as the wider of the two measured text lines plus their left
// offset, then paints pill, wave and text relative to the rectangle it got back.
void brand_mark(Area& area, const style::Palette& palette) {
    const auto& fonts = area.ui().fonts();
    const toolkit::Font brand_font{Family::proportional, M::brand_font_size};
    const toolkit::Font product_font = style::semibold(M::product_font_size);
    const Vec2 brand = fonts.measure(brand_font, "Zandrel");
    const Vec2 product = fonts.measure(product_font, "Vocrest");
    toolkit::Response r =
        area.allocate_response({std::max(brand.x, product.x) + M::brand_text_left, M::brand_height}, toolkit::Sense::hover);
    const auto p = area.painter();
    const Vec2 c{r.rect.min.x + M::brand_pill_centre, r.rect.centre().y};
    const Rect pill{c - M::brand_pill_half, c + M::brand_pill_half};
    neu::gradient(p, pill, palette.accent, palette.violet, {.radius = M::brand_pill_half.y, .direction = {1.0f, 0.0f}});
    std::vector<Vec2> line;
    // 25 points make 24 equal steps, so `t` runs from 0 to 1 inclusive. The wave spans 20 units,
    // starting 3 from the pill's left edge, and makes one and a quarter turns, so it starts on the
    // centre line and ends 3 units off it.
    for (int k = 0; k < 25; ++k) {
        const float t = static_cast<float>(k) / 24.0f;
        line.push_back({pill.min.x + 3.0f + t * 20.0f, c.y + 3.0f * std::sin(t * 6.2831853f * 1.25f)});
    }
    p.polyline(line, false, 1.5f, toolkit::Colour::hex(0xffffffff).at_alpha(230));
    // Centres the two lines as one block: with heights 10 and 16 the first line starts 13 above
    // the centre and the second 10 below that.
    const float top = r.rect.centre().y - (brand.y + product.y) * 0.5f;
    p.text({r.rect.min.x + M::brand_text_left, top}, Anchor::left_top, brand_font, palette.text_muted, "Zandrel");
    p.text({r.rect.min.x + M::brand_text_left, top + brand.y}, Anchor::left_top, product_font, palette.text_strong, "Vocrest");
    area.record(r, toolkit::Role::image, "Zandrel - Vocrest");
}

}  // namespace

// Window matters leave as requests, while changes to the session or its view leave as queued
// commands; neither is applied here. The right-hand keys must be laid out first, because their
// final cursor decides how much room the left-hand group gets.
void top_bar(PaneFrame& f) {
    const Session& session = f.session;
    CommandQueue& queue = f.queue;
    const style::Palette& pal = f.palette;
    Area topbar = f.area.child(f.rect, Layout::left_to_right, "topbar");
    Area right = topbar.child(f.rect, Layout::right_to_left, "right");
    const float key = f.geometry.topbar_key_size;
    if (widgets::round_key(right, icons::settings, "Preferences",
                           {.size = key, .active = f.facts.preferences_open}, pal).clicked)
        f.requests.push(WindowRequest::preferences);
    {
        // Icon and hover text both show the theme a click leads to, not the current one.
        const toolkit::Response theme_key =
            widgets::round_key(right, pal.dark ? icons::sun : icons::moon, "Theme", {.size = key}, pal);
        widgets::hover_text(theme_key, pal.dark ? "Light theme" : "Dark theme");
        if (theme_key.clicked) f.requests.push(WindowRequest::theme);
    }
    const bool sound_shown = session.view.show_sound_editor;
    if (widgets::round_key(right, icons::sound_editor, "Sound Editor",
                           {.size = key, .active = sound_shown}, pal).clicked)
        queue.push_back({"view.set_option", Value::object({{"name", "show_sound_editor"}, {"value", !sound_shown}})});
    if (widgets::round_key(right, icons::tracks, "Tracks",
                           {.size = key, .active = f.facts.tracks_drawer_open}, pal).clicked)
        f.requests.push(WindowRequest::tracks_drawer);
    const widgets::Segment compare_items[] = {{"A", "Compare original (A)"}, {"B", "Compare edited (B)"}};
    const bool compare_on = session.document.compare;
    // Segment 0 stands for compare on and segment 1 for off. Choosing the segment that is already
    // in force queues nothing, so repeated clicks do not pile up commands.
    if (auto chosen = widgets::segmented(right, compare_items, compare_on ? 0u : 1u,
                                         {.fill = true, .width = M::compare_size.x, .height = M::compare_size.y}, pal)) {
        if ((*chosen == 0) != compare_on)
            queue.push_back({"options.compare", Value::object({{"on", *chosen == 0}})});
    }
    {
        // Redo is drawn before undo because this area fills from right to left, which puts undo on
        // the left of the pair.
        const auto redo = widgets::round_key(right, icons::redo, "Redo", {.size = key}, pal);
        widgets::hover_text(redo, "Redo");
        if (redo.clicked) queue.push_back({"edit.redo", Value::object({})});
        const auto undo = widgets::round_key(right, icons::undo, "Undo", {.size = key}, pal);
        widgets::hover_text(undo, "Undo");
        if (undo.clicked) queue.push_back({"edit.undo", Value::object({})});
    }
    // Adds one item spacing back to the right group's cursor, then takes off the group gap: a
    // cursor at 900 with spacing 8 and gap 20 gives 888. A key added on the right must come before
    // this line, or the left group would run under it.
    const float right_edge = right.cursor().x + right.spacing() - M::topbar_group_gap;
    Area left = topbar.child({f.rect.min, {right_edge, f.rect.max.y}}, Layout::left_to_right, "left");
    left.set_spacing(M::topbar_spacing);
    brand_mark(left, pal);
    {
        // The menu bar; the Track menu holds the track list's own menu for its current track.
        const tempo_menu::MenuContext tempo_context = f.states.get<tempo_pane::TempoPane>().menu_context(session, f.host.position());
        auto& tracks = f.states.get<info_pane::InfoPane>().tracks;
        // Adapts the track list's `menu_items` to the argument order the menu bar calls with. It
        // captures `tracks` by reference, so the info pane's state must outlive the callback.
        const panels::TrackItems track_items = [&tracks](toolkit::Ui& ui, const Session& s, std::uint32_t track,
                                                         CommandQueue& q) { tracks.menu_items(ui, s, track, q); };
        const Rect menus = left.allocate(M::menu_bar_size);
        panels::menu_bar(left, menus,
                         {session, f.host, f.facts.recent_files, f.requests, tracks.current(session), track_items,
                          tempo_context, queue});
    }
    {
        const std::string label = project_label(session);
        // The unsaved state is put into the name as well, so it does not depend on seeing the
        // amber light.
        const std::string name = session.modified ? "Project " + label + ", unsaved" : "Project " + label;
        widgets::chip(left, "Project", topbar::chip_label(label), name,
                      {.led = session.modified ? std::optional(pal.amber) : std::nullopt}, pal);
    }
    // Comes last on the left, since the width handed over is what remains between the cursor and
    // `right_edge`: 888 minus a cursor at 600 leaves 288.
    center_chips(left, right_edge - left.cursor().x, f);
}

}  // namespace zandrel_vocrest_ui::shell::panes
