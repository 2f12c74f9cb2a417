/*
 * Draws a fixed page in immediate mode: each call sets up the look, lays out rows at absolute
 * rectangles and draws the widgets from the values in the Gallery it is given. What a widget
 * reports back goes into that Gallery, which the caller must keep between frames, or edits would
 * be lost. The same call records where the card, the dial and its focus ring landed, so those
 * fields hold nothing useful before the first frame.
 */
#include "zandrel_vocrest_ui/gallery.h"

#include <cstdio>

#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::window {

using toolkit::Area;
using toolkit::Layout;
using toolkit::Rect;

void draw_gallery(Area& root, Gallery& g) {
    const style::Palette palette = style::Palette::for_theme(g.light);
    style::install_fonts(root.ui());
    style::apply_visuals(root.ui(), palette);
    style::store(root.ui(), palette);
    const auto p = root.painter();
    // Painted first, since everything after it lies on top.
    p.fill_rect(root.rect(), 0.0f, palette.panel);

    g.card = {{40, 40}, {600, 330}};
    widgets::card(root, g.card, {.fill = palette.window}, palette);
    Area title = root.child({{64, 56}, {560, 76}}, Layout::left_to_right, "title");
    widgets::panel_title(title, "Widget kit", palette);

    Area keys = root.child({{64, 90}, {580, 140}}, Layout::left_to_right, "keys");
    widgets::key(keys, icons::pitch, "Pitch tool", "2", {.size = 44, .active = true, .led = palette.accent}, palette);
    widgets::key(keys, icons::time, "Time tool", "5", {.size = 44, .led = palette.accent}, palette);
    widgets::icon_key(keys, icons::zoom, "Zoom tool", {.size = 36}, palette);
    widgets::round_key(keys, icons::undo, "Undo", {.size = 36}, palette);
    widgets::small_key(keys, "^", "Up", {}, palette);
    widgets::pill_key_icon(keys, icons::loop, "Cycle", "Cycle",
                           {.height = 32, .led = palette.green, .active = true}, palette);
    widgets::play_key(keys, {.size = 40}, palette);
    widgets::primary_button(keys, "Apply", "Apply", {.width = 76, .height = 32}, palette);

    Area values = root.child({{64, 150}, {580, 240}}, Layout::left_to_right, "values");
    widgets::DialSpec spec;
    spec.title = "Intensity";
    spec.name = "Intensity";
    spec.diameter = 56;
    spec.format = [](float v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f %%", static_cast<double>(v * 100.0f));
        return std::string(buffer);
    };
    // The dial keeps no value here: it is given the stored one and hands back an edit. The default
    // 0.35 reads "35 %".
    const widgets::DialOutput dial = widgets::dial(values, spec, palette, g.dial_value);
    if (dial.changed) g.dial_value = dial.value;
    // Asked in each frame while the flag is set, and only after the dial is drawn, because its id
    // comes from the response.
    if (g.focus_dial) root.ui().request_focus(dial.response.id);
    g.dial_centre = dial.response.rect.centre();
    {
        // For the diameter of 56, well is 24 and w is 56 / 18 = 3.11, inside its limits, so the
        // radius is 24 - 5 - 3.11 - 3 + 1 = 13.89 points.
        const float well = (spec.diameter - 8.0f) * 0.5f;
        const float w = std::clamp(spec.diameter / 18.0f, 2.5f, 4.0f);
        g.focus_ring_radius = (well - 5.0f) - w - 3.0f + 1.0f;
    }
    const auto drag = widgets::drag_field(values, "Attack", "Attack", {-100.0f, 100.0f}, g.drag_value,
                                          {.width = 110, .speed = 1.0f, .unit = "%"}, palette);
    if (drag.changed) g.drag_value = drag.value;
    widgets::field(values, "Start", "1.2.3", {.width = 110}, palette);
    g.slider_value = widgets::hslider(values, g.slider_value, "Zoom", {2.0f, 12.0f}, {.width = 112}, palette).value;

    Area switches = root.child({{64, 250}, {580, 310}}, Layout::left_to_right, "switches");
    // The toggle was drawn with the old state, so a click shows in the next frame.
    if (widgets::toggle(switches, "Snap", {.on = g.toggle_on}, palette).clicked) g.toggle_on = !g.toggle_on;
    widgets::tiny_toggle(switches, "M", "Mute", {.size = 24, .on = true}, palette);
    const widgets::Segment items[] = {{"Edit", "Edit mode"}, {"Assign", "Assignment mode"}, {"Tempo", "Tempo mode"}};
    // An empty result leaves the segment as it was.
    if (auto s = widgets::segmented(switches, items, g.segment, {.height = 28}, palette)) g.segment = *s;
    widgets::chip(switches, "Tempo", "120.00 BPM", "Song tempo", {.led = palette.amber, .dropdown = true}, palette);

    // The icons, and the deepest well.
    Area icons_row = root.child({{40, 360}, {1000, 400}}, Layout::left_to_right, "icons");
    // Relies on the drawable kinds counting up from 0 with none right after the last.
    for (int kind = 0; kind < icons::none; ++kind) {
        const Rect box = icons_row.allocate({24, 24});
        icons::draw(p, box, static_cast<icons::Kind>(kind), palette.text_muted);
    }
    // Right of the card, which ends at x = 600; the knob below is centred under the well, (640 +
    // 900) / 2 = 770.
    neu::sunken(p, {{640, 40}, {900, 200}}, palette.panel, palette, {.depth = 2, .radius = 16});
    neu::knob(p, palette, {.centre = {770, 270}, .radius = 40});
}

}  // namespace zandrel_vocrest_ui::window
