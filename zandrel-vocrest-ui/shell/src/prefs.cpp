#include "zandrel_vocrest_ui/prefs.h"

#include <algorithm>
#include <optional>

#include <imgui.h>
#include <imgui_stdlib.h>

namespace zandrel_vocrest_ui::prefs {

std::string chord_text(const toolkit::Modifiers& modifiers, toolkit::Key key) {
    std::string text;
    auto part = [&text](std::string_view p) {
        if (!text.empty()) text += '+';
        text += p;
    };
    if (modifiers.ctrl || modifiers.command) part("Ctrl");
    if (modifiers.alt) part("Alt");
    if (modifiers.shift) part("Shift");
    part(toolkit::key_name(key));
    return text;
}

void device_choice(toolkit::Area& area, std::string_view label, std::string& value, std::span<const std::string> names) {
    const std::string id(label);
    const toolkit::Rect rect = area.allocate({std::min(area.rect().width(), 360.0f), 24.0f});
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
    ImGui::PushItemWidth(rect.width() * 0.6f);
    toolkit::Response r;
    r.id = area.make_id(label);
    r.rect = rect;
    if (!names.empty()) {
        const std::string shown = value.empty() ? "System default" : value;
        area.record(r, toolkit::Role::combo_box, label, std::nullopt, std::nullopt, shown);
        if (ImGui::BeginCombo(id.c_str(), shown.c_str())) {
            if (ImGui::Selectable("System default", value.empty())) value.clear();
            for (const std::string& name : names)
                if (ImGui::Selectable(name.c_str(), name == value)) value = name;
            ImGui::EndCombo();
        }
    } else {
        ImGui::InputText(id.c_str(), &value);
        area.record(r, toolkit::Role::text_field, label, std::nullopt, std::nullopt, value);
    }
    ImGui::PopItemWidth();
}

}  // namespace zandrel_vocrest_ui::prefs
