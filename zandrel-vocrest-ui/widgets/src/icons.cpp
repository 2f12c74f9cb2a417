/*
 * Builds icons from a few strokes and fills written in grid coordinates, with y growing downwards.
 * The drawing entry point bundles the painter, the grid mapping and one stroke into a short-lived
 * helper, and a switch picks the shapes for the kind. Lines and arcs pass through the public
 * polyline function, which does the mapping to the screen; circles, frames and fills are mapped in
 * the helper and go straight to the painter. No state is kept between calls.
 */
#include "zandrel_vocrest_ui/icons.h"

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace zandrel_vocrest_ui::icons {
namespace {

// Grid to screen: points by width and height, lengths by the width alone.
struct Grid {
    Rect rect;
    Vec2 at(Vec2 g) const { return {rect.min.x + g.x * rect.width() / 20.0f, rect.min.y + g.y * rect.height() / 20.0f}; }
    // In a rectangle 40 wide, a length of 3 becomes 6 whatever the height, so rings stay round in
    // a rectangle that is not square, while arcs, mapped point by point, stretch with it.
    float len(float l) const { return l * rect.width() / 20.0f; }
};

float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

// Holds the painter by reference, so it must not outlive the draw call that makes it. The stroke
// width is already in screen units; only the coordinates are still on the grid.
struct Drawer {
    const Painter& painter;
    Grid grid;
    Stroke stroke;

    // The list is copied into a vector because poly takes a span; the temporary lives until the
    // call returns.
    void lines(std::initializer_list<Vec2> points) const { poly(painter, grid.rect, std::vector<Vec2>(points), stroke); }
    void ring(Vec2 c, float r) const { painter.stroke_circle(grid.at(c), grid.len(r), stroke.width, stroke.colour); }
    void disc(Vec2 c, float r) const { painter.fill_circle(grid.at(c), grid.len(r), stroke.colour); }
    void curve(Vec2 c, float r, float a0, float a1) const {
        arc(painter, grid.rect, stroke, {.centre = c, .radius = r, .from_degrees = a0, .to_degrees = a1});
    }
    void rays(Vec2 c, float r0, float r1, float step_degrees) const {
        // Stopping at 359 keeps a ray from being drawn twice at 0 and 360, even if the summed
        // steps fall slightly short of 360. A step of 45 gives eight rays, 0 to 315. The step must
        // be positive or the loop does not end.
        for (float a = 0.0f; a < 359.0f; a += step_degrees) {
            const Vec2 d{std::cos(radians(a)), std::sin(radians(a))};
            lines({c + d * r0, c + d * r1});
        }
    }
    // Rectangle outline on its edge line; `radius` in screen points, whole.
    void frame(Vec2 a, Vec2 b, float radius) const {
        painter.stroke_rect({grid.at(a), grid.at(b)}, radius, stroke.width, stroke.colour);
    }
    void block(Vec2 a, Vec2 b, float radius) const { painter.fill_rect({grid.at(a), grid.at(b)}, radius, stroke.colour); }
    void triangle(Vec2 a, Vec2 b, Vec2 c) const {
        const Vec2 pts[] = {grid.at(a), grid.at(b), grid.at(c)};
        painter.fill_convex(pts, stroke.colour);
    }
    void bars() const {
        // All bars stand on y = 17, so a smaller second y makes a taller bar: 11 gives a height of
        // 6, 3 gives 14.
        lines({{3, 17}, {3, 11}});
        lines({{7, 17}, {7, 5}});
        lines({{11, 17}, {11, 9}});
        lines({{15, 17}, {15, 3}});
        lines({{18, 17}, {18, 13}});
    }
};

}  // namespace

void poly(const Painter& painter, Rect rect, std::span<const Vec2> points, Stroke stroke) {
    // Written as a negated comparison so that a NaN width is rejected along with zero and negative
    // ones.
    if (points.size() < 2 || !(stroke.width > 0.0f) || stroke.colour.a == 0) return;
    const Grid grid{rect};
    std::vector<Vec2> mapped;
    mapped.reserve(points.size());
    for (Vec2 p : points) mapped.push_back(grid.at(p));
    // The line is left open, so a closed shape must repeat its first point at the end, as the
    // pointer does.
    painter.polyline(mapped, false, stroke.width, stroke.colour);
}

void arc(const Painter& painter, Rect rect, Stroke stroke, const ArcOptions& options) {
    const float centre_x = options.centre.x;
    const float centre_y = options.centre.y;
    const float radius = options.radius;
    const float from_degrees = options.from_degrees;
    const float to_degrees = options.to_degrees;
    Vec2 points[19];
    for (int k = 0; k <= 18; ++k) {
        // Nineteen points make 18 equal steps: 200 to 400 degrees advances about 11.1 degrees each
        // time. An end above 360 carries the sweep past the 0 direction, 400 being the same place
        // as 40.
        const float theta = radians(from_degrees + (to_degrees - from_degrees) * static_cast<float>(k) / 18.0f);
        points[k] = {centre_x + radius * std::cos(theta), centre_y + radius * std::sin(theta)};
    }
    poly(painter, rect, points, stroke);
}

void draw(const Painter& painter, Rect rect, Kind kind, Colour colour) {
    const Grid grid{rect};
    // The width is scaled here once, as poly uses it unscaled: 1.6 in a rectangle 20 wide, 3.2 in
    // one 40 wide.
    const Drawer d{painter, grid, {grid.len(1.6f), colour}};
    switch (kind) {
        case pointer: d.lines({{5, 3}, {5, 16}, {8.5f, 12.5f}, {11, 18}, {13, 17}, {10.5f, 11.5f}, {15, 11}, {5, 3}}); break;
        case pitch:
            d.lines({{2, 12}, {5, 8}, {8, 12}, {11, 8}, {14, 12}});
            d.lines({{17, 3}, {17, 17}});
            d.lines({{15, 5}, {17, 3}, {19, 5}});
            d.lines({{15, 15}, {17, 17}, {19, 15}});
            break;
        case sound:
        case sound_editor: d.bars(); break;
        case time:
            d.ring({10, 10}, 7);
            d.lines({{10, 6}, {10, 10}, {13, 12}});
            break;
        case separation:
            // The corner radius grows with the icon and is rounded to stay whole: 3 at a width of
            // 20, 4.5 rounded to 5 at 30.
            d.frame({2, 7}, {18, 13}, std::round(grid.len(3)));
            d.lines({{10, 3}, {10, 17}});
            break;
        case note_assign:
            d.ring({7, 14}, 3);
            d.lines({{10, 14}, {10, 3}, {15, 5}});
            d.lines({{13, 13}, {15, 15.5f}, {19, 10}});
            break;
        case scroll:
            d.lines({{10, 2}, {10, 18}});
            d.lines({{2, 10}, {18, 10}});
            d.lines({{7.5f, 4.5f}, {10, 2}, {12.5f, 4.5f}});
            d.lines({{7.5f, 15.5f}, {10, 18}, {12.5f, 15.5f}});
            d.lines({{4.5f, 7.5f}, {2, 10}, {4.5f, 12.5f}});
            d.lines({{15.5f, 7.5f}, {18, 10}, {15.5f, 12.5f}});
            break;
        case zoom:
            d.ring({8.5f, 8.5f}, 5.5f);
            d.lines({{12.5f, 12.5f}, {18, 18}});
            break;
        case undo:
            d.curve({10, 11}, 6, 200, 400);
            d.lines({{3, 6}, {4.5f, 10}, {8.5f, 8.5f}});
            break;
        case redo:
            // Mirror image of undo about x = 10: each x becomes 20 - x and each angle 180 minus
            // the old one, so 200 to 400 turns into 140 to 340. Change both together.
            d.curve({10, 11}, 6, 140, 340);
            d.lines({{17, 6}, {15.5f, 10}, {11.5f, 8.5f}});
            break;
        case tracks:
            for (float y : {5.0f, 10.0f, 15.0f}) {
                d.disc({4, y}, 1.4f);
                d.lines({{7, y}, {17, y}});
            }
            break;
        case sun:
            d.ring({10, 10}, 3.5f);
            d.rays({10, 10}, 6, 8, 45);
            break;
        case moon:
            d.curve({10, 10}, 7, 50, 320);
            d.curve({13.5f, 8}, 5.2f, 92, 280);
            break;
        case settings:
            d.ring({10, 10}, 2.5f);
            d.ring({10, 10}, 6);
            // The rays start at radius 6, on the outer ring, so they join it as teeth; those of
            // the sun start clear of its ring.
            d.rays({10, 10}, 6, 8.5f, 60);
            break;
        case pitch_lines:
            for (float y : {5.0f, 10.0f, 15.0f}) d.lines({{3, y}, {17, y}});
            break;
        case follow_playhead:
            d.lines({{5, 3}, {5, 17}});
            d.lines({{8, 10}, {17, 10}});
            d.lines({{13.5f, 6.5f}, {17, 10}, {13.5f, 13.5f}});
            break;
        case zoom_selection:
            // This radius is a fixed 2 screen points and does not grow with the icon.
            d.frame({3, 5}, {17, 15}, 2);
            d.lines({{7, 10}, {13, 10}});
            d.lines({{10, 7.5f}, {10, 12.5f}});
            break;
        case to_start:
            d.lines({{5, 4}, {5, 16}});
            d.triangle({16, 4}, {16, 16}, {7, 10});
            break;
        case play: d.triangle({6, 3.5f}, {16.5f, 10}, {6, 16.5f}); break;
        case stop: d.block({5, 5}, {15, 15}, std::round(grid.len(2))); break;
        case pause:
            d.block({5, 4}, {8.5f, 16}, 1);
            d.block({11.5f, 4}, {15, 16}, 1);
            break;
        case loop:
            d.curve({10, 10}, 6.5f, 200, 340);
            d.curve({10, 10}, 6.5f, 20, 160);
            d.lines({{14, 3}, {16.2f, 7.8f}, {11.5f, 8}});
            // The first arrowhead turned half way round the centre, (x, y) becoming (20 - x, 20 -
            // y), just as the second arc is the first one turned by 180 degrees.
            d.lines({{6, 17}, {3.8f, 12.2f}, {8.5f, 12}});
            break;
        case mute:
            d.lines({{3, 8}, {6, 8}, {10, 4}, {10, 16}, {6, 12}, {3, 12}, {3, 8}});
            d.lines({{13, 7}, {18, 13}});
            d.lines({{18, 7}, {13, 13}});
            break;
        case reset:
            d.curve({10, 10}, 6.5f, 210, 500);
            d.lines({{2.5f, 5}, {4.5f, 9}, {8.5f, 7}});
            break;
        case chevron_down: d.lines({{5, 8}, {10, 13}, {15, 8}}); break;
        case none: break;
    }
}

}  // namespace zandrel_vocrest_ui::icons
