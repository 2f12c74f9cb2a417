// Areas: a rectangle of the window with an identity and a layout that places items at a cursor
// (left to right or right to left with items centred vertically, top to bottom centred or at the
// left), and the response of an item to the pointer and the keyboard.
#pragma once

#include <optional>
#include <string_view>

#include "zandrel_vocrest_ui/accessibility.h"
#include "zandrel_vocrest_ui/geometry.h"
#include "zandrel_vocrest_ui/painter.h"
#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::toolkit {

enum class Layout : std::uint8_t { left_to_right, right_to_left, top_to_bottom_centred, top_to_bottom_left };

/// What an item listens to: the pointer's hover only, clicks (and keyboard focus), or clicks
/// and drags.
enum class Sense : std::uint8_t { hover, click, click_and_drag };

/// What happened to an item this frame.
struct Response {
    Id id = 0;
    Rect rect;
    bool hovered = false;
    bool pressed = false;          // the primary button is held down on the item
    bool clicked = false;          // primary click released on the item without a drag
    bool double_clicked = false;
    bool secondary_clicked = false;
    bool drag_started = false;
    bool dragging = false;         // a drag is under way (also in the frame it started)
    bool drag_stopped = false;     // released after a drag, wherever the pointer is
    bool changed = false;          // the item's value changed (set by the widget)
    bool has_focus = false;
    std::optional<Vec2> pointer;        // where the pointer is, when known
    std::optional<Vec2> press_origin;   // where the primary press began, while held
    Vec2 drag_delta;                    // the pointer's movement in this frame while dragging
    void mark_changed() { changed = true; }
};

/// An area of the window. Cheap to make; the toolkit keeps nothing of it between frames except
/// what its items store in memory under ids derived from its own.
class Area {
public:
    Area(Ui& ui, Rect rect, Layout layout, Id id);

    /// A child area confined to `rect`, its identity derived from `name`.
    Area child(Rect rect, Layout layout, std::string_view name) const;

    Ui& ui() const { return *ui_; }
    Rect rect() const { return rect_; }
    Id id() const { return id_; }
    Layout layout() const { return layout_; }
    Painter painter() const;

    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }
    float spacing() const { return spacing_; }
    void set_spacing(float spacing) { spacing_ = spacing; }
    /// Where the next item goes (its left edge, or its right edge for right to left).
    Vec2 cursor() const { return cursor_; }
    /// Moves the cursor on by `points` along the layout.
    void add_space(float points);

    /// Reserves exactly `size` at the cursor and moves the cursor on by it and the spacing.
    Rect allocate(Vec2 size);
    /// Reserves `size` and reads the item's response; its id is the area's next item id.
    Response allocate_response(Vec2 size, Sense sense);
    /// The response of an item at a given rectangle under a given id.
    Response interact(Rect rect, Id id, Sense sense);
    /// The next automatic item id (stable while the same items are drawn in the same order).
    Id next_id();
    Id make_id(std::string_view text) const { return derive_key(id_, text); }

    /// Records an item for accessibility.
    void record(const Response& response, Role role, std::string_view name,
                std::optional<bool> selected = std::nullopt, std::optional<double> value = std::nullopt,
                std::string_view value_text = {});

private:
    Ui* ui_;
    Rect rect_;
    Layout layout_;
    Id id_;
    Vec2 cursor_;
    float spacing_ = 8.0f;
    bool enabled_ = true;
    std::uint32_t item_counter_ = 0;
};

/// A scroll area that fills `outer` and shows `content_size` points of content (both
/// directions); `draw` receives the content area. The scroll position persists under `name`.
template <typename Draw>
void scroll_area(Area& parent, Rect outer, Vec2 content_size, std::string_view name, Draw&& draw);

// ---- implementation ---------------------------------------------------------

namespace detail {
/// Opens a scrolling child window; returns the content area's top-left on screen.
Vec2 begin_scroll(Area& parent, Rect outer, Vec2 content_size, std::string_view name);
void end_scroll();
}  // namespace detail

template <typename Draw>
void scroll_area(Area& parent, Rect outer, Vec2 content_size, std::string_view name, Draw&& draw) {
    const Vec2 origin = detail::begin_scroll(parent, outer, content_size, name);
    Area content(parent.ui(), Rect::from_size(origin, content_size), Layout::top_to_bottom_left,
                 parent.make_id(name));
    draw(content);
    detail::end_scroll();
}

}  // namespace zandrel_vocrest_ui::toolkit
