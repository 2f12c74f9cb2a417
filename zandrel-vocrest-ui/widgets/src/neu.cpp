/*
 * Paints the soft raised and sunken surfaces that the widgets are built from, together with
 * gradients, knobs, lamps and edge lines. Light is treated as coming from the top left: raised
 * shapes get a light shadow on that side and a dark one opposite, and sunken shapes reverse this
 * along their rim. Blurred shadows go straight to the painter, while gradients and sunken rims are
 * first built as meshes from a rounded outline and then painted. Nothing is kept between calls, so
 * the order of painting alone decides what covers what.
 */
#include "zandrel_vocrest_ui/neu.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_ui::neu {
namespace {

// The radius is limited to half the shorter side: a 38 by 20 rect asked for 18 gets 10. The inner
// max keeps the upper bound at zero or more for an inverted rect, since std::clamp is undefined
// when its bounds cross.
void soft_shadow(const Painter& painter, Rect rect, Colour colour, float radius, float blur) {
    const float half_short = std::min(rect.width(), rect.height()) * 0.5f;
    painter.fill_rect_blurred(rect, std::clamp(radius, 0.0f, std::max(half_short, 0.0f)), colour, blur);
}

// The cast cuts off the fraction, so 0.5 gives 127. Clamping first keeps the value inside the byte
// range.
std::uint8_t alpha_of(float x) { return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f); }

}  // namespace

void raised(const Painter& painter, Rect rect, Colour fill, const Palette& palette, const SurfaceOptions& options) {
    const float radius = options.radius;
    const bool strong = options.strong;
    const float d = strong ? 6.0f : 3.0f;
    const float b = strong ? 14.0f : 6.0f;
    soft_shadow(painter, rect.moved({d, d}), palette.dark_shadow, radius, b);
    soft_shadow(painter, rect.moved({-d, -d}), palette.light_shadow, radius, b);
    // The fill comes last so that it covers the parts of both shadows lying under the shape and
    // leaves just their offset rims visible.
    painter.fill_rect(rect, radius, fill);
}

void sunken(const Painter& painter, Rect rect, Colour fill, const Palette& palette, const WellOptions& options) {
    painter.fill_rect(rect, options.radius, fill);
    sunken_bands(painter, rect, palette, options);
}

std::vector<toolkit::OutlinePoint> outline(Rect rect, unsigned segments, float radius) {
    return toolkit::rounded_outline(rect, segments, radius);
}

// Projects every outline point onto the direction and colours it by where it falls between the
// smallest and largest projection. The triangles form a fan around the centre, which relies on the
// outline being convex.
toolkit::Mesh gradient_mesh(Rect rect, Colour from, Colour to, const GradientOptions& options) {
    const auto points = outline(rect, 8, options.radius);
    float dx = options.direction.x;
    float dy = options.direction.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A zero direction is left as it is. All projections are then 0 and the whole mesh takes the
    // from colour.
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
    }
    const Vec2 c = rect.centre();
    std::vector<float> t(points.size());
    float tmin = 0.0f, tmax = 0.0f;
    for (std::size_t k = 0; k < points.size(); ++k) {
        t[k] = (points[k].point.x - c.x) * dx + (points[k].point.y - c.y) * dy;
        tmin = k == 0 ? t[k] : std::min(tmin, t[k]);
        tmax = k == 0 ? t[k] : std::max(tmax, t[k]);
    }
    // The floor of 1 avoids dividing by zero. A shape spanning less than one point along the
    // direction therefore uses part of the colour range.
    const float span = std::max(tmax - tmin, 1.0f);
    toolkit::Mesh mesh;
    // The centre projects to 0, so its position is -tmin / span. With projections from -20 to 20
    // this is 20 / 40, the midpoint of the two colours.
    mesh.vertices.push_back({c, lerp(from, to, (0.0f - tmin) / span)});
    for (std::size_t k = 0; k < points.size(); ++k)
        mesh.vertices.push_back({points[k].point, lerp(from, to, (t[k] - tmin) / span)});
    const auto n = static_cast<std::uint32_t>(points.size());
    // Vertex 0 is the centre and the outline occupies 1 to n. The last triangle wraps back to 1;
    // with four points it is 0, 4, 1.
    for (std::uint32_t k = 1; k <= n; ++k) mesh.indices.insert(mesh.indices.end(), {0u, k, k == n ? 1u : k + 1});
    return mesh;
}

void gradient(const Painter& painter, Rect rect, Colour from, Colour to, const GradientOptions& options) {
    painter.mesh(gradient_mesh(rect, from, to, options));
}

