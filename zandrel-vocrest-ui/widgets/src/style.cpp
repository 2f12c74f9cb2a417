#include "zandrel_vocrest_ui/style.h"

#include <imgui.h>

namespace zandrel_vocrest_ui::style {
namespace {

using toolkit::text_key;

ImVec4 v4(Colour c) { return ImGui::ColorConvertU32ToFloat4(c.to_imgui()); }

}  // namespace

Palette Palette::for_theme(bool light) {
    if (!light) return Palette{};
    Palette p;
    p.panel = Colour::hex(0xe4e9f0ff);
    p.window = Colour::hex(0xeceff3ff);
    p.control = Colour::hex(0xf1f4f8ff);
    p.control_hover = Colour::hex(0xf7f9fcff);
    p.well = Colour::hex(0xdce1e9ff);
    p.light_shadow = Colour::hex(0xffffffff);
    p.dark_shadow = Colour::hex(0xb8bfccff);
    p.deep_shadow = Colour::hex(0xa8b0beff);
    p.text_strong = Colour::hex(0x1e2530ff);
    p.text = Colour::hex(0x3a4454ff);
    p.text_muted = Colour::hex(0x6b7686ff);
    p.text_faint = Colour::hex(0x8a94a3ff);
    p.text_disabled = Colour::hex(0xaab2bfff);
    p.border = Colour::hex(0xc7cdd7ff);
    p.accent = Colour::hex(0x2f6bffff);
    p.accent_strong = Colour::hex(0x1d4fdbff);
    p.accent_soft = Colour::hex(0x6f96ffff);
    p.red = Colour::hex(0xff6b5bff);
    p.violet = Colour::hex(0x8b6bffff);
    p.green = Colour::hex(0x2fcfa6ff);
    p.amber = Colour::hex(0xffb648ff);
    p.pink = Colour::hex(0xff4f7aff);
    p.bevel_top = Colour::hex(0xffffffff);
    p.bevel_bottom = Colour::hex(0xe3e8efff);
    p.primary_top = Colour::hex(0x3a78ffff);
    p.primary_bottom = Colour::hex(0x1d4fdbff);
    p.canvas = Colour::hex(0xdce1e9ff);
    p.canvas_alt = Colour::hex(0xe4e9f0ff);
    p.canvas_deep = Colour::hex(0xd3d9e2ff);
    p.ink = Colour::hex(0x000000ff);
    p.dark = false;
    return p;
}

toolkit::Font text_style(TextStyle style) {
    switch (style) {
        case TextStyle::small: return {toolkit::Family::proportional, 10.5f};
        case TextStyle::body: return {toolkit::Family::proportional, 13.0f};
        case TextStyle::monospace: return {toolkit::Family::monospace, 12.0f};
        case TextStyle::button: return {toolkit::Family::proportional, 13.0f};
        case TextStyle::heading: return {toolkit::Family::semibold, 16.0f};
    }
    return {};
}

Palette current(toolkit::Ui& ui) {
    return ui.memory().get<Palette>(text_key("zandrel-vocrest-palette")).value_or(Palette{});
}

void store(toolkit::Ui& ui, const Palette& palette) {
    ui.memory().insert_temp(text_key("zandrel-vocrest-palette"), palette);
}

void apply_visuals(toolkit::Ui& ui, const Palette& palette) {
    const auto key = text_key("zandrel-vocrest-visuals-dark");
    const auto installed = ui.memory().get<bool>(key);
    if (installed && *installed == palette.dark) return;
    ImGui::SetCurrentContext(ui.context());
    ImGuiStyle style;
    if (palette.dark)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = v4(palette.text);
    c[ImGuiCol_TextDisabled] = v4(palette.text_disabled);
    // Non-interactive widgets: panel fill with a border outline.
    c[ImGuiCol_Border] = v4(palette.border);
    c[ImGuiCol_Separator] = v4(palette.border);
    // Idle, hovered and pressed widgets; open menus and combo boxes.
    c[ImGuiCol_Button] = v4(palette.control);
    c[ImGuiCol_ButtonHovered] = v4(palette.control_hover);
    c[ImGuiCol_ButtonActive] = v4(palette.well);
    c[ImGuiCol_Header] = v4(palette.well);
    c[ImGuiCol_HeaderHovered] = v4(palette.control_hover);
    c[ImGuiCol_HeaderActive] = v4(palette.well);
    c[ImGuiCol_SliderGrab] = v4(palette.accent);
    c[ImGuiCol_SliderGrabActive] = v4(palette.accent);
    c[ImGuiCol_CheckMark] = v4(palette.accent);
    // Text fields (the extreme background) and their hover and active looks.
    c[ImGuiCol_FrameBg] = v4(palette.well);
    c[ImGuiCol_FrameBgHovered] = v4(palette.well);
    c[ImGuiCol_FrameBgActive] = v4(palette.well);
    c[ImGuiCol_TextSelectedBg] = v4(palette.accent.weakened(0.35f));
    c[ImGuiCol_NavHighlight] = v4(palette.accent);
    c[ImGuiCol_TableRowBgAlt] = v4(palette.window);
    c[ImGuiCol_WindowBg] = v4(palette.window);
    c[ImGuiCol_PopupBg] = v4(palette.window);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_MenuBarBg] = v4(palette.panel);
    c[ImGuiCol_TitleBg] = v4(palette.window);
    c[ImGuiCol_TitleBgActive] = v4(palette.window);
    style.WindowBorderSize = 0.0f;
    style.WindowRounding = 18.0f;
    style.PopupRounding = 12.0f;
    style.FrameRounding = 8.0f;
    style.GrabRounding = 8.0f;
    style.ChildRounding = 8.0f;
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    style.FramePadding = ImVec2(8.0f, 4.0f);
    ImGui::GetStyle() = style;
    ui.memory().insert_temp(key, palette.dark);
}

void install_fonts(toolkit::Ui& ui) {
    const auto key = text_key("zandrel-vocrest-fonts-installed");
    if (ui.memory().get<bool>(key).value_or(false)) return;
    ImGui::SetCurrentContext(ui.context());
    ImGui::GetIO().FontDefault = ui.fonts().imgui_font(text_style(TextStyle::body));
    ui.memory().insert_temp(key, true);
}

toolkit::Font semibold(float size) { return {toolkit::Family::semibold, size}; }

}  // namespace zandrel_vocrest_ui::style
