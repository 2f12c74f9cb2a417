#include "zandrel_vocrest_ui/menu.h"

#include <string>

#include <imgui.h>

namespace zandrel_vocrest_ui::toolkit {

void open_menu(std::string_view name) { ImGui::OpenPopup(std::string(name).c_str()); }

bool menu_item(Ui& ui, std::string_view label, bool enabled) {
    const std::string text(label);
    const bool chosen = ImGui::MenuItem(text.c_str(), nullptr, false, enabled);
    AccessNode node;
    node.id = ImGui::GetID(text.c_str());
    node.role = Role::button;
    node.name = text;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    node.rect = {{min.x, min.y}, {max.x, max.y}};
    node.enabled = enabled;
    ui.accessibility().add(std::move(node));
    return chosen && enabled;
}

void menu_separator() { ImGui::Separator(); }

namespace detail {
bool begin_menu(std::string_view name) { return ImGui::BeginPopup(std::string(name).c_str()); }
void end_menu() { ImGui::EndPopup(); }
}  // namespace detail

}  // namespace zandrel_vocrest_ui::toolkit
