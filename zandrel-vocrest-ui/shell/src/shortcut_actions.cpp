// What the actions of a shortcut set queue, the cycling of tool keys, and the frame's
// shortcut pass.
#include <algorithm>
#include <array>
#include <span>

#include "zandrel_vocrest_ui/prefs.h"
#include "zandrel_vocrest_ui/shortcuts.h"

namespace zandrel_vocrest_ui::prefs {
namespace {

using zandrel_vocrest_json::Value;

// A tool key and the tools it steps through. Groups with fewer than three members leave the rest
// of the array empty, and count keeps those entries out of the cycle.
struct ToolGroup {
    std::string_view name;   // also its first member
    std::array<std::string_view, 3> members;
    std::size_t count;

    // The span points into this object's own array, so the group must outlive it; the groups in
    // the table below are constants and do.
    std::span<const std::string_view> cycle() const { return std::span(members).first(count); }
};

constexpr ToolGroup tool_groups[] = {
    {"main", {"main"}, 1},
    {"pitch", {"pitch", "pitch_modulation", "pitch_drift"}, 3},
    {"formant", {"formant"}, 1},
    {"amplitude", {"amplitude", "fade", "sibilant_balance"}, 3},
    {"time", {"time", "time_handle", "attack_speed"}, 3},
    {"note_separation", {"note_separation", "separation_type"}, 2},
    {"scroll", {"scroll"}, 1},
    {"zoom", {"zoom"}, 1},
};

constexpr std::string_view tool_prefix = "tool:";

}  // namespace

// From "pitch" the key leads to "pitch_modulation", then "pitch_drift", then back to "pitch". A
// current tool outside the group starts at the group's first member, and a group not in the table
// is returned unchanged as the tool name.
std::string next_sub_tool(std::string_view group, std::string_view current) {
    const auto found = std::find_if(std::begin(tool_groups), std::end(tool_groups),
                                    [group](const ToolGroup& g) { return g.name == group; });
    if (found == std::end(tool_groups)) return std::string(group);
    const auto members = found->cycle();
    const auto at = std::find(members.begin(), members.end(), current);
    if (at == members.end()) return std::string(group);
    const auto next = std::next(at) == members.end() ? members.begin() : std::next(at);
    return std::string(*next);
}

// Tool actions, deleting and pasting need arguments; any other action is itself the command name
// and goes out with none.
QueuedCommand action_command_for(std::string_view action, std::string_view current, std::int64_t playhead) {
    if (action.starts_with(tool_prefix))
        return {"view.set_tool", Value::object({{"tool", next_sub_tool(action.substr(tool_prefix.size()), current)}})};
    if (action == "note.delete") return {"note.delete", Value::object({{"select", "selected"}})};
    // A paste needs a place: the playhead.
    if (action == "edit.paste") return {"edit.paste", Value::object({{"position", playhead}})};
    return {std::string(action), Value::object({})};
}

// Leaves the playhead to its default argument, so a paste built here does not follow the real
// playhead.
QueuedCommand action_command(std::string_view action) { return action_command_for(action, ""); }

void fire(toolkit::Ui& ui, const ShortcutSet& shortcuts, std::string_view tool, std::int64_t playhead,
          CommandQueue& queue) {
    std::vector<toolkit::KeyEvent> presses;
    for (const toolkit::Event& event : ui.events().events())
        if (const auto* key = std::get_if<toolkit::KeyEvent>(&event); key != nullptr && key->pressed && !key->repeat)
            presses.push_back(*key);
    // While the interface wants the keyboard, as when text is typed, presses are dropped rather
    // than kept for a later frame.
    if (presses.empty() || ui.wants_keyboard()) return;
    // The queued commands have not run yet, so the tool is tracked here. Two presses of the pitch
    // key in one frame then go from "pitch" to "pitch_modulation" to "pitch_drift" instead of
    // choosing the same tool twice.
    std::string current(tool);
    for (const toolkit::KeyEvent& press : presses) {
        const std::optional<std::string> action = shortcuts.action_for(chord_text(press.modifiers, press.key));
        if (!action) continue;
        QueuedCommand command = action_command_for(*action, current, playhead);
        if (command.name == "view.set_tool") {
            const Value& chosen = command.args["tool"];
            current = chosen.is_string() ? chosen.as_string() : std::string();
        }
        // The arguments were read above because the command is moved from here.
        queue.push_back(std::move(command));
    }
}

}  // namespace zandrel_vocrest_ui::prefs
