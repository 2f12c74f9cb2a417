/*
 * Wraps ImGui's menus and popups and records menu items and sub-menu titles as accessibility
 * nodes, so that they can be found by name. Begin and end calls must nest, and the menu bar and
 * its sub-menus share two pieces of file-level state: the item spacing from before the bar, and a
 * stack telling which open sub-menus pushed it again. An end call for a menu, popup or sub-menu
 * belongs only after its begin returned true.
 */
#include "zandrel_vocrest_ui/menu.h"

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace zandrel_vocrest_ui::toolkit {
namespace {

// Reads ImGui's last item, so it must be called before another item is submitted.
Rect last_item_rect() {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return {{min.x, min.y}, {max.x, max.y}};
}

void record_item(Ui& ui, const std::string& text, Rect rect, bool enabled, std::optional<bool> selected,
                 std::string shortcut = {}) {
    AccessNode node;
    node.value_text = std::move(shortcut);
    node.id = ImGui::GetID(text.c_str());
    node.role = Role::button;
    node.name = text;
    node.rect = rect;
    node.enabled = enabled;
    node.selected = selected;
    ui.accessibility().add(std::move(node));
}

// The spacing the menu bar's titles were laid out with is put back for their drop-downs; one
// entry per open sub-menu: whether it pushed that spacing.
ImVec2 bar_saved_spacing{0.0f, 0.0f};
// A stack, because sub-menus nest: the last one opened is the first one ended.
std::vector<bool> sub_menu_pushed;

}  // namespace

// ImGui hashes the name with the current id stack, so this must be called at the same id level as
// begin_menu.
void open_menu(std::string_view name) { ImGui::OpenPopup(std::string(name).c_str()); }

bool menu_item(Ui& ui, std::string_view label, const MenuItemOptions& options) {
    const std::string text(label);
    // Copied into a string because ImGui needs a terminated text, which a string_view does not
    // promise.
    const std::string hint(options.shortcut.value_or(std::string_view{}));
    const bool chosen = ImGui::MenuItem(text.c_str(), options.shortcut ? hint.c_str() : nullptr, false, options.enabled);
    record_item(ui, text, last_item_rect(), options.enabled, std::nullopt, hint);
    return chosen && options.enabled;
}

bool menu_check(Ui& ui, std::string_view label, bool selected, const MenuOptions& options) {
    const std::string text(label);
    const bool chosen = ImGui::MenuItem(text.c_str(), nullptr, selected, options.enabled);
    record_item(ui, text, last_item_rect(), options.enabled, selected);
    return chosen && options.enabled;
}

bool menu_toggle(Ui& ui, std::string_view label, bool checked, const ToggleOptions& options) {
    const std::string text(label);
    // With this flag, choosing the item leaves the popup open, so several toggles can be changed
    // in one visit. It is popped right after the item so that it does not affect the next ones.
    if (options.keep_open) ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
    const bool chosen = ImGui::MenuItem(text.c_str(), nullptr, checked, options.enabled);
    if (options.keep_open) ImGui::PopItemFlag();
    AccessNode node;
    node.id = ImGui::GetID(text.c_str());
    node.role = Role::toggle;
    node.name = text;
    node.rect = last_item_rect();
    node.selected = checked;
    node.enabled = options.enabled;
    ui.accessibility().add(std::move(node));
    return chosen && options.enabled;
}

void menu_separator() { ImGui::Separator(); }

void close_menu() { ImGui::CloseCurrentPopup(); }

namespace detail {
bool begin_menu(std::string_view name) { return ImGui::BeginPopup(std::string(name).c_str()); }
void end_menu() { ImGui::EndPopup(); }

bool begin_sub_menu(Ui& ui, std::string_view label, bool enabled) {
    const std::string text(label);
    // Fetched before BeginMenu, which makes the drop-down the current window when it opens.
    ImGuiWindow* holder = ImGui::GetCurrentWindow();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const bool open = ImGui::BeginMenu(text.c_str(), enabled);
    // The item's extent, read from the holder's layout (the drop-down is current when open).
    const ImVec2 end = holder->DC.CursorPosPrevLine;
    // The width is kept to at least 1, so that the node has a clickable extent even when the
    // cursor did not move to the right.
    const Rect rect{{start.x, start.y}, {std::max(end.x, start.x + 1.0f), end.y + holder->DC.PrevLineSize.y}};
    record_item(ui, text, rect, enabled, open);
    if (open) {
        // Just a title directly in a menu bar needs the saved spacing; a sub-menu inside a
        // drop-down already has it.
        const bool in_bar = (holder->Flags & ImGuiWindowFlags_MenuBar) != 0 && holder->DC.MenuBarAppending;
        if (in_bar) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, bar_saved_spacing);
        sub_menu_pushed.push_back(in_bar);
    }
    return open;
}

void end_sub_menu() {
    // The style is popped before EndMenu because it was pushed inside the drop-down's window.
    if (!sub_menu_pushed.empty()) {
        if (sub_menu_pushed.back()) ImGui::PopStyleVar();
        sub_menu_pushed.pop_back();
    }
    ImGui::EndMenu();
}

bool begin_plain_sub_menu(std::string_view label) { return ImGui::BeginMenu(std::string(label).c_str()); }
void end_plain_sub_menu() { ImGui::EndMenu(); }

bool begin_menu_bar(Ui& ui, Rect rect, float spacing, std::string_view name) {
    const std::string id(name);
    // Escape is taken from the queue only while some popup is open; otherwise it stays there for
    // other handlers.
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
        ui.events().take_key(Key::escape))
        ImGui::ClosePopupToLevel(0, true);
    // Saved before the bar's own spacing is pushed, as begin_sub_menu restores this value in the
    // drop-downs.
    bar_saved_spacing = ImGui::GetStyle().ItemSpacing;
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, bar_saved_spacing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild(id.c_str(), ImVec2(rect.width(), rect.height()), false,
                      ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();   // the padding was the strip's only: the drop-downs keep their own
    // The child window and two style entries stay open whatever this returns, so end_menu_bar must
    // be called even on false.
    return ImGui::BeginMenuBar();
}

void end_menu_bar() {
    // EndMenuBar is valid only if BeginMenuBar succeeded, while EndChild is required in both
    // cases.
    if (ImGui::GetCurrentWindow()->DC.MenuBarAppending) ImGui::EndMenuBar();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}
}  // namespace detail

}  // namespace zandrel_vocrest_ui::toolkit
