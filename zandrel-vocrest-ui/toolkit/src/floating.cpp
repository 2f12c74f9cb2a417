/*
 * Opens a movable, closable ImGui window and lays an Area over its content. begin_floating returns
 * no area when the window's content is not shown, and has then already closed it; otherwise
 * end_floating must follow, which reports the body's used height to ImGui so that the window can
 * fit itself.
 */
#include "zandrel_vocrest_ui/floating.h"

#include <string>

#include <imgui.h>

#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::toolkit {
namespace detail {

std::optional<Area> begin_floating(Area& parent, std::string_view title, bool& open, float width) {
    const std::string text(title);
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
    const bool shown = ImGui::Begin(text.c_str(), &open,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_AlwaysAutoResize);
    // The title bar's close button, where the toolkit draws it.
    const ImVec2 position = ImGui::GetWindowPos();
    const float bar = ImGui::GetFrameHeight();
    const float window_width = ImGui::GetWindowWidth();
    AccessNode close;
    // ImGui hashes this same string for its close button, so the node carries the real button's
    // id.
    close.id = ImGui::GetID("#CLOSE");
    close.role = Role::button;
    close.name = "Close " + text;
    close.rect = Rect{{position.x + window_width - bar, position.y}, {position.x + window_width, position.y + bar}};
    parent.ui().accessibility().add(std::move(close));
    if (!shown) {
        ImGui::End();
        return std::nullopt;
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float inner = std::max(width - 2.0f * ImGui::GetStyle().WindowPadding.x, 1.0f);
    // The height is not known yet, so the body gets one far larger than needed; end_floating
    // measures what was used.
    return Area(parent.ui(), Rect{{origin.x, origin.y}, {origin.x + inner, origin.y + 100000.0f}},
                Layout::top_to_bottom_left, parent.make_id(title));
}

bool end_floating(const Area& body) {
    // Asked before End, because the focus test is about the current window.
    const bool escaped = take_escape(body.ui());
    // Takes off the spacing after the last item: heights of 20 and 30 with a spacing of 4 move the
    // cursor by 58, and 54 are used.
    const float used = std::max(body.cursor().y - body.rect().min.y - body.spacing(), 1.0f);
    ImGui::Dummy(ImVec2(body.rect().width(), used));
    ImGui::End();
    return escaped;
}

}  // namespace detail

bool take_escape(Ui& ui) {
    // The focus test comes first, so an unfocused window leaves the key for others to take.
    return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ui.events().take_key(Key::escape);
}

bool take_enter(Ui& ui) {
    return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ui.events().take_key(Key::enter);
}

bool window_appearing() { return ImGui::IsWindowAppearing(); }
}  // namespace zandrel_vocrest_ui::toolkit
