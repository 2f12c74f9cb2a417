/*
 * Places items along a moving cursor and turns ImGui's mouse state into a Response for each.
 * allocate_response takes a rectangle from the cursor and an id from the item counter, and
 * interact works out hover, press, drag and click for them; record then passes that Response on to
 * the accessibility record. What lasts between frames is kept outside the area, under the item's
 * id: the held item in ImGui, the drag mark in the Ui's memory, the focus in the Ui. An item must
 * therefore get the same id in each frame.
 */
#include "zandrel_vocrest_ui/area.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace zandrel_vocrest_ui::toolkit {
namespace {

ImRect im_rect(Rect r) { return ImRect(r.min.x, r.min.y, r.max.x, r.max.y); }

Vec2 start_cursor(Rect rect, Layout layout) {
    return layout == Layout::right_to_left ? Vec2{rect.max.x, rect.min.y} : rect.min;
}

}  // namespace

Area::Area(Ui& ui, Rect rect, Layout layout, Id id)
    : ui_(&ui), rect_(rect), layout_(layout), id_(id), cursor_(start_cursor(rect, layout)) {}

// The child's ids derive from this area's id and the name, so two children of one area need
// different names. The enabled state is copied here; a later change to the parent does not reach
// the child.
Area Area::child(Rect rect, Layout layout, std::string_view name) const {
    Area area(*ui_, rect, layout, derive_key(id_, name));
    area.enabled_ = enabled_;
    return area;
}

// Draws into whichever ImGui window is current, so a painter made between begin_scroll and
// end_scroll is clipped and layered with the scrolled content.
Painter Area::painter() const { return Painter(ImGui::GetWindowDrawList(), &ui_->fonts(), &ui_->texts()); }

void Area::add_space(float points) {
    switch (layout_) {
        case Layout::left_to_right: cursor_.x += points; break;
        case Layout::right_to_left: cursor_.x -= points; break;
        default: cursor_.y += points; break;
    }
}

// The cursor is the leading edge of the next item: the left edge in left_to_right, the right edge
// in right_to_left. There, a cursor at 200 with a width of 50 and a spacing of 4 gives an item
// from 150 to 200 and leaves the cursor at 146. Nothing is clamped, so items can run past the
// area.
Rect Area::allocate(Vec2 size) {
    Vec2 min;
    switch (layout_) {
        case Layout::left_to_right:
            min = {cursor_.x, rect_.centre().y - size.y * 0.5f};
            cursor_.x += size.x + spacing_;
            break;
        case Layout::right_to_left:
            min = {cursor_.x - size.x, rect_.centre().y - size.y * 0.5f};
            cursor_.x -= size.x + spacing_;
            break;
        case Layout::top_to_bottom_centred:
            min = {rect_.centre().x - size.x * 0.5f, cursor_.y};
            cursor_.y += size.y + spacing_;
            break;
        case Layout::top_to_bottom_left:
            min = {rect_.min.x, cursor_.y};
            cursor_.y += size.y + spacing_;
            break;
    }
    return Rect::from_size(min, size);
}

// Ids follow the order of calls. An item added or left out ahead of others shifts their ids, and a
// hold, drag or focus in progress would then belong to a different item.
Id Area::next_id() { return derive_key(id_, std::uint64_t{item_counter_++}); }

Response Area::allocate_response(Vec2 size, Sense sense) {
    const Rect rect = allocate(size);
    return interact(rect, next_id(), sense);
}

