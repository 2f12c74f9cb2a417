// Soft surfaces: raised surfaces with a dark shadow down and right and a light one up and left,
// sunken wells shaded inside their edges, linear gradients, the primary-button surface, knob
// bodies, LEDs and the top-edge highlight. Stateless; each call adds its shapes to the painter.
// Sizes, places and switches come last in an options struct, e.g. `{.radius = 6.0f}`.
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
using toolkit::Vec2;

/// A raised surface's corner radius; `strong` casts the wider shadow of a card.
struct SurfaceOptions {
    float radius = 0.0f;
    bool strong = false;
};
/// A well's `depth` 0, 1 or 2 (shallow to deep) and its corner radius.
struct WellOptions {
    int depth = 0;
    float radius = 0.0f;
};
/// A gradient's corner radius and the direction it runs along (any length; none is flat).
struct GradientOptions {
    float radius = 0.0f;
    Vec2 direction{0.0f, 1.0f};
};
/// The primary surface's corner radius; `pressed` drops its shadows.
struct PrimaryOptions {
    float radius = 0.0f;
    bool pressed = false;
};
struct KnobOptions {
    Vec2 centre{};
    float radius = 0.0f;
};
struct LedOptions {
    Vec2 centre{};
    bool lit = false;
};

void raised(const Painter& painter, Rect rect, Colour fill, const Palette& palette, const SurfaceOptions& options);
void sunken(const Painter& painter, Rect rect, Colour fill, const Palette& palette, const WellOptions& options);
/// The inner shading of a well.
void sunken_bands(const Painter& painter, Rect rect, const Palette& palette, const WellOptions& options);
/// The outline of a rounded rectangle as points with unit normals (4 x (segments + 1) of them).
std::vector<toolkit::OutlinePoint> outline(Rect rect, unsigned segments, float radius);
/// A rounded rectangle filled with a linear gradient.
void gradient(const Painter& painter, Rect rect, Colour from, Colour to, const GradientOptions& options);
void primary(const Painter& painter, Rect rect, const Palette& palette, const PrimaryOptions& options);
void knob(const Painter& painter, const Palette& palette, const KnobOptions& options);
void led(const Painter& painter, Colour colour, const Palette& palette, const LedOptions& options);
void top_edge(const Painter& painter, Rect rect, const Palette& palette, float radius);
/// Each channel a + (b - a) t, rounded half away from zero, t held to 0..1.
Colour lerp(Colour a, Colour b, float t);

/// The meshes behind `gradient` and `sunken_bands` (for tests and custom painting).
toolkit::Mesh gradient_mesh(Rect rect, Colour from, Colour to, const GradientOptions& options);
toolkit::Mesh sunken_bands_mesh(Rect rect, const Palette& palette, const WellOptions& options);

}  // namespace zandrel_vocrest_ui::neu
