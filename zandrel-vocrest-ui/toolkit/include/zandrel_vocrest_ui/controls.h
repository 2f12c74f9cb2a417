// The toolkit's own controls, for the panes and dialogs that lay out as the toolkit does: dialog
// windows, buttons, check boxes, selectables, combo boxes, sliders and drag values, text fields,
// plain, coloured and wrapped text, tooltips, id and width scopes, the layout cursor, the item
// just drawn and the pointer's clicks. Each control is placed at the toolkit's layout cursor
// (`set_layout_cursor` moves it); its options are named fields, so a call reads
// `button("Apply", {.width = 80.0f})`. GUI thread only, inside a frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zandrel_vocrest_ui/accessibility.h"
#include "zandrel_vocrest_ui/colour.h"
#include "zandrel_vocrest_ui/geometry.h"
#include "zandrel_vocrest_ui/input.h"
#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::toolkit {

// ---- windows ------------------------------------------------------------------------

/// A dialog window: sized to what it holds, never folded, its place not kept between runs.
struct WindowOptions {
    std::optional<float> width{};    // a fixed width (the height still follows the content)
    std::optional<Vec2> position{};  // where the window appears when it opens
    bool resizable = true;
};
/// Draws the window `title` (a "###" suffix keeps one window under changing titles); `draw`
/// adds its contents while it is shown.
template <typename Draw>
void window(std::string_view title, const WindowOptions& options, Draw&& draw);
/// The next window opened (a dialog or a floating window) appears at `at` when it opens.
void place_next_window(Vec2 at);
/// The padding between a window's edge and its contents.
Vec2 window_padding();

// ---- layout -------------------------------------------------------------------------

/// Where the next control goes, on screen.
Vec2 layout_cursor();
void set_layout_cursor(Vec2 at);
/// The next control goes on the line of the one before it, the item spacing apart.
void same_line();
/// Reserves `size` at the layout cursor without drawing.
void reserve(Vec2 size);
/// A horizontal line across the window.
void separator();
/// The height of a framed control (a button or a text field) on one line.
float frame_height();

// ---- the item just drawn ------------------------------------------------------------

struct LastItem {
    Rect rect;
    bool hovered = false;
    bool active = false;        // held (a slider dragged, a text field typed into)
    bool deactivated = false;   // let go in this frame
    bool clicked = false;       // the primary button clicked it in this frame
};
LastItem last_item();

/// Facts about a control recorded for accessibility, beyond its role and name.
struct RecordOptions {
    std::optional<bool> selected{};
    std::optional<double> value{};
    std::string_view value_text{};
    bool enabled = true;
};
/// Records the item just drawn under `name`, its id the toolkit's id of `name` in the current
/// window and id scope.
void record_last_item(Ui& ui, Role role, std::string_view name, const RecordOptions& options = {});

/// Pushes an id scope for the life of the value: controls of one label inside differ by it.
class IdScope {
public:
    explicit IdScope(std::string_view name);
    explicit IdScope(int index);
    ~IdScope();
    IdScope(const IdScope&) = delete;
    IdScope& operator=(const IdScope&) = delete;
};

/// Controls drawn in this window while the value lives are `width` points wide (a combo box
/// and its entries, or a row of fields).
class WidthScope {
public:
    explicit WidthScope(float width);
    ~WidthScope();
    WidthScope(const WidthScope&) = delete;
    WidthScope& operator=(const WidthScope&) = delete;
};

// ---- controls -----------------------------------------------------------------------

struct ButtonOptions {
    float width = 0.0f;   // 0: fits the label
    bool small = false;   // no frame padding above and below the label
};
/// True in the frame it was clicked.
bool button(std::string_view label, const ButtonOptions& options = {});
/// A check box with its label; true in the frame it was toggled.
bool checkbox(std::string_view label, bool& value);

struct SelectableOptions {
    bool fit_text = false;   // as wide as its label (otherwise to the end of the line)
};
/// A selectable text, highlighted while `selected`; true in the frame it was clicked.
bool selectable(std::string_view label, bool selected, const SelectableOptions& options = {});

/// A combo box showing `shown`; true while it is open, when its entries (selectables) follow
/// and `end_combo` closes it.
bool begin_combo(std::string_view label, std::string_view shown);
void end_combo();

/// A slider from `min` to `max`. `format` writes the value (the toolkit's own by default);
/// `clamp` holds a typed value to the range; `value_hidden` draws no value on the slider
/// except while one is typed into it; `width` otherwise the window's default control width.
template <typename T>
struct SliderOptions {
    T min{}, max{};
    const char* format = nullptr;
    bool clamp = false;
    bool value_hidden = false;
    std::optional<float> width{};
};
bool slider(std::string_view label, float& value, const SliderOptions<float>& options);
bool slider(std::string_view label, int& value, const SliderOptions<int>& options);
bool slider(std::string_view label, double& value, const SliderOptions<double>& options);

/// A value dragged sideways by `speed` per point, held to `min` ..`max`.
struct DragOptions {
    double min = 0.0, max = 0.0;
    float speed = 1.0f;
    const char* format = nullptr;
    bool clamp = false;
    std::optional<float> width{};
};
/// True in each frame the value changed.
bool drag(std::string_view label, double& value, const DragOptions& options);

struct FieldOptions {
    std::optional<Vec2> at{};       // its top-left on screen (otherwise the layout cursor)
    std::optional<float> width{};   // otherwise the window's default control width
    bool take_focus = false;        // the keyboard moves to it in this frame, its text selected
    bool enter_returns = false;     // true only when Enter is pressed in it
};
/// A one-line text field editing `text`; `label` after "##" is hidden. True in the frame the
/// text changed (or, with `enter_returns`, Enter was pressed).
bool text_field(std::string_view label, std::string& text, const FieldOptions& options = {});

// ---- text ---------------------------------------------------------------------------

struct TextOptions {
    std::optional<Colour> colour{};     // otherwise the text colour of the look
    std::optional<float> wrap_width{};  // lines wrap this far right of the layout cursor
};
void text(std::string_view text, const TextOptions& options = {});
/// The side of the control it tells of that a tooltip takes.
enum class TipSide : std::uint8_t {
    below,   // below the control, left-aligned with it (above it where the window ends): for a row
    right,   // right of the control, top-aligned with it (below where the window ends): for a column
};
/// `text` in a tooltip beside the control at `control`, for this frame, so that it covers
/// neither the control nor the ones beside it in its row or column; kept inside the window.
/// The tooltip's rectangle.
Rect tooltip(std::string_view text, Rect control, TipSide side = TipSide::below);

// ---- the pointer --------------------------------------------------------------------

/// True in the frame `button` was pressed, wherever the pointer is.
bool pointer_clicked(PointerButton button);
/// The pointer shows a hand in this frame (over a link).
void hand_cursor();

// ---- implementation -----------------------------------------------------------------

namespace detail {
bool begin_window(std::string_view title, const WindowOptions& options);
void end_window();
}  // namespace detail

template <typename Draw>
void window(std::string_view title, const WindowOptions& options, Draw&& draw) {
    if (detail::begin_window(title, options)) draw();
    detail::end_window();
}

}  // namespace zandrel_vocrest_ui::toolkit
