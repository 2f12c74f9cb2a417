// Switches, the segmented control, chips, cards and titles of the widget kit.
#include <cctype>
#include <cmath>

#include "zandrel_vocrest_ui/neu.h"
#include "kit_names.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::widgets {
namespace {

}  // namespace

// Draws the state it is given and does not change it. The caller reads the click from the response
// and passes the new value next time.
Response toggle(Area& area, std::string_view name, const SwitchOptions& options, const Palette& palette) {
    const bool on = options.on;
    Response r = area.allocate_response({38.0f, 20.0f}, Sense::click);
    const auto p = area.painter();
    p.fill_rect(r.rect, 10.0f, on ? palette.accent.weakened(0.25f) : palette.panel);
    neu::sunken_bands(p, r.rect, palette, {.radius = 10.0f});
    // The knob's centre stays 10 points from the end it rests at, so it moves from 10 to 28 across
    // the 38-point track. Its radius of 7 leaves 3 points of track around it.
    const Vec2 knob{on ? r.rect.max.x - 10.0f : r.rect.min.x + 10.0f, r.rect.centre().y};
    neu::raised(p, {{knob.x - 7.0f, knob.y - 7.0f}, {knob.x + 7.0f, knob.y + 7.0f}}, palette.control, palette,
                {.radius = 7.0f});
    if (on) p.fill_circle(knob, 2.0f, palette.accent);
    area.record(r, Role::toggle, name, on);
    return r;
}

// Picks one of two layouts from the measured label, so the same call serves single glyphs and
// whole words. The width it takes up therefore depends on the label and font.
Response tiny_toggle(Area& area, std::string_view label, std::string_view name, const TinyToggleOptions& options,
                     const Palette& palette) {
    const float size = options.size;
    const bool on = options.on;
    // A glyph ("M", "T") sits in the key; a word that does not fit goes beside it.
    const toolkit::Font font = style::semibold(11.0f);
    const float text_width = area.ui().fonts().measure(font, label).x;
    // A label may use the key's width less 4 points. With a size of 18, a 12-point label fits
    // inside, while a 30-point one goes beside and the widget becomes 18 + 6 + 30 = 54 wide.
    const bool beside = text_width > size - 4.0f;
    constexpr float gap = 6.0f;
    // The allocated area includes the word, so hovering or clicking it counts the same as the key.
    Response r = area.allocate_response({beside ? size + gap + text_width : size, size}, Sense::click);
    // The key is the leftmost square of that area. Painting the body into r.rect instead would
    // stretch it under the word.
    const Rect key = Rect::from_size(r.rect.min, {size, size});
    const auto p = area.painter();
    const float radius = size * 0.5f;
    Colour colour;
    if (on) {
        p.fill_rect(key, radius, palette.panel);
        neu::sunken_bands(p, key, palette, {.radius = radius});
        colour = palette.accent;
    } else {
        neu::raised(p, key, palette.panel, palette, {.radius = radius});
        colour = r.hovered ? palette.text_strong : palette.text_muted;
    }
    if (beside) {
        // In this layout the key holds no glyph, so a dot shows the on state and the word changes
        // with hover alone.
        if (on) p.fill_circle(key.centre(), size * 0.2f, palette.accent);
        p.text({key.max.x + gap, key.centre().y}, Anchor::left_centre, font, r.hovered ? palette.text_strong : palette.text,
               label);
    } else {
        p.text(key.centre(), Anchor::centre, font, colour, label);
    }
    area.record(r, Role::toggle, name, on);
    return r;
}

// Returns the index clicked during this call, or nothing. The selection belongs to the caller, who
// must store the result and pass it back; a selected index outside the items highlights nothing.
std::optional<std::size_t> segmented(Area& area, std::span<const Segment> items, std::optional<std::size_t> selected,
                                     const SegmentedOptions& options, const Palette& palette) {
    const bool fill = options.fill;
    const float width = options.width;
    const float height = options.height;
    const bool small = height < 26.0f;
    const Font font{Family::proportional, small ? 11.0f : 12.0f};
    const float pad = small ? 12.0f : 18.0f;
    std::vector<float> natural;
    float sum = 0.0f;
    for (const Segment& item : items) {
        natural.push_back(area.ui().fonts().measure(font, item.label).x + pad);
        sum += natural.back();
    }
    // The extra 6 points make up for the 3-point inset on both sides of the band below, so
    // unfilled segments keep their natural widths. The floor of 20 keeps an empty control visible.
    const float control_width = std::max(fill ? width : sum + 6.0f, 20.0f);
    // The track senses hover alone because clicks belong to the segments, which are registered one
    // by one in the loop.
    Response whole = area.allocate_response({control_width, height}, Sense::hover);
    const auto p = area.painter();
    p.fill_rect(whole.rect, height * 0.5f, palette.panel);
    neu::sunken_bands(p, whole.rect, palette, {.radius = height * 0.5f});
    const Rect band = whole.rect.shrunk(3.0f);
    // Filling scales the segments in proportion instead of making them equal. Natural widths of 50
    // and 70 in a 240-point band give a factor of 2, so 100 and 140. The lower bound of 1 avoids
    // dividing by zero without items.
    const float k = fill ? band.width() / std::max(sum, 1.0f) : 1.0f;
    const auto segment_base = toolkit::derive_key(whole.id, "segment");
    std::optional<std::size_t> clicked;
    float x = band.min.x;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Rect rect{{x, band.min.y}, {x + k * natural[i], band.max.y}};
        x = rect.max.x;
        // The key comes from the control's id and the index, so a segment keeps its identity when
        // its label changes, and two controls with different ids do not clash.
        Response r = area.interact(rect, toolkit::derive_key(segment_base, std::uint64_t{i}), Sense::click);
        const bool is_selected = selected && *selected == i;
        if (is_selected) neu::raised(p, rect, palette.control, palette, {.radius = band.height() * 0.5f});
        const Colour colour = is_selected ? palette.text_strong : r.hovered ? palette.text : palette.text_muted;
        p.text(rect.centre(), Anchor::centre, font, colour, items[i].label);
        area.record(r, Role::button, items[i].name, is_selected);
        if (r.clicked) clicked = i;
    }
    return clicked;
}

