/*
 * Builds the colours of a Theme from a palette: some are copied or thinned from it, others are
 * fixed values, chosen by p.dark or shared by both looks. Fields not assigned here keep the
 * defaults of Theme.
 */
#include "zandrel_vocrest_ui/theme.h"

namespace zandrel_vocrest_ui::theme {

Theme Theme::from_palette(const style::Palette& p) {
    Theme t;
    t.background = p.canvas;
    t.background_assign = p.dark ? Colour::hex(0x1c1824ff) : Colour::hex(0xe2dcecff);
    t.lane_dark = p.canvas_deep;
    t.lane_lit = p.canvas_alt;
    t.beat_line = p.ink.at_alpha(10);
    t.bar_line = p.ink.at_alpha(25);
    t.label = p.dark ? Colour::hex(0xc8cdd7ff) : p.text;
    t.shade = p.dark ? Colour::hex(0x37373a46) : Colour::hex(0x0e12195a);
    t.label_faint = p.dark ? Colour::hex(0x585a62ff) : p.text_disabled;
    t.base = p.canvas;
    t.label_muted = p.text_muted;
    t.accent_veil = Colour::hex(0x0b132424);
    t.violet_veil = Colour::hex(0x16122424);
    return t;
}

}  // namespace zandrel_vocrest_ui::theme
