/*
 * Supplies the colours and fonts of the widget kit and passes them on to the toolkit. A palette is
 * built for a theme, kept in the Ui's memory by one function and read back by another under the
 * same key. Installing the toolkit visuals is a separate step that takes the palette as an
 * argument and does not store it, so a theme change needs both calls. Visuals and fonts leave a
 * marker in that memory, which makes repeated calls cheap.
 */
#include "zandrel_vocrest_ui/style.h"

#include "zandrel_vocrest_ui/visuals.h"

namespace zandrel_vocrest_ui::style {
namespace {

using toolkit::text_key;

}  // namespace

// The other theme is simply Palette's default member values. The light one starts from the same
// defaults and overwrites them, so a field that is not assigned here keeps its default in both
// themes.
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
    // More than a label: neu::top_edge draws nothing when this is false, and apply_visuals
    // compares it to decide whether to reinstall.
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
    // Reached when the value matches none of the cases. With no default label in the switch,
    // compilers can still warn about an enumerator that is not handled.
    return {};
}

Palette current(toolkit::Ui& ui) {
    // Before the first store there is no entry, and the default palette is returned. The key text
    // must stay identical to the one in store, or stored palettes would not be found.
    return ui.memory().get<Palette>(text_key("zandrel-vocrest-palette")).value_or(Palette{});
}

void store(toolkit::Ui& ui, const Palette& palette) {
    ui.memory().insert_temp(text_key("zandrel-vocrest-palette"), palette);
}

// Maps the kit's palette onto the toolkit's own widgets, so that menus, fields and windows match
// the painted ones.
void apply_visuals(toolkit::Ui& ui, const Palette& palette) {
    const auto key = text_key("zandrel-vocrest-visuals-dark");
    const auto installed = ui.memory().get<bool>(key);
    // The marker holds just the dark flag. The first call finds none and installs; later calls do
    // work when the flag changes, so a palette with the same flag but other colours leaves the
    // installed visuals as they are.
    if (installed && *installed == palette.dark) return;
    toolkit::Visuals v;
    v.dark = palette.dark;
    v.text = palette.text;
    v.text_disabled = palette.text_disabled;
    // Non-interactive widgets: panel fill with a border outline.
    v.border = palette.border;
    v.separator = palette.border;
    // Idle, hovered and pressed widgets; open menus and combo boxes.
    v.button = palette.control;
    v.button_hovered = palette.control_hover;
    v.button_active = palette.well;
    v.header = palette.well;
    v.header_hovered = palette.control_hover;
    v.header_active = palette.well;
    v.slider_grab = palette.accent;
    v.slider_grab_active = palette.accent;
    v.check_mark = palette.accent;
    // Text fields (the extreme background) and their hover and active looks.
    v.field = palette.well;
    v.field_hovered = palette.well;
    v.field_active = palette.well;
    v.text_selection = palette.accent.weakened(0.35f);
    v.nav_highlight = palette.accent;
    v.table_row_alternate = palette.window;
    v.window = palette.window;
    v.popup = palette.window;
    v.child = Colour{};
    v.menu_bar = palette.panel;
    v.title = palette.window;
    v.title_active = palette.window;
    v.window_border = 0.0f;
    v.window_rounding = 18.0f;
    v.popup_rounding = 12.0f;
    v.frame_rounding = 8.0f;
    v.grab_rounding = 8.0f;
    v.child_rounding = 8.0f;
    v.item_spacing = {8.0f, 6.0f};
    v.frame_padding = {8.0f, 4.0f};
    toolkit::set_visuals(ui, v);
    // Written after set_visuals so that the marker stands for visuals that are already in place.
    ui.memory().insert_temp(key, palette.dark);
}

// Can be called repeatedly, for instance every frame: the marker in memory lets the default font
// be set once per Ui memory.
void install_fonts(toolkit::Ui& ui) {
    const auto key = text_key("zandrel-vocrest-fonts-installed");
    if (ui.memory().get<bool>(key).value_or(false)) return;
    ui.set_default_font(text_style(TextStyle::body));
    ui.memory().insert_temp(key, true);
}

// Shared by the widgets for emphasised text at their own sizes, such as 12 on the primary button
// and 13 for chip values.
toolkit::Font semibold(float size) { return {toolkit::Family::semibold, size}; }

}  // namespace zandrel_vocrest_ui::style
