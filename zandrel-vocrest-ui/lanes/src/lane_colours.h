// The lanes' colour roles, taken from the editor theme by their place in its list.
#pragma once

#include "zandrel_vocrest_ui/geometry.h"
#include "zandrel_vocrest_ui/theme.h"
#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::lanes {

using toolkit::Colour;

struct LaneColours {
    Colour background, grid_line, ruler_line, curve, highlight, label_text, ruler_muted, transport, selection_fill,
        ruler_background, ruler_text, chord_fill, key_fill;

    static LaneColours from(const theme::Theme& t) {
        return {t.background, t.beat_line, t.bar_line, t.white_veil, t.yellow, t.label, t.grey_veil, t.red,
                t.yellow_veil, t.base, t.label_muted, t.accent_veil, t.violet_veil};
    }
};

}  // namespace zandrel_vocrest_ui::lanes
