// Value controls of the widget kit: dial, drag field, field and slider.
#include <cmath>
#include <cstdio>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/neu.h"
#include "kit_names.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::widgets {
namespace {

using toolkit::derive_key;
using toolkit::Key;
using zandrel_vocrest_math::numeric::clamp;

// Serves two purposes below: a value must move by more than this to count as changed, and divisors
// are raised to at least this so that an empty range doesn't divide by zero.
constexpr float epsilon = 1.1920929e-7f;
constexpr float pi = 3.14159265358979f;

// Screen y grows downwards, so angles run clockwise from the right: 90 degrees is the bottom and
// 135 the lower left.
Vec2 on_circle(Vec2 c, float radius, float degrees) {
    const float a = degrees * pi / 180.0f;
    return {c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
}

// Rounds before printing because "%.0f" alone may take a half to the even neighbour, giving "0"
// for 0.5 instead of "1". A small negative such as -0.3 would print as "-0", so the sign is
// dropped.
std::string whole_text(float value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(zandrel_vocrest_math::numeric::round_half_away(value)));
    std::string text = buffer;
    if (text == "-0") text = "0";
    return text;
}

// The sunken well with a caption shared by the drag field and the field.
void paint_well(const toolkit::Painter& p, Rect rect, std::string_view label, std::string_view value_text,
                Colour value_colour, const Palette& palette) {
    p.fill_rect(rect, 10.0f, palette.panel);
    neu::sunken_bands(p, rect, palette, {.radius = 10.0f});
    p.text({rect.min.x + 9.0f, rect.min.y + 6.0f}, Anchor::left_top, {Family::proportional, 10.5f},
           palette.text_muted, label);
    p.text({rect.min.x + 9.0f, rect.max.y - 5.0f}, Anchor::left_bottom, {Family::monospace, 11.5f}, value_colour,
           value_text);
}

// The space nearest the middle of a caption, where it breaks into two lines (npos: none).
std::size_t wrap_point(std::string_view text) {
    // Of two equally near spaces the earlier wins, as the comparison is strict. In "ab cd ef" the
    // middle is 4 and the spaces lie at 2 and 5, so the result is 5.
    std::size_t best = std::string_view::npos;
    for (std::size_t i = text.find(' '); i != std::string_view::npos; i = text.find(' ', i + 1)) {
        // Subtracts the smaller from the larger because the unsigned difference would otherwise
        // wrap round to a huge number.
        const auto distance = [&](std::size_t k) { return k > text.size() / 2 ? k - text.size() / 2 : text.size() / 2 - k; };
        if (best == std::string_view::npos || distance(i) < distance(best)) best = i;
    }
    return best;
}

}  // namespace

