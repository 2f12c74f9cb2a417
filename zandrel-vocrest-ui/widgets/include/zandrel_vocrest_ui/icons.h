// Line-art icons on a 20 by 20 grid, scaled into any rectangle and drawn in any colour.
#pragma once

#include <cstdint>
#include <span>

#include "zandrel_vocrest_ui/painter.h"

namespace zandrel_vocrest_ui::icons {

using toolkit::Colour;
using toolkit::Painter;
using toolkit::Rect;
using toolkit::Vec2;

enum Kind : std::uint8_t {
    pointer, pitch, sound, time, separation, note_assign, scroll, zoom, undo, redo, tracks, sound_editor,
    sun, moon, settings, pitch_lines, follow_playhead, zoom_selection, to_start, play, stop, pause, loop,
    mute, reset, chevron_down,
    none   // widgets that may show no icon; never drawn
};

struct Stroke {
    float width = 1.0f;
    Colour colour;
};

/// Draws icon `kind` into `rect` in `colour` (strokes 1.6 grid units wide).
void draw(const Painter& painter, Rect rect, Kind kind, Colour colour);
/// One open polyline of grid points mapped into `rect`.
void poly(const Painter& painter, Rect rect, std::span<const Vec2> points, Stroke stroke);
/// A part of a circle in grid units, from `from_degrees` to `to_degrees` inclusive (0 points
/// right, 90 down).
struct ArcOptions {
    Vec2 centre{};
    float radius = 0.0f;
    float from_degrees = 0.0f;
    float to_degrees = 360.0f;
};
/// An open polyline of 19 points along the arc, mapped into `rect`.
void arc(const Painter& painter, Rect rect, Stroke stroke, const ArcOptions& options);

}  // namespace zandrel_vocrest_ui::icons
