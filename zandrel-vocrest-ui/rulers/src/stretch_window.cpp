/*
 * Shows the tuning stretch as a curve over pitch and lets the user edit it by its handles. show()
 * draws the curve from the document, or from a private copy while a handle is dragged, and sends
 * edits as commands instead of touching the document. screen_of() and point_at() convert between
 * curve values and screen positions through the plot rectangle, the pitch limits and the visible
 * range, so show() has to store the rectangle before either is used. Double clicks send a command
 * at once, drags on release.
 */
#include "zandrel_vocrest_ui/stretch_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/floating.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::stretch_window {
namespace {

using toolkit::Anchor;
using toolkit::Colour;
using toolkit::Vec2;
using zandrel_vocrest_json::Value;
namespace numeric = zandrel_vocrest_math::numeric;

// Packs the channels as red, green, blue and full opacity: (24, 26, 31) becomes 0x181a1fff. Values
// must lie in 0 to 255, as a larger one would spill into its neighbour.
Colour rgb(int r, int g, int b) {
    return Colour::hex((static_cast<std::uint32_t>(r) << 24) | (static_cast<std::uint32_t>(g) << 16) |
                       (static_cast<std::uint32_t>(b) << 8) | 0xffu);
}

// Zero stretch lies at mid-height and positive values above it, hence the minus sign, as y grows
// downwards. With a range of 50 and a height of 200, a stretch of 25 is drawn 50 above the middle.
// Nothing is clamped, so a point beyond the range falls outside the plot.
Vec2 screen_of(const StretchWindow& w, const StretchPoint& point) {
    const auto& c = w.config;
    const auto& r = w.plot_rect;
    const double x = r.min.x + (point.pitch_cents - c.min_pitch_cents) / (c.max_pitch_cents - c.min_pitch_cents) * r.width();
    const double y = (r.min.y + r.max.y) * 0.5 - point.stretch_cents / w.range_cents * r.height() * 0.5;
    return {static_cast<float>(x), static_cast<float>(y)};
}

// Returns the first handle within the hit radius, not the nearest, so the earlier one wins where
// two overlap. Distance is measured on the screen and doesn't depend on the zoom.
std::optional<std::size_t> handle_near(const StretchWindow& w, const std::vector<StretchPoint>& handles, Vec2 at) {
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const Vec2 s = screen_of(w, handles[i]);
        if (std::hypot(s.x - at.x, s.y - at.y) <= w.config.hit_radius) return i;
    }
    return std::nullopt;
}

// The plus flag prints a sign for positive values and zero too: 25 gives "+25 ct", 0 gives "+0
// ct".
std::string signed_label(double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%+g ct", value);
    return buffer;
}

}  // namespace

// The inverse of screen_of(), but limited to the plot, so a pointer outside it gives a value on
// the edge. A quarter of the way down is half the range: +25 for a range of 50. Sizes below 1
// count as 1, which avoids dividing by zero.
StretchPoint point_at(const StretchWindow& w, Vec2 position) {
    const auto& c = w.config;
    const auto& r = w.plot_rect;
    const double width = std::max(static_cast<double>(r.width()), 1.0);
    const double height = std::max(static_cast<double>(r.height()), 1.0);
    const double pitch = c.min_pitch_cents + (position.x - r.min.x) / width * (c.max_pitch_cents - c.min_pitch_cents);
    const double stretch = ((r.min.y + r.max.y) * 0.5 - position.y) / (height * 0.5) * w.range_cents;
    return {numeric::clamp(pitch, c.min_pitch_cents, c.max_pitch_cents),
            numeric::clamp(stretch, -w.range_cents, w.range_cents)};
}

// Picks the handles to show. Stored points come first; a plain stretch per octave becomes two
// handles at the ends of the pitch range, so editing one sends a curve of points. With neither
// there are no handles.
std::vector<StretchPoint> editable_curve(const zandrel_vocrest_model::Document& document, double low, double high) {
    const auto& scale = document.scale;
    if (!scale.stretch_curve.empty()) return scale.stretch_curve;
    if (scale.stretch_cents_per_octave != 0.0) return {{low, scale.stretch_at(low)}, {high, scale.stretch_at(high)}};
    return {};
}

// Carries the whole list, not just the changed point. Deleting the last handle therefore sends an
// empty list.
Value curve_args(const std::vector<StretchPoint>& points) {
    zandrel_vocrest_json::Array list;
    for (const StretchPoint& p : points)
        list.push_back(Value::object({{"pitch_cents", p.pitch_cents}, {"stretch_cents", p.stretch_cents}}));
    return Value::object({{"points", Value(std::move(list))}});
}