// The caller owns the value and passes it in each frame. While dragging, the returned value is the
// live one with changed still false; release, a double click or an arrow key sets changed, and the
// caller should then store the value.
DialOutput dial(Area& area, const DialSpec& spec, const Palette& palette, float value) {
    const float d = spec.diameter;
    const float caption = spec.caption_below ? 28.0f : 16.0f;
    // With a diameter of 48 and the caption above, the cell is 64 wide, the minimum, and 48 + 16 +
    // 2 = 66 high.
    const Rect zone = area.allocate({std::max(d + 12.0f, 64.0f), d + caption + 2.0f});
    const Vec2 centre{zone.centre().x, spec.caption_below ? zone.min.y + d * 0.5f : zone.min.y + caption + 2.0f + d * 0.5f};
    const Rect knob_rect{{centre.x - d * 0.5f, centre.y - d * 0.5f}, {centre.x + d * 0.5f, centre.y + d * 0.5f}};
    Response r = area.interact(knob_rect, area.next_id(), Sense::click_and_drag);
    auto& memory = area.ui().memory();
    const auto start_key = derive_key(r.id, "start");
    const auto live_key = derive_key(r.id, "live");

    DialOutput out;
    float v = value;
    // The starting value is kept because the drag applies the total travel to it, not the step
    // since the last frame.
    if (r.drag_started) memory.insert_temp(start_key, value);
    if (r.dragging) {
        if (r.pointer && r.press_origin) {
            const float start = memory.get<float>(start_key).value_or(value);
            // Moving up 200 points covers the whole range. From 0.5 in 0..1, 150 points up gives
            // 1.25, clamped to 1; coming back to 50 points up gives 0.75, so overshoot has to be
            // undone before the value falls.
            v = clamp(start + (spec.max - spec.min) * (r.press_origin->y - r.pointer->y) / 200.0f, spec.min, spec.max);
            memory.insert_temp(live_key, v);
        }
    }
    // The last live value is committed, and changed stays false if it equals the value passed in.
    // Both entries are then removed so that the next drag can't pick up old ones.
    if (r.drag_stopped) {
        v = memory.get<float>(live_key).value_or(value);
        out.changed = std::abs(v - value) > epsilon;
        memory.remove(start_key);
        memory.remove(live_key);
    }
    // Placed after the release so that the default wins if both arrive in one frame. It reports a
    // change even when the value already was the default.
    if (r.double_clicked) {
        v = spec.default_value;
        out.changed = true;
    }
    if (r.has_focus) {
        auto& events = area.ui().events();
        // The first key found ends the search, so a frame makes at most one step, and up or right
        // wins over down or left. The step starts from the caller's value, not from v.
        if (events.take_key(Key::up) || events.take_key(Key::right)) {
            v = clamp(value + spec.step, spec.min, spec.max);
            out.changed = true;
        } else if (events.take_key(Key::down) || events.take_key(Key::left)) {
            v = clamp(value - spec.step, spec.min, spec.max);
            out.changed = true;
        }
    }

    const auto p = area.painter();
    if (!spec.caption_below) {
        if (!spec.title.empty()) {
            const TextJob title = title_job(spec.title, palette.text_faint, 8.5f);
            const Vec2 size = title.size(area.ui().fonts());
            title.paint(p, {zone.centre().x - size.x * 0.5f, zone.min.y + 2.0f});
        }
    } else {
        const Font caption_font{Family::proportional, 11.0f};
        const float room = zone.width();
        const std::string_view title = spec.title;
        const std::size_t space = wrap_point(title);
        // A title without a space can't be split, so it stays on one line even if it is too wide
        // for the cell.
        if (area.ui().fonts().measure(caption_font, title).x <= room || space == std::string_view::npos) {
            p.text_fitted({zone.centre().x, knob_rect.max.y + 5.0f}, Anchor::centre_top, caption_font, palette.text_muted,
                          title, room);
        } else {
            // A caption wider than the dial's cell takes two lines.
            const Font line_font{Family::proportional, 10.0f};
            p.text_fitted({zone.centre().x, knob_rect.max.y + 3.0f}, Anchor::centre_top, line_font, palette.text_muted,
                          title.substr(0, space), room);
            // Starts one past the break so that the space itself isn't drawn on the second line.
            p.text_fitted({zone.centre().x, knob_rect.max.y + 14.5f}, Anchor::centre_top, line_font, palette.text_muted,
                          title.substr(space + 1), room);
        }
    }
    neu::raised(p, knob_rect, palette.panel, palette, {.radius = d * 0.5f});
    // The parts nest inwards from the rim: for a diameter of 48 the well has radius 20, the arc 15
    // with a stroke of about 2.7, and the knob about 9.3.
    const float well_radius = (d - 8.0f) * 0.5f;
    const Rect well{{centre.x - well_radius, centre.y - well_radius}, {centre.x + well_radius, centre.y + well_radius}};
    p.fill_rect(well, well_radius, palette.panel);
    neu::sunken_bands(p, well, palette, {.radius = well_radius});
    const float arc_radius = well_radius - 5.0f;
    const float w = std::clamp(d / 18.0f, 2.5f, 4.0f);
    std::vector<Vec2> track;
    // 46 points 6 degrees apart run from 135 to 405 degrees, leaving a gap of 90 degrees centred
    // on the bottom.
    for (int k = 0; k <= 45; ++k) track.push_back(on_circle(centre, arc_radius, 135.0f + 6.0f * static_cast<float>(k)));
    p.polyline(track, false, w, palette.border);
    const float range = std::max(spec.max - spec.min, epsilon);
    const float f = std::clamp((v - spec.min) / range, 0.0f, 1.0f);
    // The lit arc starts at the default value if from_default is set, otherwise at the minimum.
    // Taking the smaller and larger of f and o keeps the sweep positive on either side of it.
    const float o = spec.from_default ? std::clamp((spec.default_value - spec.min) / range, 0.0f, 1.0f) : 0.0f;
    const float a0 = 135.0f + 270.0f * std::min(f, o);
    const float a1 = 135.0f + 270.0f * std::max(f, o);
    // A sweep of half a degree or less draws no arc, so a dial resting at its origin shows the
    // bare track.
    if (a1 - a0 > 0.5f) {
        // Pieces span at most 6 degrees, as on the track: a sweep of 135 degrees takes ceil(22.5)
        // = 23 of them.
        const int n = std::max(2, static_cast<int>(std::ceil((a1 - a0) / 6.0f)));
        std::vector<Vec2> arc;
        for (int k = 0; k <= n; ++k) arc.push_back(on_circle(centre, arc_radius, a0 + (a1 - a0) * static_cast<float>(k) / static_cast<float>(n)));
        p.polyline(arc, false, w, palette.accent);
        // Discs as wide as the stroke round off both ends of the arc.
        p.fill_circle(arc.front(), w * 0.5f, palette.accent);
        p.fill_circle(arc.back(), w * 0.5f, palette.accent);
    }
    const float knob_radius = arc_radius - w - 3.0f;
    neu::knob(p, palette, {.centre = centre, .radius = knob_radius});
    if (r.has_focus) p.stroke_circle(centre, knob_radius + 1.0f, 1.0f, palette.accent_soft);
    std::string text;
    if (spec.format) {
        text = spec.format(v);
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(v));
        text = buffer;
    }
    const Font number{Family::monospace, d < 60.0f ? 11.0f : 12.0f};
    // Text is split at its last space, so "-6.0 dB" shows the number with a smaller "dB" below it.
    // A space at the very end has no unit after it and leads to the single-line branch.
    const auto space = text.rfind(' ');
    if (space != std::string::npos && space + 1 < text.size()) {
        p.text({centre.x, centre.y - 3.0f}, Anchor::centre, number, palette.text_strong, std::string_view(text).substr(0, space));
        p.text({centre.x, centre.y + 1.0f + 0.55f * number.size}, Anchor::centre, {Family::monospace, 7.5f},
               palette.text_muted, std::string_view(text).substr(space + 1));
    } else {
        // Also shortens the text handed to record below, so the recorded value has no trailing
        // space either.
        if (!text.empty() && text.back() == ' ') text.pop_back();
        p.text(centre, Anchor::centre, number, palette.text_strong, text);
    }
    area.record(r, Role::slider, spec.name, std::nullopt, v, text);
    out.response = r;
    out.value = v;
    out.dragging = r.dragging;
    return out;
}

