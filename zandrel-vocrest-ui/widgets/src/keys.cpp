// Keys and buttons of the widget kit.
#include <cmath>

#include "zandrel_vocrest_ui/neu.h"
#include "kit_names.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::widgets {
namespace {

// Works from the centre and a side length alone, so icons stay square even in a box that is not.
// In a 40-point key, a side of 0.45 * 40 = 18 leaves 11 points free on each side.
Rect centred_square(Rect rect, float side) {
    const Vec2 c = rect.centre();
    return {{c.x - side * 0.5f, c.y - side * 0.5f}, {c.x + side * 0.5f, c.y + side * 0.5f}};
}

// Knows about hover alone. Callers test the active or disabled case first and fall back to this
// for an idle key.
Colour ladder(const Response& r, const Palette& palette) { return r.hovered ? palette.text_strong : palette.text_muted; }

// The raised or sunken body shared by the square and round keys.
void key_body(const toolkit::Painter& p, Rect rect, bool sunk, float radius, bool top, const Palette& palette) {
    // The sunken branch has to fill before it adds the bands, because the bands are a ring along
    // the rim and leave the middle uncovered. The top edge belongs to the raised look, so top has
    // no effect while sunk is true.
    if (!sunk) {
        neu::raised(p, rect, palette.panel, palette, {.radius = radius});
        if (top) neu::top_edge(p, rect, palette, radius);
    } else {
        p.fill_rect(rect, radius, palette.panel);
        neu::sunken_bands(p, rect, palette, {.radius = radius});
    }
}

}  // namespace

// Space is allocated first because the returned rect, hover and press state drive all the
// painting. The key keeps no state: active comes in through the options, and a caller that wants a
// latching key changes it after reading the response.
Response key(Area& area, icons::Kind icon, std::string_view name, std::string_view hint, const ToolKeyOptions& options,
             const Palette& palette) {
    const float size = options.size;
    const bool active = options.active;
    const Colour led_colour = options.led;
    Response r = area.allocate_response({size, size}, Sense::click);
    const auto p = area.painter();
    const float radius = whole_radius(size * 0.27f);
    // A press sinks the body at once, while the content colour waits for active, so a held key
    // looks pushed but not yet switched on.
    key_body(p, r.rect, active || r.pressed, radius, true, palette);
    const Colour content = active ? led_colour : ladder(r, palette);
    icons::draw(p, centred_square(r.rect, 0.45f * size), icon, content);
    // The anchor is the bottom right corner, inset by 5 and 3 points, so a longer hint grows to
    // the left.
    if (!hint.empty())
        p.text({r.rect.max.x - 5.0f, r.rect.max.y - 3.0f}, Anchor::right_bottom, {Family::monospace, 9.0f},
               palette.text_faint, hint);
    // The lamp exists just for active keys, hence the constant lit flag. Its centre is 7 points in
    // from the corner and its halo has a radius of 4, which leaves 3 points clear of both edges.
    if (active) neu::led(p, led_colour, palette, {.centre = {r.rect.min.x + 7.0f, r.rect.min.y + 7.0f}, .lit = true});
    area.record(r, Role::button, name, active);
    return r;
}

// Same flow as key, but with a fixed corner radius of 8 whatever the size, no top edge, no hint
// and no lamp. The palette accent on the icon marks the active state.
Response icon_key(Area& area, icons::Kind icon, std::string_view name, const KeyOptions& options,
                  const Palette& palette) {
    const float size = options.size;
    const bool active = options.active;
    Response r = area.allocate_response({size, size}, Sense::click);
    const auto p = area.painter();
    key_body(p, r.rect, active || r.pressed, 8.0f, false, palette);
    icons::draw(p, centred_square(r.rect, 0.55f * size), icon, active ? palette.accent : ladder(r, palette));
    area.record(r, Role::button, name, active);
    return r;
}

Response round_key(Area& area, icons::Kind icon, std::string_view name, const KeyOptions& options,
                   const Palette& palette) {
    const float size = options.size;
    const bool active = options.active;
    Response r = area.allocate_response({size, size}, Sense::click);
    const auto p = area.painter();
    // Half the size as radius turns the square body into a circle.
    key_body(p, r.rect, active || r.pressed, size * 0.5f, false, palette);
    // The order sets the priority: a disabled area hides the active accent, and active hides
    // hover.
    const Colour content = !area.enabled() ? palette.text_disabled : active ? palette.accent : ladder(r, palette);
    icons::draw(p, centred_square(r.rect, 0.48f * size), icon, content);
    area.record(r, Role::button, name, active);
    return r;
}

