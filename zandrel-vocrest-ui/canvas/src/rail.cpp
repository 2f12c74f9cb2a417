// The tool rail.
#include "zandrel_vocrest_ui/rail.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::rail {
namespace {

using toolkit::Area;
using toolkit::Layout;
using toolkit::Rect;
using zandrel_vocrest_json::Value;

}  // namespace

// The position in this table is the family index used by RailState, by the keys of the rail and by
// the digits 1 to 5, so reordering it changes all three. The first tool of a family is its
// default. Built on the first call and then shared by reference.
const std::array<Family, 5>& families() {
    static const std::array<Family, 5> table{{
        {"Main", "1", icons::pointer, {{"Main", Tool::main}}},
        {"Pitch", "2", icons::pitch, {{"Pitch", Tool::pitch}, {"Modulation", Tool::pitch_modulation}, {"Drift", Tool::pitch_drift}}},
        {"Sound", "3", icons::sound,
         {{"Formant", Tool::formant}, {"Amplitude", Tool::amplitude}, {"Fade", Tool::fade}, {"Sibilant", Tool::sibilant_balance}}},
        {"Time", "4", icons::time, {{"Time", Tool::time}, {"Time Handle", Tool::time_handle}, {"Attack Speed", Tool::attack_speed}}},
        {"Separation", "5", icons::separation,
         {{"Separation", Tool::note_separation}, {"Separation Type", Tool::separation_type}}},
    }};
    return table;
}

// Scroll, Zoom, Activation and Starting Point are in no family and give an empty result, so
// callers have to allow for that.
std::optional<std::size_t> family_of(Tool tool) {
    const auto& table = families();
    for (std::size_t f = 0; f < table.size(); ++f)
        for (const SubTool& sub : table[f].tools)
            if (sub.tool == tool) return f;
    return std::nullopt;
}

// A tool outside the families leaves the memory as it is. After going from Drift to Scroll, the
// Pitch family still returns to Drift.
void RailState::remember(Tool tool) {
    if (const auto family = family_of(tool)) last[*family] = tool;
}

// Until a tool of the family has been remembered, its first tool is used. The index is not
// checked, so it must be below the number of families.
Tool RailState::tool_of(std::size_t family) const {
    return last[family].value_or(families()[family].tools.front().tool);
}

QueuedCommand set_tool(Tool tool) {
    return {"view.set_tool", Value::object({{"tool", zandrel_vocrest_json::to_value(tool)}})};
}

// Draws the keys from top to bottom and turns clicks and digit presses into commands. It writes to
// state and queue, while the session stays untouched, so the lit keys reflect the tool that was
// set when the call began.
void rail(toolkit::Area& area, Rect rect, const Session& session, RailState& state, float key_size, float radius,
          const style::Palette& palette, CommandQueue& queue) {
    const toolkit::Painter p = area.painter();
    // Rounded to a whole number and held to 0 to 255, so a radius of 12.4 becomes 12. The panel
    // and its sunken bands use the same value and keep matching corners.
    const float r = std::clamp(std::round(radius), 0.0f, 255.0f);
    p.fill_rect(rect, r, palette.panel);
    neu::sunken_bands(p, rect, palette, {.depth = 1, .radius = r});
    const Tool current = session.view.tool;
    // Must come before the keys are read. The tool may have been changed elsewhere, such as by the
    // header's segments, and tool_of below would otherwise return an older choice.
    state.remember(current);
    const float side = (rect.width() - key_size) / 2.0f;
    Area column = area.child({{rect.min.x + side, rect.min.y + 12.0f}, {rect.max.x - side, rect.max.y - 12.0f}},
                             Layout::top_to_bottom_centred, "rail");
    column.set_spacing(10.0f);
    // For a tool outside the families this is empty and equals no index, so no family key is lit.
    const auto current_family = family_of(current);
    const auto& table = families();
    for (std::size_t f = 0; f < table.size(); ++f) {
        const Family& family = table[f];
        const toolkit::Response key =
            widgets::key(column, family.icon, std::string(family.name) + " tools", family.digit,
                         {.size = key_size, .active = current_family == f, .led = palette.accent}, palette);
        widgets::hover_text(key, family.name, toolkit::TipSide::right);
        // Returns to the tool last used in the family, not to its first one. Clicking the lit
        // family sends the current tool again.
        if (key.clicked) queue.push_back(set_tool(state.tool_of(f)));
    }
    {
        const Rect line = column.allocate({key_size - 12.0f, 1.0f});
        const float y = line.centre().y;
        p.line({line.min.x, y}, {line.max.x, y}, 1.0f, palette.border);
    }
    const bool assignment = session.document.assignment_mode;
    const toolkit::Response assign =
        widgets::key(column, icons::note_assign, "Note Assignment Mode", "",
                     {.size = key_size, .active = assignment, .led = palette.violet}, palette);
    widgets::hover_text(assign, "Note Assignment Mode", toolkit::TipSide::right);
    if (assign.clicked) queue.push_back({"options.set_assignment_mode", Value::object({{"on", !assignment}})});

    // Scroll and Zoom at the bottom, Zoom lowest.
    Area bottom = area.child({{column.rect().min.x, column.cursor().y}, column.rect().max}, Layout::top_to_bottom_centred,
                             "rail-bottom");
    bottom.set_spacing(10.0f);
    // Space for two keys and the 10-point gap between them, measured up from the column's end:
    // with keys of 40 and an end at 600, Scroll starts at 510.
    const float top = column.rect().max.y - 2.0f * key_size - 10.0f;
    // On a short rail the cursor may already be past that point. The floor of 0 then lets the two
    // keys follow directly instead of moving up over the ones above.
    bottom.add_space(std::max(top - bottom.cursor().y, 0.0f));
    const toolkit::Response scroll =
        widgets::key(bottom, icons::scroll, "Scroll tool", "",
                     {.size = key_size, .active = current == Tool::scroll, .led = palette.accent}, palette);
    widgets::hover_text(scroll, "Scroll tool", toolkit::TipSide::right);
    if (scroll.clicked) queue.push_back(set_tool(Tool::scroll));
    const toolkit::Response zoom =
        widgets::key(bottom, icons::zoom, "Zoom tool", "",
                     {.size = key_size, .active = current == Tool::zoom, .led = palette.accent}, palette);
    widgets::hover_text(zoom, "Zoom tool", toolkit::TipSide::right);
    if (zoom.clicked) queue.push_back(set_tool(Tool::zoom));

    // Digits 1 to 5 choose a family, unless a text field has the keyboard; the keys are only read.
    if (area.ui().wants_keyboard()) return;
    constexpr toolkit::Key digits[] = {toolkit::Key::num1, toolkit::Key::num2, toolkit::Key::num3, toolkit::Key::num4,
                                       toolkit::Key::num5};
    for (std::size_t f = 0; f < 5; ++f)
        for (const auto& event : area.ui().events().events()) {
            const auto* key = std::get_if<toolkit::KeyEvent>(&event);
            // Only the first press counts. Releases and the repeats of a held key are passed over,
            // so holding a digit sends one command at most.
            if (!key || key->key != digits[f] || !key->pressed || key->repeat) continue;
            const auto& m = key->modifiers;
            // A digit pressed with any modifier is ignored here, so such combinations stay free
            // for other shortcuts.
            if (m.alt || m.ctrl || m.shift || m.command || m.mac_cmd) continue;
            const Tool tool = state.tool_of(f);
            // The digit of the family in use does nothing, because remember has already made the
            // current tool the one tool_of returns.
            if (tool != current) queue.push_back(set_tool(tool));
        }
}

}  // namespace zandrel_vocrest_ui::rail