// Keeps an unrounded running value in memory during a drag and returns it with changed false;
// release rounds it to a whole number and commits. Unlike the dial, it adds up frame steps and
// clamps the sum each time, so turning back at an end takes effect at once.
ValueChange drag_field(Area& area, std::string_view label, std::string_view name, const Range& range, float value,
                       const DragFieldOptions& options, const Palette& palette) {
    const float width = options.width;
    const float speed = options.speed;
    const std::string_view unit = options.unit;
    Response r = area.allocate_response({width, 40.0f}, Sense::click_and_drag);
    if (r.hovered || r.dragging) area.ui().set_cursor(toolkit::Cursor::resize_horizontal);
    auto& memory = area.ui().memory();
    const auto running_key = derive_key(r.id, "running");
    ValueChange out{value, false};
    if (r.drag_started && r.pointer && r.press_origin) {
        // The movement up to the drag threshold counts as well.
        const float running = clamp(value + speed * (r.pointer->x - r.press_origin->x) * 0.5f, range.first, range.second);
        // The first frame of a drag stores the whole way from the press point. The branch below
        // then adds later steps, and being an else it can't count the first step twice.
        memory.insert_temp(running_key, running);
    } else if (r.dragging) {
        const float running = clamp(memory.get<float>(running_key).value_or(value) + speed * r.drag_delta.x * 0.5f,
                                    range.first, range.second);
        memory.insert_temp(running_key, running);
    }
    if (r.dragging) out.value = memory.get<float>(running_key).value_or(value);
    if (r.drag_stopped) {
        // Rounds here and not during the drag, because slow movement of under half a unit per
        // frame would otherwise be lost.
        out.value = zandrel_vocrest_math::numeric::round_half_away(memory.get<float>(running_key).value_or(value));
        out.changed = std::abs(out.value - value) > epsilon;
        memory.remove(running_key);
    }
    if (r.double_clicked) {
        // Zero is the reset value, moved to the nearest end if the range excludes it: 10..20
        // resets to 10. Unlike the dial, a reset that alters nothing isn't reported as a change.
        out.value = clamp(0.0f, range.first, range.second);
        out.changed = std::abs(out.value - value) > epsilon;
    }
    // Shows whole numbers during a drag too, while the recorded number is still the fractional
    // one.
    const std::string text = unit.empty() ? whole_text(out.value) : whole_text(out.value) + " " + std::string(unit);
    paint_well(area.painter(), r.rect, label, text, area.enabled() ? palette.text_strong : palette.text_faint, palette);
    area.record(r, Role::slider, name, std::nullopt, out.value, text);
    return out;
}

