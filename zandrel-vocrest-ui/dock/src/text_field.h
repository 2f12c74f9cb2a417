// Small pieces the panes share: a one-line text field of the toolkit over a string under its caption, at the area's cursor;
// accessibility clients know the field by the caption.
#pragma once

#include <string>
#include <string_view>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::dock_fields {

struct TextFieldState {
    bool editing = false;       // the field holds the keyboard this frame
    bool left = false;          // it let the keyboard go in this frame
};

/// Draws `caption`, then the field `width` points wide below it, editing `text` in place;
/// with `take_focus` the keyboard moves to it in this frame.
TextFieldState text_field(toolkit::Area& area, std::string_view caption, std::string& text, float width,
                          bool take_focus = false);

/// A thin line across the area's width.
void separator(toolkit::Area& area, const style::Palette& palette);

}  // namespace zandrel_vocrest_ui::dock_fields