Response chip(Area& area, std::string_view title, std::string_view value, std::string_view name,
              const ChipOptions& options, const Palette& palette) {
    const std::optional<Colour>& led = options.led;
    const bool dropdown = options.dropdown;
    // The first character alone decides: "120 x" uses the monospace font, "-3" does not. The cast
    // is needed because std::isdigit is undefined for negative char values.
    const bool numeric = !value.empty() && std::isdigit(static_cast<unsigned char>(value.front()));
    const Font value_font = numeric ? Font{Family::monospace, 13.0f} : style::semibold(13.0f);
    const auto& fonts = area.ui().fonts();
    const Vec2 value_size = fonts.measure(value_font, value);
    const TextJob title_text = title_job(title, palette.text_faint, 8.5f);
    const Vec2 title_size = title_text.size(fonts);
    // The wider of title and value sets the base. A 30-point title over a 50-point value, with
    // lamp and dropdown, gives 50 + 24 + 12 + 16 = 102.
    const float width = std::max(title_size.x, value_size.x) + 24.0f + (led ? 12.0f : 0.0f) + (dropdown ? 16.0f : 0.0f);
    Response r = area.allocate_response({width, 40.0f}, Sense::click);
    const auto p = area.painter();
    neu::raised(p, r.rect, palette.panel, palette, {.radius = 12.0f});
    neu::top_edge(p, r.rect, palette, 12.0f);
    title_text.paint(p, {r.rect.min.x + 12.0f, r.rect.min.y + 6.0f});
    // The title hangs from the top and the value stands 8 points above the bottom. A value 16 high
    // starts 16 points down in the 40-point chip, and the lamp and chevron follow this line.
    const float value_top = r.rect.max.y - 8.0f - value_size.y;
    p.text({r.rect.min.x + (led ? 24.0f : 12.0f), value_top}, Anchor::left_top, value_font, palette.text_strong, value);
    if (led)
        neu::led(p, *led, palette, {.centre = {r.rect.min.x + 15.0f, value_top + value_size.y * 0.5f}, .lit = true});
    if (dropdown) {
        const Rect box{{r.rect.max.x - 20.0f, value_top + 1.0f}, {r.rect.max.x - 8.0f, value_top + 13.0f}};
        // The points lie on a 20-unit grid. Dividing the stroke width by 20 scales it the same
        // way, to 0.96 points in this 12-point box.
        const Vec2 chevron[] = {{5, 8}, {10, 13}, {15, 8}};
        icons::poly(p, box, chevron, {1.6f * box.width() / 20.0f, palette.text_faint});
    }
    area.record(r, Role::button, name, std::nullopt, std::nullopt, value);
    return r;
}

// Paints at a rect chosen by the caller and allocates nothing, so it must be called before the
// content that sits on it.
void card(Area& area, Rect rect, const CardOptions& options, const Palette& palette) {
    neu::raised(area.painter(), rect, options.fill, palette, {.radius = 18.0f, .strong = true});
}

// Paints at a given position without taking layout space or recording anything; panel_title does
// both.
void paint_title(Area& area, std::string_view text, const TitleOptions& options, const Palette& palette) {
    if (text.empty()) return;
    title_job(text, palette.text_faint, options.size).paint(area.painter(), options.position);
}

Response panel_title(Area& area, std::string_view text, const Palette& palette) {
    const TextJob job = title_job(text, palette.text_faint, 10.5f);
    Response r = area.allocate_response(job.size(area.ui().fonts()), Sense::hover);
    job.paint(area.painter(), r.rect.min);
    // Records the text as given, while the painted version has been put in capitals by title_job.
    area.record(r, Role::label, text);
    return r;
}

}  // namespace zandrel_vocrest_ui::widgets
