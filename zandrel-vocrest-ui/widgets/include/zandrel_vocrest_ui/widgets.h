// The editor's widget kit: keys and buttons, value controls (dial, drag field, field, slider),
// switches, the segmented control, chips, cards and titles, all in the soft look.
//
// Every widget takes the area first and the palette last, reserves an exact size at the area's
// cursor, paints itself, reports itself for accessibility and returns what happened. None
// changes anything itself: the caller queues a command or flips its own flag. Only the dial and
// the drag field keep values between frames (in the toolkit's memory, while a drag lasts).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/icons.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::widgets {

using style::Palette;
using toolkit::Area;
using toolkit::Colour;
using toolkit::Font;
using toolkit::Rect;
using toolkit::Response;
using toolkit::Vec2;

/// Text set on one line in a font and colour, with extra spacing between characters.
struct TextJob {
    std::string text;
    Font font;
    Colour colour;
    float letter_spacing = 0.0f;

    Vec2 size(const toolkit::FontRegistry& fonts) const { return fonts.measure(font, text, letter_spacing); }
    Rect paint(const toolkit::Painter& painter, Vec2 top_left) const;
};

/// Upper case, letters beyond ASCII included ("ß" becomes "SS").
std::string upper_case(std::string_view text);
/// The title style: upper case, monospace at `size`, 0.16 x `size` between characters.
TextJob title_job(std::string_view text, Colour colour, float size);
/// One line of text, laid out to learn its size before a widget reserves its own.
struct Galley {
    TextJob job;
    Vec2 size;
};
Galley galley(toolkit::Ui& ui, std::string_view text, Font font, Colour colour);
/// A text label at the layout cursor, recorded with the text as its name.
Response label(Area& area, std::string_view text, Font font, Colour colour);
/// `text` as labels broken at spaces so that each line fits the area's width (a word longer
/// than the width gets a line of its own).
void wrapped_label(Area& area, std::string_view text, Font font, Colour colour);

/// Shows `text` beside the pointer while the item is hovered.
void hover_text(const Response& response, std::string_view text);

// ---- keys and buttons ------------------------------------------------------------

Response key(Area& area, float size, icons::Kind icon, std::string_view name, std::string_view hint, bool active,
             Colour led_colour, const Palette& palette);
Response icon_key(Area& area, float size, icons::Kind icon, std::string_view name, bool active, const Palette& palette);
Response round_key(Area& area, float size, icons::Kind icon, std::string_view name, bool active,
                   const Palette& palette);
/// 20 x 20; "^" and "v" draw triangles. A disabled key is hover-only and never reports a click.
Response small_key(Area& area, std::string_view text, std::string_view name, bool enabled, const Palette& palette);
Response pill_key_icon(Area& area, float height, icons::Kind icon, std::string_view label, std::string_view name,
                       std::optional<Colour> led, bool active, const Palette& palette);
Response pill_key(Area& area, float height, std::string_view label, std::string_view name,
                  std::optional<Colour> led, bool active, const Palette& palette);
Response play_key(Area& area, float size, bool playing, const Palette& palette);
Response primary_button(Area& area, float width, float height, std::string_view text, std::string_view name,
                        const Palette& palette);

// ---- value controls ----------------------------------------------------------------

/// One rotary dial; `min` must not exceed `max`.
struct DialSpec {
    std::string title;
    std::string name;
    std::function<std::string(float)> format;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    float step = 0.01f;
    float diameter = 48.0f;
    bool from_default = false;
    bool caption_below = false;
};

struct DialOutput {
    Response response;
    float value = 0.0f;       // the value to show (live while dragging)
    bool changed = false;     // commit this frame: drag released elsewhere, double click, arrow key
    bool dragging = false;
};

/// A (minimum, maximum) range; minimum <= maximum.
using Range = std::pair<float, float>;

struct ValueChange {
    float value = 0.0f;
    bool changed = false;
};

struct SliderOutput {
    float value = 0.0f;
    Response response;
};

DialOutput dial(Area& area, const DialSpec& spec, const Palette& palette, float value);
/// A field that drags its whole-number value; it shows the value with its `unit` ("%", "ct",
/// "dB"; empty for a plain count).
ValueChange drag_field(Area& area, std::string_view label, std::string_view name, const Range& range, float value,
                       float speed, float width, const Palette& palette, std::string_view unit);
Response field(Area& area, float width, std::string_view label, std::string_view value_text, const Palette& palette);
SliderOutput hslider(Area& area, float value, float width, std::string_view name, const Range& range,
                     const Palette& palette);

// ---- switches, segmented control, chips, cards and titles ----------------------------

struct Segment {
    std::string_view label;
    std::string_view name;
};

Response toggle(Area& area, std::string_view name, bool on, const Palette& palette);
Response tiny_toggle(Area& area, float size, std::string_view label, std::string_view name, bool on,
                     const Palette& palette);
/// The index of the segment clicked this frame, or none.
std::optional<std::size_t> segmented(Area& area, std::span<const Segment> items, std::optional<std::size_t> selected,
                                     bool fill, float width, float height, const Palette& palette);
Response chip(Area& area, std::string_view title, std::string_view value, std::string_view name,
              std::optional<Colour> led, bool dropdown, const Palette& palette);
void card(Area& area, Rect rect, Colour fill, const Palette& palette);
void paint_title(Area& area, std::string_view text, const Palette& palette, Vec2 position, float size);
Response panel_title(Area& area, std::string_view text, const Palette& palette);

}  // namespace zandrel_vocrest_ui::widgets
