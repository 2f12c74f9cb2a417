/*
 * Draws a caption with a field under it at the area's cursor, lets the toolkit edit the string in
 * place, and turns the toolkit's report on the field into the editing and left flags. A second
 * helper draws a rule through the middle of a 9 point strip.
 */
#include "text_field.h"

#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::dock_fields {

TextFieldState text_field(toolkit::Area& area, std::string_view name, std::string& text, float width, bool take_focus) {
    const toolkit::Font font = style::text_style(style::TextStyle::small);
    const toolkit::Rect caption = area.allocate({width, area.ui().fonts().measure(font, name).y});
    area.painter().text(caption.min, toolkit::Anchor::left_top, font, style::current(area.ui()).text, name);
    const toolkit::Rect rect = area.allocate({width, 22.0f});
    toolkit::text_field("##" + std::to_string(area.make_id(name)), text, {.at = rect.min, .width = width, .take_focus = take_focus});
    // Must directly follow the field, since it reports on the last item drawn; the returned flags
    // and the recorded focus both come from it.
    const toolkit::LastItem field = toolkit::last_item();
    TextFieldState state;
    state.editing = field.active;
    state.left = field.deactivated;
    toolkit::Response r;
    r.id = area.make_id(name);
    r.rect = rect;
    r.has_focus = state.editing;
    area.record(r, toolkit::Role::text_field, name, std::nullopt, std::nullopt, text);
    return state;
}

void separator(toolkit::Area& area, const style::Palette& palette) {
    const float width = area.rect().max.x - area.cursor().x;
    const toolkit::Rect rect = area.allocate({width, 9.0f});
    area.painter().line({rect.min.x, rect.centre().y}, {rect.max.x, rect.centre().y}, 1.0f, palette.border);
}

}  // namespace zandrel_vocrest_ui::dock_fields
