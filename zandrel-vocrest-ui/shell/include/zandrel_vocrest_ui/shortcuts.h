// Shortcut sets and their actions: the table of the editor's 22 actions with their groups and
// default chords, the set record with its own JSON file, and the dispatcher that turns a
// frame's key presses into queued commands (tool keys step through their tool group).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::prefs {

/// One action the editor knows: its name, the group the Shortcuts page lists it under, and
/// its default chords separated by "|" (empty: none).
struct ActionRow {
    std::string_view action;
    std::string_view group;
    std::string_view chords;
};

/// The 22 actions in table order.
std::span<const ActionRow> action_table();
/// True for an action of the table.
bool is_known_action(std::string_view action);

/// A named set of key bindings: action name to its chords, in the order they were added.
struct ShortcutSet {
    std::string name;
    bool edited = false;
    std::map<std::string, std::vector<std::string>> bindings;

    /// The built-in set: "Zandrel - Vocrest", not edited, the 22 actions with their chords.
    static ShortcutSet make_default();
    /// The set in a file, or why it could not be read or parsed ("{path}: {why}"; anything but
    /// a regular file is refused unread). Bindings of actions the editor does not know are
    /// dropped, so a file cannot bind other commands.
    static zandrel_vocrest_math::Result<ShortcutSet> load(const std::filesystem::path& path);
    /// Writes the set, marked not edited, as the file's whole content (folders are not made).
    zandrel_vocrest_math::Result<void> save(const std::filesystem::path& path) const;
    /// Binds `chord` to `action` alone: it leaves every other list and moves to the end of
    /// the action's list. Marks the set edited.
    void assign(std::string_view action, std::string_view chord);
    /// Unbinds `chord` from `action`; nothing at all when the action has no entry.
    void remove(std::string_view action, std::string_view chord);
    /// The first action, in name order, bound to `chord`.
    std::optional<std::string> action_for(std::string_view chord) const;
    /// Drops the entries of actions outside the table.
    void keep_known_actions();

    friend bool operator==(const ShortcutSet&, const ShortcutSet&) = default;
};

/// The set's JSON text, pretty-printed.
std::string to_text(const ShortcutSet& set);

/// The tool a tool key selects: the member after `current` in `group`'s cycle, the group's
/// first member when `current` is not in it, `group` itself for a name that is not a group.
std::string next_sub_tool(std::string_view group, std::string_view current);
/// The command of an action with the `current` tool: `view.set_tool` for "tool:" keys,
/// `note.delete` of the selected notes, `edit.paste` at `playhead` (project samples), else the
/// action as a command with {}.
QueuedCommand action_command_for(std::string_view action, std::string_view current, std::int64_t playhead = 0);
/// `action_command_for(action, "")`.
QueuedCommand action_command(std::string_view action);

/// The shortcut pass of a frame: each press (not a repeat) whose chord the set binds queues
/// its action's command, in press order, pasting at `playhead`; nothing while a text field
/// holds the keyboard. Events are read, not taken.
void fire(toolkit::Ui& ui, const ShortcutSet& shortcuts, std::string_view tool, std::int64_t playhead,
          CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::prefs

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_ui::prefs::ShortcutSet> {
    using T = zandrel_vocrest_ui::prefs::ShortcutSet;
    static constexpr std::string_view name = "ShortcutSet";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("name", &T::name).required(),
                                                   field("edited", &T::edited).required(),
                                                   field("bindings", &T::bindings).required());
};
