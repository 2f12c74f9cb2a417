/*
 * Turns a key press into the chord text that shortcuts are stored under, and draws a row for
 * choosing an audio device by name. The device row edits the caller's string in place, where an
 * empty string means the system default. It is a combo box when device names are known and a plain
 * text field otherwise.
 */
#include "zandrel_vocrest_ui/prefs.h"

#include <algorithm>
#include <optional>

#include "zandrel_vocrest_ui/controls.h"

namespace zandrel_vocrest_ui::prefs {

std::string chord_text(const toolkit::Modifiers& modifiers, toolkit::Key key) {
    std::string text;
    auto part = [&text](std::string_view p) {
        if (!text.empty()) text += '+';
        text += p;
    };
    // Ctrl and Command both become a single "Ctrl". The fixed order makes equal presses give equal
    // text, such as "Ctrl+Shift+K" for a key named K.
    if (modifiers.ctrl || modifiers.command) part("Ctrl");
    if (modifiers.alt) part("Alt");
    if (modifiers.shift) part("Shift");
    part(toolkit::key_name(key));
    return text;
}

void device_choice(toolkit::Area& area, std::string_view label, std::string& value, std::span<const std::string> names) {
    const std::string id(label);
    const toolkit::Rect rect = area.allocate({std::min(area.rect().width(), 360.0f), 24.0f});
    toolkit::set_layout_cursor(rect.min);
    const toolkit::WidthScope width(rect.width() * 0.6f);
    toolkit::Response r;
    r.id = area.make_id(label);
    r.rect = rect;
    if (!names.empty()) {
        const std::string shown = value.empty() ? "System default" : value;
        area.record(r, toolkit::Role::combo_box, label, std::nullopt, std::nullopt, shown);
        if (toolkit::begin_combo(id, shown)) {
            if (toolkit::selectable("System default", value.empty())) value.clear();
            for (const std::string& name : names)
                if (toolkit::selectable(name, name == value)) value = name;
            toolkit::end_combo();
        }
    } else {
        toolkit::text_field(id, value);
        // Recorded after the field has run, so the record carries text typed in this frame.
        area.record(r, toolkit::Role::text_field, label, std::nullopt, std::nullopt, value);
    }
}

}  // namespace zandrel_vocrest_ui::prefs
