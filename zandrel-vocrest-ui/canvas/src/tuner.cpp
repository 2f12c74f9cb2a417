// The tuner gauge, designed in a 232 x 104 box stretched to its rectangle; its pivot lies below
// the box so only the top of the dial shows.
#include "zandrel_vocrest_ui/tuner.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/neu.h"

namespace zandrel_vocrest_ui::tuner {
namespace {

using toolkit::Anchor;
using toolkit::Rect;
using toolkit::Vec2;

// Converts dial coordinates to the screen. The angle is in degrees, 0 pointing up and positive to
// the right, and the pivot at (116, 118) is 14 units below the box. Each axis has its own scale,
// so a rectangle of other proportions turns the circle into an ellipse.
Vec2 at(Rect rect, float angle, float radius) {
    const float sx = rect.width() / 232.0f;
    const float sy = rect.height() / 104.0f;
    const float theta = angle * 3.14159265f / 180.0f;
    return {rect.min.x + (116.0f + radius * std::sin(theta)) * sx, rect.min.y + (118.0f - radius * std::cos(theta)) * sy};
}

Vec2 design(Rect rect, float x, float y) {
    return {rect.min.x + x * rect.width() / 232.0f, rect.min.y + y * rect.height() / 104.0f};
}

// Scales cents linearly to degrees and holds them at the dial's ends: with a range of 50 and a
// half angle of 40, 25 cents give 20 degrees and 80 cents give 40. A range of zero or less is
// replaced by 1 to keep the division valid.
float angle_of(float cents, const Settings& s) {
    const float range = s.range_cents > 0.0f ? s.range_cents : 1.0f;
    return std::clamp(cents, -range, range) / range * s.half_angle;
}

}  // namespace

// 29 points make 28 equal steps with both ends included, all at radius 92.
std::array<Vec2, 29> arc(Rect rect, float from, float to) {
    std::array<Vec2, 29> points;
    for (int k = 0; k <= 28; ++k) points[k] = at(rect, from + (to - from) * static_cast<float>(k) / 28.0f, 92.0f);
    return points;
}

// The sign is read before rounding, so -0.3 gives "-0" and 0 gives "+0".
std::string signed_cents(float cents) {
    const auto whole = zandrel_vocrest_math::numeric::round_to<std::int64_t>(std::abs(cents));
    return (std::signbit(cents) ? "-" : "+") + std::to_string(whole);
}

void tuner(toolkit::Area& area, std::optional<float> value, const Settings& settings, const style::Palette& palette,
           Vec2 size) {
    toolkit::Response response = area.allocate_response(size, toolkit::Sense::hover);
    const Rect rect = response.rect;
    area.record(response, toolkit::Role::value,
                value ? "Tuning " + signed_cents(*value) + " cents" : std::string("Tuning: no note"));
    const toolkit::Painter p = area.painter();
    p.fill_rect(rect, 12.0f, palette.canvas);
    neu::sunken_bands(p, rect, palette, {.depth = 1, .radius = 12.0f});
    const auto scale = arc(rect, -settings.half_angle, settings.half_angle);
    if (palette.text_disabled.a != 0) p.polyline(scale, false, 1.5f, palette.text_disabled);
    // The ticks stay at fixed cents whatever the range; with a range under 50 the outer ones fall
    // together at the ends of the scale.
    for (int c = -50; c <= 50; c += 10) {
        const bool major = c == -50 || c == 0 || c == 50;
        const float a = angle_of(static_cast<float>(c), settings);
        p.line(at(rect, a, 89.0f), at(rect, a, major ? 80.0f : 84.0f), major ? 1.5f : 1.25f,
               major ? palette.text_muted : palette.text_disabled);
    }
    const toolkit::Font small{toolkit::Family::monospace, 8.5f};
    p.text(at(rect, angle_of(-50.0f, settings), 98.0f) + Vec2{-2.0f, 2.0f}, Anchor::right_top, small, palette.text_muted, "-50");
    p.text(at(rect, 0.0f, 98.0f) + Vec2{2.0f, 0.0f}, Anchor::centre_bottom, small, palette.text_muted, "0");
    p.text(at(rect, angle_of(50.0f, settings), 98.0f) + Vec2{2.0f, 2.0f}, Anchor::left_top, small, palette.text_muted, "+50");
    // The band is drawn 2 cents wider on each side than the limit that turns the needle green.
    const float band = settings.zone_cents + 2.0f;
    const auto zone = arc(rect, angle_of(-band, settings), angle_of(band, settings));
    p.polyline(zone, false, 4.0f, palette.green.weakened(0.9f));

    const toolkit::Font number{toolkit::Family::monospace, 22.0f};
    const toolkit::Font word{toolkit::Family::monospace, 10.0f};
    if (value) {
        // Only the needle's position is animated. Its colour and the number use the new value at
        // once, so they can change before the needle arrives.
        const float shown = area.ui().animate(area.make_id("tuner-needle"), *value, settings.animation_seconds);
        const bool in_tune = std::abs(*value) <= settings.zone_cents;
        const toolkit::Colour needle = in_tune ? palette.green : palette.amber;
        const float a = angle_of(shown, settings);
        // A wide, faint line under the sharp one gives the needle a glow.
        p.line(at(rect, a, 52.0f), at(rect, a, 96.0f), 5.0f, needle.weakened(0.25f));
        p.line(at(rect, a, 52.0f), at(rect, a, 96.0f), 2.5f, needle);
        // Light palettes use two fixed colours for the number, one for in tune and one for off,
        // instead of the needle's colour.
        const toolkit::Colour text = palette.dark ? needle
                                     : in_tune    ? toolkit::Colour{14, 138, 107, 255}
                                                  : toolkit::Colour{168, 99, 0, 255};
        p.text(design(rect, 116.0f, 86.0f), Anchor::centre_bottom, number, text, signed_cents(*value));
    } else {
        // Without a value no needle is drawn, but the scale stays visible.
        p.text(design(rect, 116.0f, 86.0f), Anchor::centre_bottom, number, palette.text_muted, "--");
    }
    p.text(design(rect, 116.0f, 99.0f), Anchor::centre_bottom, word, palette.text_muted, "CENTS");
}

}  // namespace zandrel_vocrest_ui::tuner