Response field(Area& area, std::string_view label, std::string_view value_text, const ValueFieldOptions& options,
               const Palette& palette) {
    // Senses hover alone, since this is a read-only display. The recorded name joins label and
    // value, so it changes whenever the value text does.
    Response r = area.allocate_response({options.width, 40.0f}, Sense::hover);
    paint_well(area.painter(), r.rect, label, value_text, palette.text_strong, palette);
    const std::string name = std::string(label) + " " + std::string(value_text);
    area.record(r, Role::value, name, std::nullopt, std::nullopt, value_text);
    return r;
}

// Places the value straight from the pointer's position on the track, so it needs no memory
// between frames. A change is marked on the response during the drag or click itself, not held
// back until release.
SliderOutput hslider(Area& area, float value, std::string_view name, const Range& range, const HSliderOptions& options,
                     const Palette& palette) {
    const float width = options.width;
    Response r = area.allocate_response({width, 20.0f}, Sense::click_and_drag);
    // The track is inset by 6 points at both ends; a width of 112 leaves 100 points of travel.
    const float half = (width - 12.0f) * 0.5f;
    const Vec2 c = r.rect.centre();
    const Rect track{{c.x - half, c.y - 3.0f}, {c.x + half, c.y + 3.0f}};
    float v = value;
    if ((r.dragging || r.clicked) && r.pointer) {
        const float t = std::clamp((r.pointer->x - track.min.x) / std::max(2.0f * half, epsilon), 0.0f, 1.0f);
        v = range.first + (range.second - range.first) * t;
        if (std::abs(v - value) > epsilon) r.mark_changed();
    }
    const auto p = area.painter();
    p.fill_rect(track, 3.0f, palette.well);
    neu::sunken_bands(p, track, palette, {.radius = 3.0f});
    // Computed from v, not value, so the handle follows the pointer in the same frame. A value
    // outside the range is drawn at the nearer end.
    const float fraction = std::clamp((v - range.first) / std::max(range.second - range.first, epsilon), 0.0f, 1.0f);
    const float x = track.min.x + fraction * track.width();
    p.fill_rect({track.min, {x, track.max.y}}, 3.0f, palette.accent.weakened(0.8f));
    neu::raised(p, {{x - 7.0f, c.y - 7.0f}, {x + 7.0f, c.y + 7.0f}}, palette.control, palette, {.radius = 7.0f});
    area.record(r, Role::slider, name, std::nullopt, v);
    return {v, r};
}

}  // namespace zandrel_vocrest_ui::widgets