Response Area::interact(Rect rect, Id id, Sense sense) {
    Response r;
    r.id = id;
    r.rect = rect;
    r.pointer = ui_->pointer();
    ImGuiContext& g = *ui_->context();
    const ImRect bb = im_rect(rect);
    // ItemAdd is false for an item clipped out of view. Such an item, like a disabled one, still
    // reports its rectangle, pointer and focus, but no hover, press or click.
    if (!ImGui::ItemAdd(bb, id) || !enabled_) {
        r.has_focus = ui_->focus() == id;
        return r;
    }
    if (sense == Sense::hover) {
        // Hover-only areas may hold interactive items: they never claim the hover.
        r.hovered = g.HoveredWindow == g.CurrentWindow && bb.Contains(g.IO.MousePos) &&
                    (g.ActiveId == 0 || g.ActiveId == id);
        return r;
    }
    // Press on the item, hold anywhere, release on the item: a click. The item stays active
    // while the button is held, wherever the pointer goes.
    bool hovered = ImGui::ItemHoverable(bb, id);
    bool held = false;
    bool released_on = false;
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        ImGui::SetActiveID(id, g.CurrentWindow);
        g.ActiveIdMouseButton = ImGuiMouseButton_Left;
        ImGui::SetFocusID(id, g.CurrentWindow);
    }
    if (g.ActiveId == id) {
        // ImGui drops an active id that no item keeps alive during a frame, which would end the
        // hold.
        ImGui::KeepAliveID(id);
        if (g.IO.MouseDown[0]) {
            held = true;
        } else {
            released_on = g.HoveredWindow == g.CurrentWindow && bb.Contains(g.IO.MousePos);
            ImGui::ClearActiveID();
        }
        // For the active item, hover is worked out again from the rectangle, so it turns false
        // while a held pointer is outside.
        hovered = bb.Contains(g.IO.MousePos) && g.HoveredWindow == g.CurrentWindow;
    }
    r.hovered = hovered;
    r.pressed = held;
    bool dragged_before = false;
    if (sense == Sense::click_and_drag) {
        // The mark survives between frames in memory and is removed on release; it tells a drag in
        // progress from a press that has not moved far enough.
        const Id drag_key = derive_key(id, "drag");
        dragged_before = ui_->memory().get<bool>(drag_key).value_or(false);
        if (held) {
            const float threshold = g.IO.MouseDragThreshold;
            // Both sides are squared distances, so a threshold of 6 points compares with 36. The
            // largest distance since the press counts, so moving back to the start does not undo a
            // drag.
            if (!dragged_before && g.IO.MouseDragMaxDistanceSqr[0] >= threshold * threshold) {
                r.drag_started = true;
                ui_->memory().insert_temp(drag_key, true);
            }
            r.dragging = dragged_before || r.drag_started;
            if (r.dragging) r.drag_delta = {g.IO.MouseDelta.x, g.IO.MouseDelta.y};
        } else if (dragged_before) {
            r.drag_stopped = true;
            ui_->memory().remove(drag_key);
        }
    }
    // A release that ends a drag is not a click, even when it lands on the item.
    r.clicked = released_on && !dragged_before && !r.drag_started;
    r.double_clicked = hovered && g.IO.MouseDoubleClicked[0];
    r.secondary_clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    if (held) r.press_origin = Vec2{g.IO.MouseClickedPos[0].x, g.IO.MouseClickedPos[0].y};
    // A press takes the keyboard focus for items that keys work on (a dial's arrows), but a
    // click never leaves a button holding the keyboard: Space or Enter later must not press it
    // again.
    if (sense == Sense::click_and_drag && (r.clicked || (held && ImGui::IsMouseClicked(ImGuiMouseButton_Left))))
        ui_->request_focus(id);
    r.has_focus = ui_->focus() == id;
    // Keyboard activation of a click item the editor gave the focus.
    if (sense == Sense::click && r.has_focus &&
        (ui_->events().take_key(Key::space) || ui_->events().take_key(Key::enter)))
        r.clicked = true;
    return r;
}

// Takes the Response from interact, because id, rectangle and focus come from it. The texts are
// copied, since the node is read after the frame has ended.
void Area::record(const Response& response, Role role, std::string_view name, std::optional<bool> selected,
                  std::optional<double> value, std::string_view value_text) {
    AccessNode node;
    node.id = response.id;
    node.role = role;
    node.name = std::string(name);
    node.rect = response.rect;
    node.selected = selected;
    node.value = value;
    node.value_text = std::string(value_text);
    node.enabled = enabled_;
    node.focused = response.has_focus;
    ui_->accessibility().add(std::move(node));
}

namespace detail {

Vec2 begin_scroll(Area& parent, Rect outer, Vec2 content_size, std::string_view name) {
    ImGui::SetCursorScreenPos(ImVec2(outer.min.x, outer.min.y));
    ImGui::SetNextWindowContentSize(ImVec2(content_size.x, content_size.y));
    // The zero padding is needed only while BeginChild reads it; it is popped right after so that
    // windows opened inside keep their own.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const std::string label(name);
    ImGui::BeginChild(ImGui::GetID(label.c_str()), ImVec2(outer.width(), outer.height()), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    (void)parent;
    // This origin moves with the scroll position, so content placed relative to it scrolls.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    return {origin.x, origin.y};
}

// ImGui needs EndChild after BeginChild whatever that returned, so this call must follow each
// begin_scroll.
void end_scroll() { ImGui::EndChild(); }

}  // namespace detail
}  // namespace zandrel_vocrest_ui::toolkit
