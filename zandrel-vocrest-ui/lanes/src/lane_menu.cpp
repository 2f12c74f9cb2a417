/*
 * Draws a menu item with a check mark through ImGui and records it as a toggle in the
 * accessibility list, with the state it had before the click.
 */
#include <string>

#include <imgui_internal.h>

#include "lane_colours.h"
#include "zandrel_vocrest_ui/accessibility.h"

namespace zandrel_vocrest_ui::lanes {

bool checked_item(toolkit::Ui& ui, std::string_view label, bool checked, bool enabled, bool keep_open) {
    const std::string text(label);
    if (keep_open) ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
    const bool chosen = ImGui::MenuItem(text.c_str(), nullptr, checked, enabled);
    if (keep_open) ImGui::PopItemFlag();
    toolkit::AccessNode node;
    node.id = ImGui::GetID(text.c_str());
    node.role = toolkit::Role::toggle;
    node.name = text;
    // These calls report on the last item submitted, so no other item may come between.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    node.rect = {{min.x, min.y}, {max.x, max.y}};
    node.selected = checked;
    node.enabled = enabled;
    ui.accessibility().add(std::move(node));
    return chosen && enabled;
}

}  // namespace zandrel_vocrest_ui::lanes