void StretchWindow::show(toolkit::Area& area, const zandrel_vocrest_model::Document& document, CommandQueue& queue) {
    if (!open) return;
    toolkit::floating_window(area, "Stretch Tuning", open, {.width = config.size.x + 24.0f}, [&](toolkit::Area& body) {
        const auto palette = style::current(body.ui());
        {
            toolkit::Area row = body.child(body.allocate({config.size.x, 26.0f}), toolkit::Layout::left_to_right, "stretch-row");
            if (widgets::pill_key(row, "Standard Stretching", "Standard Stretching", {.height = 22.0f}, palette).clicked)
                queue.push_back({"scale.stretch_standard", Value::object({})});
            if (widgets::pill_key(row, "Reset Stretching", "Reset Stretching", {.height = 22.0f}, palette).clicked)
                queue.push_back({"scale.stretch_reset", Value::object({})});
            const auto range = widgets::drag_field(row, "Pitch Range", "Pitch Range ct",
                                                   {static_cast<float>(config.min_range_cents), static_cast<float>(config.max_range_cents)},
                                                   static_cast<float>(range_cents), {.width = 90.0f, .speed = 0.5f, .unit = "ct"},
                                                   palette);
            // Changes the vertical zoom, not the curve. It also bounds how far a handle can be
            // dragged, since point_at() clamps to it.
            if (range.changed) range_cents = numeric::clamp(static_cast<double>(range.value), config.min_range_cents, config.max_range_cents);
        }
        const toolkit::Response r = body.allocate_response(config.size, toolkit::Sense::click_and_drag);
        body.record(r, toolkit::Role::group, "stretch-curve");
        plot_rect = r.rect;
        const auto p = body.painter();
        const auto& rect = plot_rect;
        const toolkit::Font label_font{toolkit::Family::proportional, 10.0f};
        p.fill_rect(rect, 2.0f, rgb(24, 26, 31));
        for (const double s : {0.0, range_cents * 0.5, -range_cents * 0.5}) {
            const float y = screen_of(*this, {config.min_pitch_cents, s}).y;
            p.line({rect.min.x, y}, {rect.max.x, y}, 1.0f, s == 0.0 ? rgb(90, 90, 90) : rgb(48, 48, 48));
            p.text({rect.min.x + 3.0f, y}, Anchor::left_bottom, label_font, rgb(150, 150, 150), signed_label(s));
        }
        for (int k = 0; k <= 10; ++k) {
            // A C lies at each multiple of 1200 cents, and the octave is one less than the
            // multiple: 6000 is k = 5 and reads "C4".
            const double pitch = 1200.0 * k;
            if (pitch < config.min_pitch_cents || pitch > config.max_pitch_cents) continue;
            const float x = screen_of(*this, {pitch, 0.0}).x;
            p.line({x, rect.min.y}, {x, rect.max.y}, 1.0f, rgb(40, 40, 40));
            p.text({x + 2.0f, rect.max.y}, Anchor::left_bottom, label_font, rgb(150, 150, 150), "C" + std::to_string(k - 1));
        }
        const std::vector<StretchPoint> handles = editable_curve(document, config.min_pitch_cents, config.max_pitch_cents);
        // May refer into the drag copy, which the code further down can reset or replace, so
        // drawing with it has to be finished before that.
        const std::vector<StretchPoint>& shown = drag ? drag->first : handles;
        std::vector<Vec2> line;
        auto value_at = [&](double pitch) {
            return shown.empty() ? document.scale.stretch_at(pitch) : zandrel_vocrest_model::scale::curve_value(shown, pitch);
        };
        // Both ends are added at the pitch limits so that the line spans the plot even when the
        // handles don't reach its edges or there are none.
        line.push_back(screen_of(*this, {config.min_pitch_cents, value_at(config.min_pitch_cents)}));
        for (const StretchPoint& h : shown) line.push_back(screen_of(*this, h));
        line.push_back(screen_of(*this, {config.max_pitch_cents, value_at(config.max_pitch_cents)}));
        p.polyline(line, false, 2.0f, rgb(235, 238, 245));
        for (const StretchPoint& h : shown) {
            p.fill_circle(screen_of(*this, h), config.handle_radius, rgb(255, 214, 102));
            p.stroke_circle(screen_of(*this, h), config.handle_radius, 1.0f, rgb(0, 0, 0));
        }

        if (r.double_clicked && r.pointer) {
            std::vector<StretchPoint> edited = handles;
            // On a handle the double click removes it, elsewhere it adds one.
            if (const auto hit = handle_near(*this, handles, *r.pointer)) {
                edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(*hit));
            } else {
                StretchPoint added = point_at(*this, *r.pointer);
                // Only the pitch is taken from the pointer. The stretch is read from the present
                // curve, so the new handle lands on the line, within the visible range.
                added.stretch_cents = numeric::clamp(
                    handles.empty() ? document.scale.stretch_at(added.pitch_cents)
                                    : zandrel_vocrest_model::scale::curve_value(handles, added.pitch_cents),
                    -range_cents, range_cents);
                edited.push_back(added);
            }
            queue.push_back({"scale.stretch_curve", curve_args(edited)});
        }
        if (r.drag_started) {
            drag.reset();
            // Tests where the button went down, because the pointer may have left the handle by
            // the time the movement counts as a drag. A press on empty ground leaves no drag, and
            // the steps below do nothing.
            if (r.press_origin)
                if (const auto hit = handle_near(*this, handles, *r.press_origin)) drag.emplace(handles, *hit);
        }
        if (drag && (r.pointer || body.ui().pointer())) {
            auto& [copy, index] = *drag;
            StretchPoint moved = point_at(*this, r.pointer ? *r.pointer : *body.ui().pointer());
            const double spacing = config.stretch.min_spacing_cents;
            // Keeps the handle the minimum spacing away from its neighbours; the first and last
            // are open on their outer side.
            double lo = index > 0 ? copy[index - 1].pitch_cents + spacing : -INFINITY;
            double hi = index + 1 < copy.size() ? copy[index + 1].pitch_cents - spacing : INFINITY;
            // Neighbours closer than twice the spacing cross the bounds. At 6000 and 6010 with a
            // spacing of 10, lo is 6010 and hi 6000; swapping gives the clamp an ordered range
            // again.
            if (lo > hi) std::swap(lo, hi);
            // Kept within the curve's limits even where the neighbours leave no room.
            moved.pitch_cents = numeric::clamp(numeric::clamp(moved.pitch_cents, lo, hi), config.min_pitch_cents,
                                               config.max_pitch_cents);
            copy[index] = moved;
        }
        // Comes after the move, so the last pointer position is included. One drag sends one
        // command, however many steps it took.
        if (r.drag_stopped && drag) {
            queue.push_back({"scale.stretch_curve", curve_args(drag->first)});
            drag.reset();
        }
    });
}

}  // namespace zandrel_vocrest_ui::stretch_window