toolkit::Mesh sunken_bands_mesh(Rect rect, const Palette& palette, const WellOptions& options) {
    toolkit::Mesh mesh;
    const int depth = std::clamp(options.depth, 0, 2);
    const float limits[] = {4.0f, 8.0f, 12.0f};
    const float strengths[] = {0.85f, 0.9f, 1.0f};
    const Colour dark = depth == 2 ? palette.deep_shadow : palette.dark_shadow;
    // Capping the band at 45 percent of either side keeps opposite bands from meeting. A 38 by 20
    // rect at depth 0 gets min(4, 17.1, 9) = 4.
    const float band = std::min({limits[depth], 0.45f * rect.width(), 0.45f * rect.height()});
    // Below about 1.1 points of width or height the band falls under 0.5, and the empty mesh draws
    // nothing.
    if (!(band >= 0.5f)) return mesh;
    const auto points = outline(rect, 8, options.radius);
    const float l = -1.0f / std::sqrt(2.0f);
    for (const auto& p : points) {
        // This is the dot product of the outline normal with the unit vector to the top left: 1
        // facing that way, about 0.71 on a straight left edge, and negative on the right and
        // bottom.
        const float facing = p.normal.x * l + p.normal.y * l;
        const float k = facing * strengths[depth];
        const Colour colour = facing > 0.0f ? dark : palette.light_shadow;
        // The minus sign turns the negative facing of the lit side into a positive strength, at 80
        // percent of the dark side. At depth 0 a left edge gets about 0.60 dark and a right edge
        // about 0.48 light.
        const float a = facing > 0.0f ? k : -0.8f * k;
        mesh.vertices.push_back({p.point, colour.at_alpha(alpha_of(a))});
        // Each outline point yields three vertices going inward. The strength has dropped to 40
        // percent after 35 percent of the band, which makes a steep start and a long tail.
        mesh.vertices.push_back({p.point - p.normal * (0.35f * band), colour.at_alpha(alpha_of(0.4f * a))});
        mesh.vertices.push_back({p.point - p.normal * band, Colour{}});
    }
    const auto n = static_cast<std::uint32_t>(points.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        // The modulo joins the last point to the first and closes the ring. The factor 3 below
        // matches the three vertices pushed per point.
        const std::uint32_t j = (i + 1) % n;
        const std::uint32_t a = 3 * i, b = 3 * j;
        mesh.indices.insert(mesh.indices.end(),
                            {a, a + 1, b, a + 1, b + 1, b, a + 1, a + 2, b + 1, a + 2, b + 2, b + 1});
    }
    return mesh;
}

void sunken_bands(const Painter& painter, Rect rect, const Palette& palette, const WellOptions& options) {
    painter.mesh(sunken_bands_mesh(rect, palette, options));
}

void primary(const Painter& painter, Rect rect, const Palette& palette, const PrimaryOptions& options) {
    const float radius = options.radius;
    const bool pressed = options.pressed;
    // A pressed surface loses both outer shadows, so it appears to lie flat; its rim also becomes
    // fainter below.
    if (!pressed) {
        soft_shadow(painter, rect.moved({4, 4}), Colour::hex(0x0a1c4d5a), radius, 12.0f);
        soft_shadow(painter, rect.moved({-4, -4}), palette.light_shadow, radius, 10.0f);
    }
    gradient(painter, rect, palette.primary_top, palette.primary_bottom, {.radius = radius, .direction = {0.0f, 1.0f}});
    // A one-point rim inside the rectangle shrunk by half a point.
    const Rect rim = rect.shrunk(1.0f);
    painter.stroke_rect(rim, toolkit::whole_radius(radius), 1.0f,
                        pressed ? Colour::hex(0x14141414) : Colour::hex(0x40404040));
}

void knob(const Painter& painter, const Palette& palette, const KnobOptions& options) {
    const float cx = options.centre.x;
    const float cy = options.centre.y;
    const float r = options.radius;
    // With a radius of half its side, this square is painted as a circle by the shadow and
    // gradient helpers.
    const Rect square{{cx - r, cy - r}, {cx + r, cy + r}};
    soft_shadow(painter, square.moved({2, 2}), palette.dark_shadow, r, 5.0f);
    soft_shadow(painter, square.moved({-2, -2}), palette.light_shadow, r, 5.0f);
    gradient(painter, square, palette.bevel_top, palette.bevel_bottom, {.radius = r, .direction = {0.57f, 0.82f}});
}

void led(const Painter& painter, Colour colour, const Palette& palette, const LedOptions& options) {
    const float cx = options.centre.x;
    const float cy = options.centre.y;
    // An unlit lamp ignores the given colour and shows a border-coloured dot of the same 2-point
    // radius. The wider halo must be painted before the core.
    if (options.lit) {
        painter.fill_circle({cx, cy}, 4.0f, colour.at_alpha(63));
        painter.fill_circle({cx, cy}, 2.0f, colour);
    } else {
        painter.fill_circle({cx, cy}, 2.0f, palette.border);
    }
}

void top_edge(const Painter& painter, Rect rect, const Palette& palette, float radius) {
    if (!palette.dark) return;
    // Both ends are pulled in by 0.7 of the radius to keep the line off the rounded corners, 8.4
    // points for a radius of 12. The half-point offset makes a 1-point line fill exactly the first
    // point below the edge.
    painter.line({rect.min.x + 0.7f * radius, rect.min.y + 0.5f}, {rect.max.x - 0.7f * radius, rect.min.y + 0.5f}, 1.0f,
                 Colour::hex(0x0a0a0a0a));
}

Colour lerp(Colour a, Colour b, float t) {
    // Written as a negated test so that a NaN also becomes 0; std::clamp would let it through to
    // the byte cast, which is undefined for NaN.
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        // Rounds to the nearest step instead of cutting off: from 10 to 20 at 0.25 gives 12.5 and
        // so 13.
        const float v = zandrel_vocrest_math::numeric::round_half_away(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

}  // namespace zandrel_vocrest_ui::neu
