// The fixed sizes the editor frame lays its panes out with, in points: what lies inside the
// regions that `shell::regions` places (the region sizes themselves are `shell::ShellGeometry`).
#pragma once

#include "zandrel_vocrest_ui/geometry.h"

namespace zandrel_vocrest_ui::shell {

struct PaneMetrics {
    /// The smallest window the frame lays out; a smaller one scrolls over a frame of this size.
    static constexpr toolkit::Vec2 smallest_window{1000.0f, 640.0f};
    /// A region's raised surface: its corner radius and the padding of its pane inside it.
    static constexpr float surface_radius = 18.0f;
    static constexpr float surface_padding = 14.0f;
    /// The width a scroll area keeps for its bar.
    static constexpr float scroll_bar_width = 16.0f;

    // The top bar: the left-hand group ends this far before the right-hand keys.
    static constexpr float topbar_group_gap = 12.0f;
    static constexpr float topbar_spacing = 10.0f;
    static constexpr toolkit::Vec2 compare_size{76.0f, 32.0f};
    static constexpr toolkit::Vec2 menu_bar_size{196.0f, 32.0f};
    /// The room the centre chips need: the algorithm chip shows from the first width on, the
    /// key, tempo and meter chips each join beyond the next.
    static constexpr float algorithm_chip_room = 120.0f;
    static constexpr float key_chip_room = 220.0f;
    static constexpr float tempo_chip_room = 330.0f;
    static constexpr float meter_chip_room = 420.0f;
    // The brand mark: a pill with a wave beside two lines of text.
    static constexpr float brand_height = 28.0f;
    static constexpr float brand_text_left = 36.0f;
    static constexpr float brand_pill_centre = 14.0f;
    static constexpr toolkit::Vec2 brand_pill_half{13.0f, 7.0f};
    static constexpr float brand_font_size = 10.0f;
    static constexpr float product_font_size = 14.0f;

    // The project tabs.
    static constexpr float tab_spacing = 4.0f;
    static constexpr float tab_height = 24.0f;
    static constexpr float tab_gap = 6.0f;

    /// The rule between the tracks drawer's list and its fader.
    static constexpr float drawer_rule_height = 9.0f;

    // The canvas column.
    static constexpr float canvas_radius = 12.0f;
    static constexpr float canvas_frame_radius = 16.0f;
    static constexpr int canvas_bands = 2;
    static constexpr float pitch_ruler_width = 52.0f;
    /// The note area keeps this much above the tempo lane.
    static constexpr float smallest_note_height = 40.0f;
    /// The "BAR" label left of the time ruler.
    static constexpr float bar_label_inset = 8.0f;
    static constexpr float bar_label_font_size = 8.5f;

    /// The sound pane's rows: it scrolls when its region is shorter.
    static constexpr float sound_pane_height = 300.0f;

    // The bubble of the one selected note.
    static constexpr float bubble_font_size = 11.0f;
    static constexpr float bubble_radius = 8.0f;
    static constexpr float bubble_padding = 9.0f;
    static constexpr float bubble_text_gap = 8.0f;
    /// Within this many cents the deviation shows as in tune.
    static constexpr double bubble_in_tune_cents = 5.0;
};

}  // namespace zandrel_vocrest_ui::shell
