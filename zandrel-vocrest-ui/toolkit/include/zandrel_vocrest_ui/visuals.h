// The look of the toolkit's own controls (buttons, sliders, text fields, windows, menus): the
// colour of each of their parts, their roundings and their spacings. The editor sets it from
// its palette; the parts not named here keep the toolkit's dark or light base.
#pragma once

#include "zandrel_vocrest_ui/colour.h"
#include "zandrel_vocrest_ui/geometry.h"
#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::toolkit {

struct Visuals {
    bool dark = true;   // the toolkit's base look the rest is set over
    Colour text, text_disabled, border, separator;
    Colour button, button_hovered, button_active;
    Colour header, header_hovered, header_active;   // selectables, open menus and combo boxes
    Colour slider_grab, slider_grab_active, check_mark;
    Colour field, field_hovered, field_active;      // text fields and sliders behind their value
    Colour text_selection, nav_highlight, table_row_alternate;
    Colour window, popup, child, menu_bar, title, title_active;
    float window_border = 0.0f;
    float window_rounding = 0.0f, popup_rounding = 0.0f, frame_rounding = 0.0f, grab_rounding = 0.0f,
          child_rounding = 0.0f;
    Vec2 item_spacing{8.0f, 4.0f};
    Vec2 frame_padding{4.0f, 3.0f};
};

/// Installs `visuals` as the look of `ui`'s controls, from the next control on.
void set_visuals(Ui& ui, const Visuals& visuals);

}  // namespace zandrel_vocrest_ui::toolkit
