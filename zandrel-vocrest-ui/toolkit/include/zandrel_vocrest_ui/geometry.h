// Points and rectangles in the toolkit's points, y growing downwards.
#pragma once

#include <algorithm>

namespace zandrel_vocrest_ui::toolkit {

// Plain values with constexpr arithmetic: each operation returns a new value. Corners are never
// reordered, so a rectangle whose max is less than its min on an axis stays inverted and contains
// no point.
struct Vec2 {
    float x = 0.0f, y = 0.0f;
    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
    friend constexpr bool operator==(Vec2, Vec2) = default;
};

/// A rectangle by its min and max corners.
struct Rect {
    Vec2 min, max;

    static constexpr Rect from_size(Vec2 min, Vec2 size) { return {min, min + size}; }
    constexpr float width() const { return max.x - min.x; }
    constexpr float height() const { return max.y - min.y; }
    constexpr Vec2 size() const { return {width(), height()}; }
    constexpr Vec2 centre() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    // Both sides lose twice `by`: 10 x 6 shrunk by 2 is 6 x 2, but by 4 its height becomes -2.
    constexpr Rect shrunk(float by) const { return {{min.x + by, min.y + by}, {max.x - by, max.y - by}}; }
    constexpr Rect grown(float by) const { return shrunk(-by); }
    constexpr Rect moved(Vec2 by) const { return {min + by, max + by}; }
    // Max edges are excluded, so a point on the edge shared by two adjacent rectangles hits just
    // one.
    constexpr bool contains(Vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
    // Disjoint inputs give an inverted result: x spans 0..2 and 5..8 yield 5..2, width -3.
    constexpr Rect intersect(const Rect& o) const {
        return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
                {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace zandrel_vocrest_ui::toolkit
