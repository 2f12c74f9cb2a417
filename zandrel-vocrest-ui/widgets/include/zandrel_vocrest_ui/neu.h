// Soft surfaces: raised surfaces with a dark shadow down and right and a light one up and left,
// sunken wells shaded inside their edges, linear gradients, the primary-button surface, knob
// bodies, LEDs and the top-edge highlight. Stateless; each call adds its shapes to the painter.
#pragma once

#include <vector>

#include "zandrel_vocrest_ui/outline.h"
#include "zandrel_vocrest_ui/painter.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::neu {

using style::Palette;
using toolkit::Colour;
using toolkit::Painter;
using toolkit::Rect;

void raised(const Painter& painter, Rect rect, Colour fill, const Palette& palette, float radius, bool strong);
void sunken(const Painter& painter, Rect rect, Colour fill, const Palette& palette, int depth, float radius);
/// The inner shading of a well; `depth` 0, 1 or 2 (shallow to deep).
void sunken_bands(const Painter& painter, Rect rect, const Palette& palette, int depth, float radius);
/// The outline of a rounded rectangle as points with unit normals (4 x (segments + 1) of them).
std::vector<toolkit::OutlinePoint> outline(Rect rect, unsigned segments, float radius);
/// A rounded rectangle filled with a linear gradient along (dir_x, dir_y).
void gradient(const Painter& painter, Rect rect, Colour from, Colour to, float radius, float dir_x, float dir_y);
void primary(const Painter& painter, Rect rect, const Palette& palette, bool pressed, float radius);
void knob(const Painter& painter, const Palette& palette, float centre_x, float centre_y, float radius);
void led(const Painter& painter, Colour colour, bool lit, const Palette& palette, float centre_x, float centre_y);
void top_edge(const Painter& painter, Rect rect, const Palette& palette, float radius);
/// Each channel a + (b - a) t, rounded half away from zero, t held to 0..1.
Colour lerp(Colour a, Colour b, float t);

/// The meshes behind `gradient` and `sunken_bands` (for tests and custom painting).
toolkit::Mesh gradient_mesh(Rect rect, Colour from, Colour to, float radius, float dir_x, float dir_y);
toolkit::Mesh sunken_bands_mesh(Rect rect, const Palette& palette, int depth, float radius);

}  // namespace zandrel_vocrest_ui::neu
