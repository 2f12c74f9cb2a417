// Shortcut sets: the table of the editor's 27 actions with their groups and default chords,
// and the set record with its own JSON file. A chord is its text ("Ctrl+Shift+Z"); what a
// pressed key is called and what an action queues belong to the editor.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_commands::prefs {

/// One action the editor knows: its name, the group the Shortcuts page lists it under, and
/// its default chords separated by "|" (empty: none).
struct ActionRow {
    std::string_view action;
    std::string_view group;
    std::string_view chords;
};

/// The 27 actions in table order.
std::span<const ActionRow> action_table();
/// True for an action of the table.
bool is_known_action(std::string_view action);

/// A named set of key bindings: action name to its chords, in the order they were added.
struct ShortcutSet {
    std::string name;
    bool edited = false;
    std::map<std::string, std::vector<std::string>> bindings;

    /// The built-in set: "Zandrel - Vocrest", not edited, the 27 actions with their chords.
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

}  // namespace zandrel_vocrest_commands::prefs

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::prefs::ShortcutSet> {
    using T = zandrel_vocrest_commands::prefs::ShortcutSet;
    static constexpr std::string_view name = "ShortcutSet";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("name", &T::name).required(),
                                                   field("edited", &T::edited).required(),
                                                   field("bindings", &T::bindings).required());
};
