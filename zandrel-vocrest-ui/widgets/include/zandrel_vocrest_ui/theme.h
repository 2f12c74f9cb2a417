// The note canvas's colours, derived from the palette.
#pragma once

#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::theme {

using toolkit::Colour;

/// The note editor's colours; a default-built theme holds the value the note editor keeps
/// before its first frame.
struct Theme {
    Colour background = Colour::hex(0x181a1fff);
    Colour background_assign = Colour::hex(0x201c28ff);
    Colour lane_dark = Colour::hex(0x1d1f25ff);
    Colour lane_lit = Colour::hex(0x23262dff);
    Colour beat_line = Colour::hex(0x30333cff);
    Colour bar_line = Colour::hex(0x484c58ff);
    Colour white_veil = Colour::hex(0xd9d9d9d9);
    Colour white = Colour::hex(0xfafafaff);
    Colour white_mist = Colour::hex(0x5a5a5a5a);
    Colour yellow = Colour::hex(0xffd666ff);
    Colour label = Colour::hex(0xc8cdd7ff);
    Colour grey_veil = Colour::hex(0x3131355a);
    Colour grey_film = Colour::hex(0x454545a0);
    Colour red = Colour::hex(0xff5c5cff);
    Colour blue_veil = Colour::hex(0x09131e1e);
    Colour shade = Colour::hex(0x37373a46);
    Colour grey_glass = Colour::hex(0x6b6b71a0);
    Colour yellow_veil = Colour::hex(0x28221028);
    Colour label_faint = Colour::hex(0x585a62ff);
    Colour base = Colour::hex(0x262931ff);
    Colour teal = Colour::hex(0x78dcc8ff);
    Colour red_strong = Colour::hex(0xe63c3cff);
    Colour red_glass = Colour::hex(0x995050aaU);
    Colour label_muted = Colour::hex(0xaab0beff);
    Colour accent_veil = Colour::hex(0x344058ff);
    Colour violet_veil = Colour::hex(0x463a58ff);
    float mix_low = 0.46f;    // note height as a share of a semitone
    float mix_high = 0.95f;   // shade factor of a note top
    float mix_mid = 0.7f;     // shade factor of a note bottom

    static Theme from_palette(const style::Palette& palette);
    friend bool operator==(const Theme&, const Theme&) = default;
};

}  // namespace zandrel_vocrest_ui::theme
