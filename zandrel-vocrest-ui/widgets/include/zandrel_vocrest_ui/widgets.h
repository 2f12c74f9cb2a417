// The editor's widget kit: keys and buttons, value controls (dial, drag field, field, slider),
// switches, the segmented control, chips, cards and titles, all in the soft look.
//
// Every widget takes the area first, then its labels and values, then its options (sizes,
// colours and switches by name, as `{.height = 24.0f, .active = on}`) and the palette last. It
// reserves an exact size at the area's cursor, paints itself, reports itself for accessibility
// and returns what happened. None changes anything itself: the caller queues a command or flips
// its own flag. Only the dial and the drag field keep values between frames (in the toolkit's
// memory, while a drag lasts).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/controls.h"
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

/// Shows `text` in a tooltip beside the item while it is hovered (`toolkit::tooltip`), below it
/// or, for an item in a column, to its right; the tooltip's rectangle while shown.
std::optional<Rect> hover_text(const Response& response, std::string_view text,
                               toolkit::TipSide side = toolkit::TipSide::below);

// ---- keys and buttons ------------------------------------------------------------

/// A square tool key: lit while `active`, its LED and lit icon in `led`.
struct ToolKeyOptions {
    float size = 44.0f;
    bool active = false;
    Colour led{};
};
/// A square or round key of `size`, sunken and in the accent colour while `active`.
struct KeyOptions {
    float size = 36.0f;
    bool active = false;
};
struct SmallKeyOptions {
    bool enabled = true;
};
/// A pill of `height`, as wide as its label; `led` adds a light lit while `active`.
struct PillOptions {
    float height = 22.0f;
    std::optional<Colour> led{};
    bool active = false;
};
struct PlayKeyOptions {
    float size = 40.0f;
    bool playing = false;
};
struct PrimaryButtonOptions {
    float width = 76.0f;
    float height = 32.0f;
};

/// `hint` is drawn small in the lower right corner (none when empty).
Response key(Area& area, icons::Kind icon, std::string_view name, std::string_view hint, const ToolKeyOptions& options,
             const Palette& palette);
Response icon_key(Area& area, icons::Kind icon, std::string_view name, const KeyOptions& options,
                  const Palette& palette);
Response round_key(Area& area, icons::Kind icon, std::string_view name, const KeyOptions& options,
                   const Palette& palette);
/// 20 x 20; "^" and "v" draw triangles. A disabled key is hover-only and never reports a click.
Response small_key(Area& area, std::string_view text, std::string_view name, const SmallKeyOptions& options,
                   const Palette& palette);
Response pill_key_icon(Area& area, icons::Kind icon, std::string_view label, std::string_view name,
                       const PillOptions& options, const Palette& palette);
Response pill_key(Area& area, std::string_view label, std::string_view name, const PillOptions& options,
                  const Palette& palette);
Response play_key(Area& area, const PlayKeyOptions& options, const Palette& palette);
Response primary_button(Area& area, std::string_view text, std::string_view name, const PrimaryButtonOptions& options,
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

/// A drag field `width` wide; a pixel of drag moves the value by `speed` / 2. It shows the value
/// with its `unit` ("%", "ct", "dB"; empty for a plain count).
struct DragFieldOptions {
    float width = 110.0f;
    float speed = 1.0f;
    std::string_view unit{};
};
struct ValueFieldOptions {
    float width = 110.0f;
};
struct HSliderOptions {
    float width = 112.0f;
};

DialOutput dial(Area& area, const DialSpec& spec, const Palette& palette, float value);
/// A field that drags its whole-number value.
ValueChange drag_field(Area& area, std::string_view label, std::string_view name, const Range& range, float value,
                       const DragFieldOptions& options, const Palette& palette);
Response field(Area& area, std::string_view label, std::string_view value_text, const ValueFieldOptions& options,
               const Palette& palette);
SliderOutput hslider(Area& area, float value, std::string_view name, const Range& range, const HSliderOptions& options,
                     const Palette& palette);

// ---- switches, segmented control, chips, cards and titles ----------------------------

struct Segment {
    std::string_view label;
    std::string_view name;
};

struct SwitchOptions {
    bool on = false;
};
/// A round key of `size` holding a glyph, or with a word beside it that does not fit inside.
struct TinyToggleOptions {
    float size = 16.0f;
    bool on = false;
};
/// Segments as wide as their labels, or (with `fill`) stretched over `width` together.
struct SegmentedOptions {
    bool fill = false;
    float width = 0.0f;
    float height = 28.0f;
};
/// `led` lights a dot before the value; `dropdown` adds a chevron after it.
struct ChipOptions {
    std::optional<Colour> led{};
    bool dropdown = false;
};
struct CardOptions {
    Colour fill{};
};
/// A title painted with its top left at `position`, in a monospace of `size`.
struct TitleOptions {
    Vec2 position{};
    float size = 10.5f;
};

Response toggle(Area& area, std::string_view name, const SwitchOptions& options, const Palette& palette);
Response tiny_toggle(Area& area, std::string_view label, std::string_view name, const TinyToggleOptions& options,
                     const Palette& palette);
/// The index of the segment clicked this frame, or none.
std::optional<std::size_t> segmented(Area& area, std::span<const Segment> items, std::optional<std::size_t> selected,
                                     const SegmentedOptions& options, const Palette& palette);
Response chip(Area& area, std::string_view title, std::string_view value, std::string_view name,
              const ChipOptions& options, const Palette& palette);
void card(Area& area, Rect rect, const CardOptions& options, const Palette& palette);
void paint_title(Area& area, std::string_view text, const TitleOptions& options, const Palette& palette);
Response panel_title(Area& area, std::string_view text, const Palette& palette);

}  // namespace zandrel_vocrest_ui::widgets