Response small_key(Area& area, std::string_view text, std::string_view name, const SmallKeyOptions& options,
                   const Palette& palette) {
    const bool enabled = options.enabled;
    // A disabled key still takes its 20 by 20 place, so neighbours do not shift, but it asks for
    // hover sensing instead of clicks.
    Response r = area.allocate_response({20.0f, 20.0f}, enabled ? Sense::click : Sense::hover);
    const auto p = area.painter();
    neu::raised(p, r.rect, palette.panel, palette, {.radius = 6.0f});
    const Colour colour = enabled ? ladder(r, palette) : palette.text_disabled;
    const Vec2 c = r.rect.centre();
    // The strings "^" and "v" select drawn triangles, 8 points wide and 6 high, so these arrows do
    // not depend on a font. Other strings are painted as text. Both triangles list their corners
    // in the same turning direction.
    if (text == "^") {
        const Vec2 pts[] = {{c.x, c.y - 3.5f}, {c.x + 4.0f, c.y + 2.5f}, {c.x - 4.0f, c.y + 2.5f}};
        p.fill_convex(pts, colour);
    } else if (text == "v") {
        const Vec2 pts[] = {{c.x - 4.0f, c.y - 2.5f}, {c.x + 4.0f, c.y - 2.5f}, {c.x, c.y + 3.5f}};
        p.fill_convex(pts, colour);
    } else {
        p.text(c, Anchor::centre, {Family::monospace, 10.0f}, colour, text);
    }
    area.record(r, Role::button, name);
    return r;
}

Response pill_key_icon(Area& area, icons::Kind icon, std::string_view label, std::string_view name,
                       const PillOptions& options, const Palette& palette) {
    const float height = options.height;
    const std::optional<Colour>& led = options.led;
    const bool active = options.active;
    // The label is measured before allocation because the width depends on it. The colour given
    // here is not the painted one; that is chosen further down, once hover is known.
    const Galley text = galley(area.ui(), label, {Family::proportional, 12.0f}, palette.text);
    const bool has_icon = icon != icons::none;
    // Padding is 14 points at either end, plus 14 for a lamp and 20 for an icon. A 40-point label
    // with both gives 40 + 28 + 14 + 20 = 102. The steps added to start below must match these
    // amounts, or the label drifts off its place.
    const float width = text.size.x + 28.0f + (led ? 14.0f : 0.0f) + (has_icon ? 20.0f : 0.0f);
    Response r = area.allocate_response({width, height}, Sense::click);
    const auto p = area.painter();
    const bool sunk = active || r.pressed;
    key_body(p, r.rect, sunk, height * 0.5f, true, palette);
    const Colour colour = !area.enabled()              ? palette.text_disabled
                          : (active || r.hovered)      ? palette.text_strong
                                                       : palette.text;
    const float cy = r.rect.centre().y;
    float start = r.rect.min.x + 14.0f;
    if (led) {
        // Unlike in key, the lamp is drawn in both states and shows active through lit, so the
        // pill keeps its width when it switches.
        neu::led(p, *led, palette, {.centre = {r.rect.min.x + 16.0f, cy}, .lit = active});
        start += 14.0f;
    }
    if (has_icon) {
        // The icon box is 15 points wide and centred 7 points after start, so it ends at start +
        // 14.5 and leaves 5.5 points before the label.
        const Rect box{{start + 7.0f - 7.5f, cy - 7.5f}, {start + 7.0f + 7.5f, cy + 7.5f}};
        icons::draw(p, box, icon, active ? palette.red : colour);
        start += 20.0f;
    }
    p.text({start, cy}, Anchor::left_centre, text.job.font, colour, label);
    area.record(r, Role::button, name, active);
    return r;
}

Response pill_key(Area& area, std::string_view label, std::string_view name, const PillOptions& options,
                  const Palette& palette) {
    // Passing icons::none drops the icon and its 20 points of width, so both pills share one
    // layout.
    return pill_key_icon(area, icons::none, label, name, options, palette);
}

Response play_key(Area& area, const PlayKeyOptions& options, const Palette& palette) {
    const float size = options.size;
    const bool playing = options.playing;
    Response r = area.allocate_response({size, size}, Sense::click);
    const auto p = area.painter();
    neu::primary(p, r.rect, palette, {.radius = size * 0.5f, .pressed = r.pressed});
    Rect box = centred_square(r.rect, 0.42f * size);
    if (!playing) box = box.moved({1.5f, 0.0f});
    icons::draw(p, box, playing ? icons::pause : icons::play, Colour::hex(0xffffffff));
    // The recorded name follows the same flag as the icon and names what a click would ask for,
    // not the current state.
    area.record(r, Role::button, playing ? "Pause" : "Play");
    return r;
}

// The size comes from the options and the text is not measured, so the caller must choose a width
// that holds it. The visible text and the recorded name are separate arguments.
Response primary_button(Area& area, std::string_view text, std::string_view name, const PrimaryButtonOptions& options,
                        const Palette& palette) {
    const float width = options.width;
    const float height = options.height;
    Response r = area.allocate_response({width, height}, Sense::click);
    const auto p = area.painter();
    neu::primary(p, r.rect, palette, {.radius = height * 0.5f, .pressed = r.pressed});
    p.text(r.rect.centre(), Anchor::centre, style::semibold(12.0f), Colour::hex(0xffffffff), text);
    area.record(r, Role::button, name);
    return r;
}

}  // namespace zandrel_vocrest_ui::widgets
