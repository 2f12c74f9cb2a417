// The geometry of the editor window: the sizes of its regions and the arithmetic that places
// the top bar, project tabs, tool rail, tracks drawer, header, canvas, sound editor, status line,
// inspector and dock.
#pragma once

#include <optional>
#include <string>

#include "zandrel_vocrest_ui/canvas_view.h"
#include "zandrel_vocrest_ui/geometry.h"

namespace zandrel_vocrest_ui::shell {

using toolkit::Rect;

/// The 22 sizes of the window's regions in points. The unnamed ones are sizes of the panes
/// that receive the record (rail, header, info pane, dock) and keep their places.
struct ShellGeometry {
    float pane_width = 232.0f;
    float pane_height = 104.0f;
    float margin = 12.0f;
    float gap = 12.0f;
    float topbar_height = 56.0f;
    float rail_width = 64.0f;
    float inspector_width = 264.0f;
    float dock_height = 148.0f;
    float header_height = 36.0f;
    float drawer_width = 208.0f;
    float sound_height = 200.0f;
    float dock_group_width = 300.0f;
    float key_size = 44.0f;
    float topbar_key_size = 36.0f;
    float dock_key_size = 48.0f;
    float size_15 = 56.0f;
    float size_16 = 64.0f;
    float size_17 = 8.0f;
    float size_18 = 12.0f;
    float rail_radius = 18.0f;
    float slider_width = 90.0f;
    float canvas_inset = 6.0f;
};

/// The canvas column's fixed rows: the time ruler above the strips and the navigator at the foot.
inline constexpr float time_ruler_height = 22.0f;
inline constexpr float navigator_height = 18.0f;
/// The lowest the sound editor's region gets when the window is crowded (it scrolls inside):
/// its bars and their values still show.
inline constexpr float smallest_sound_height = 100.0f;
/// The lowest the tempo lane gets beside the sound editor: its scale and tempo line still show.
inline constexpr float smallest_tempo_lane_height = 90.0f;

/// Which optional regions are shown.
struct RegionFlags {
    bool tracks_drawer_open = false;
    bool inspector_shown = false;
    bool sound_editor_shown = false;
    bool several_tabs = false;
    bool status_shown = false;
    /// The heights the canvas column's lanes ask for: the key and chord strips above the note
    /// area, the tempo lane below it (0 while hidden).
    float strips_height = 0.0f;
    float tempo_lane_height = 0.0f;
};

struct Regions {
    Rect topbar;
    std::optional<Rect> tabs;
    Rect rail;
    std::optional<Rect> tracks_drawer;
    Rect header;
    std::optional<Rect> sound_editor;
    std::optional<Rect> status;
    std::optional<Rect> inspector;
    Rect canvas;
    Rect dock;
    /// The height the tempo lane gets (it scrolls when that is less than it asked for).
    float tempo_lane_height = 0.0f;
};

/// How the sound editor and the tempo lane share the canvas column below the header and above
/// the status line (`column`): the sound editor's height (while shown) and the tempo lane's.
struct LaneShare {
    float sound_height = 0.0f;
    float tempo_lane_height = 0.0f;
};
LaneShare share_lanes(Rect column, float area_height, const ShellGeometry& geometry, const RegionFlags& flags);

/// The rectangles of every region of the area, placed by the rules of `pane_table`; the
/// optional ones only when their flag is on.
/// The note area keeps about a third of the area's height: when the tempo lane and the sound
/// editor do not fit beside it, they share what is left, each keeping its smallest height
/// (`smallest_sound_height`, `smallest_tempo_lane_height`), for which the note area gives way
/// down to a fifth of the area's height.
Regions regions(Rect area, const ShellGeometry& geometry, const RegionFlags& flags);

/// What the rulers and the canvas are given: the note area and the visible window of the
/// document (samples and cents).
using editor::CanvasView;
using editor::canvas_view;

/// Where the bubble of a selected note drawn at `note` goes: 22 points high and `width` wide,
/// its left edge at the note's, kept 4 points inside the note area (the left edge wins when
/// the area is too narrow), its top 30 points above the note's but not above 4 points below
/// the area's top.
Rect bubble_rect(Rect note, Rect note_area, float width);
/// "+12 ct": a deviation in whole cents, its sign always shown.
std::string deviation_text(double cents);

}  // namespace zandrel_vocrest_ui::shell
