/*
 * Turns a Visuals value into an ImGui style for one Ui. The style is built in a local object,
 * starting from ImGui's dark or light preset, and then replaces the context's style in one
 * assignment. The Ui's context stays current afterwards.
 */
#include "zandrel_vocrest_ui/visuals.h"

#include <imgui.h>

namespace zandrel_vocrest_ui::toolkit {
namespace {

// ImGui keeps style colours as four floats, so the packed colour is unpacked here.
ImVec4 v4(Colour c) { return ImGui::ColorConvertU32ToFloat4(c.to_imgui()); }

}  // namespace

void set_visuals(Ui& ui, const Visuals& visuals) {
    ImGui::SetCurrentContext(ui.context());
    ImGuiStyle style;
    // The preset supplies each colour not set below, such as those of scrollbars and tabs, so the
    // flag should suit the given colours.
    if (visuals.dark)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = v4(visuals.text);
    c[ImGuiCol_TextDisabled] = v4(visuals.text_disabled);
    c[ImGuiCol_Border] = v4(visuals.border);
    c[ImGuiCol_Separator] = v4(visuals.separator);
    c[ImGuiCol_Button] = v4(visuals.button);
    c[ImGuiCol_ButtonHovered] = v4(visuals.button_hovered);
    c[ImGuiCol_ButtonActive] = v4(visuals.button_active);
    c[ImGuiCol_Header] = v4(visuals.header);
    c[ImGuiCol_HeaderHovered] = v4(visuals.header_hovered);
    c[ImGuiCol_HeaderActive] = v4(visuals.header_active);
    c[ImGuiCol_SliderGrab] = v4(visuals.slider_grab);
    c[ImGuiCol_SliderGrabActive] = v4(visuals.slider_grab_active);
    c[ImGuiCol_CheckMark] = v4(visuals.check_mark);
    // ImGui paints checkboxes and sliders with the frame colours too, not only text fields.
    c[ImGuiCol_FrameBg] = v4(visuals.field);
    c[ImGuiCol_FrameBgHovered] = v4(visuals.field_hovered);
    c[ImGuiCol_FrameBgActive] = v4(visuals.field_active);
    c[ImGuiCol_TextSelectedBg] = v4(visuals.text_selection);
    c[ImGuiCol_NavHighlight] = v4(visuals.nav_highlight);
    c[ImGuiCol_TableRowBgAlt] = v4(visuals.table_row_alternate);
    // The root window opened by Ui::begin_frame has no background, so this colour shows only in
    // other windows.
    c[ImGuiCol_WindowBg] = v4(visuals.window);
    c[ImGuiCol_PopupBg] = v4(visuals.popup);
    c[ImGuiCol_ChildBg] = v4(visuals.child);
    c[ImGuiCol_MenuBarBg] = v4(visuals.menu_bar);
    c[ImGuiCol_TitleBg] = v4(visuals.title);
    c[ImGuiCol_TitleBgActive] = v4(visuals.title_active);
    style.WindowBorderSize = visuals.window_border;
    style.WindowRounding = visuals.window_rounding;
    style.PopupRounding = visuals.popup_rounding;
    style.FrameRounding = visuals.frame_rounding;
    style.GrabRounding = visuals.grab_rounding;
    style.ChildRounding = visuals.child_rounding;
    style.ItemSpacing = ImVec2(visuals.item_spacing.x, visuals.item_spacing.y);
    style.FramePadding = ImVec2(visuals.frame_padding.x, visuals.frame_padding.y);
    // Replaces every style value, so changes made directly to the context's style are lost with
    // each call.
    ImGui::GetStyle() = style;
}

}  // namespace zandrel_vocrest_ui::toolkit
