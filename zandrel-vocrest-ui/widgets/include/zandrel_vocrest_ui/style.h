// The editor's two looks: the palette of 30 named colours with its dark flag, the choice of
// the palette kept in the toolkit's memory, the toolkit visuals derived from it, and the fonts
// and text styles every pane draws with.
#pragma once

#include "zandrel_vocrest_ui/colour.h"
#include "zandrel_vocrest_ui/fonts.h"
#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::style {

using toolkit::Colour;

/// The colours every painting routine takes. A default-built palette is the dark one.
/// Plain data, copied freely.
struct Palette {
    Colour panel = Colour::hex(0x1c1f25ff);
    Colour window = Colour::hex(0x23272eff);
    Colour control = Colour::hex(0x282d35ff);
    Colour control_hover = Colour::hex(0x2f353eff);
    Colour well = Colour::hex(0x191c21ff);
    Colour light_shadow = Colour::hex(0x2f353eff);
    Colour dark_shadow = Colour::hex(0x14171bff);
    Colour deep_shadow = Colour::hex(0x0c0e11ff);
    Colour text_strong = Colour::hex(0xedf0f5ff);
    Colour text = Colour::hex(0xc9d0daff);
    Colour text_muted = Colour::hex(0x939dacff);
    Colour text_faint = Colour::hex(0x79828fff);
    Colour text_disabled = Colour::hex(0x5c6470ff);
    Colour border = Colour::hex(0x3c434eff);
    Colour accent = Colour::hex(0x4c86ffff);
    Colour accent_strong = Colour::hex(0x2a5fe6ff);
    Colour accent_soft = Colour::hex(0x7fa3ffff);
    Colour red = Colour::hex(0xff7a6bff);
    Colour violet = Colour::hex(0x9b80ffff);
    Colour green = Colour::hex(0x34dbb0ff);
    Colour amber = Colour::hex(0xffc062ff);
    Colour pink = Colour::hex(0xff6791ff);
    Colour bevel_top = Colour::hex(0x363c46ff);
    Colour bevel_bottom = Colour::hex(0x21252cff);
    Colour primary_top = Colour::hex(0x3a78ffff);
    Colour primary_bottom = Colour::hex(0x1d4fdbff);
    Colour canvas = Colour::hex(0x14161aff);
    Colour canvas_alt = Colour::hex(0x191c21ff);
    Colour canvas_deep = Colour::hex(0x0f1114ff);
    Colour ink = Colour::hex(0xffffffff);
    bool dark = true;

    /// The light palette when `light`, else the dark one.
    static Palette for_theme(bool light);
    friend bool operator==(const Palette&, const Palette&) = default;
};

/// The text styles of the toolkit, with the sizes the visuals set.
enum class TextStyle : std::uint8_t { small, body, monospace, button, heading };
toolkit::Font text_style(TextStyle style);

/// The palette stored in the context's memory; the dark one when none (or another type) is.
Palette current(toolkit::Ui& ui);
/// Stores a copy of the palette in the context's memory (not persisted).
void store(toolkit::Ui& ui, const Palette& palette);
/// Installs the toolkit visuals of the palette, unless those of a palette with the same dark
/// flag are installed already.
void apply_visuals(toolkit::Ui& ui, const Palette& palette);
/// Selects the editor's fonts in the context, once (the fonts are baked with the context).
void install_fonts(toolkit::Ui& ui);
/// The "inter-semibold" family at `size` points.
toolkit::Font semibold(float size);

}  // namespace zandrel_vocrest_ui::style
