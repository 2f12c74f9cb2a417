#include "zandrel_vocrest_ui/menu.h"

#include <algorithm>
#include <optional>
#include <string>

#include <imgui.h>

namespace zandrel_vocrest_ui::toolkit {

void open_menu(std::string_view name) { ImGui::OpenPopup(std::string(name).c_str()); }

namespace {

// The item just drawn, for the accessibility record.
void record_item(Ui& ui, const std::string& text, bool enabled, std::optional<bool> selected) {
    AccessNode node;
    node.id = ImGui::GetID(text.c_str());
    node.role = Role::button;
    node.name = text;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    node.rect = {{min.x, min.y}, {max.x, max.y}};
    node.enabled = enabled;
    node.selected = selected;
    ui.accessibility().add(std::move(node));
}

}  // namespace

bool menu_item(Ui& ui, std::string_view label, bool enabled) {
    const std::string text(label);
    const bool chosen = ImGui::MenuItem(text.c_str(), nullptr, false, enabled);
    record_item(ui, text, enabled, std::nullopt);
    return chosen && enabled;
}

bool menu_check(Ui& ui, std::string_view label, bool selected) {
    const std::string text(label);
    const bool chosen = ImGui::MenuItem(text.c_str(), nullptr, selected, true);
    record_item(ui, text, true, selected);
    return chosen;
}

void menu_separator() { ImGui::Separator(); }


namespace detail {
bool begin_menu(std::string_view name) { return ImGui::BeginPopup(std::string(name).c_str()); }
void end_menu() { ImGui::EndPopup(); }
bool begin_submenu(Ui& ui, std::string_view label) {
    // Once open, the last item is the nested menu's window, not its entry: the entry's place
    // is taken from the layout cursor first.
    const std::string text(label);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, ImGui::CalcTextSize(text.c_str()).x);
    AccessNode node;
    node.id = ImGui::GetID(text.c_str());
    node.role = Role::button;
    node.name = text;
    node.rect = {{at.x, at.y}, {at.x + width, at.y + ImGui::GetTextLineHeight()}};
    const bool open = ImGui::BeginMenu(text.c_str());
    ui.accessibility().add(std::move(node));
    return open;
}
void end_submenu() { ImGui::EndMenu(); }
}  // namespace detail

}  // namespace zandrel_vocrest_ui::toolkit
