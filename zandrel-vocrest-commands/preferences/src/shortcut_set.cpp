/*
 * Holds the constant table of actions and the operations on a set of bindings built from it. The
 * default set is made by splitting each row's chord text, while a set read from a file is parsed
 * and then stripped of names the table lacks. Both end up as a map sorted by action name, which
 * the lookup walks in order. Assigning keeps a chord in one list at a time, but a set that comes
 * from a file is not checked for that.
 */
#include "zandrel_vocrest_commands/shortcut_set.h"

#include <algorithm>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/user_file.h"
#include "zandrel_vocrest_model/atomic_write.h"

namespace zandrel_vocrest_commands::prefs {
namespace {

// The action names must be unique, since a second row of the same name would replace the first
// one's chords in `make_default`. That function fills the lists without `assign`, so a chord
// repeated in two rows would stay bound to both.
constexpr ActionRow actions[] = {
    {"file.close", "File", "Ctrl+W"},
    // The desktop's own keys for a project's life cycle, bound to nothing else by default.
    {"file.new", "File", "Ctrl+N"},
    {"file.open", "File", "Ctrl+O"},
    {"file.save", "File", "Ctrl+S"},
    {"file.save_as", "File", "Ctrl+Shift+S"},
    {"file.quit", "File", "Ctrl+Q"},
    {"edit.undo", "Edit", "Ctrl+Z"},
    {"edit.redo", "Edit", "Ctrl+Shift+Z"},
    {"selection.all", "Edit", "Ctrl+A"},
    {"note.delete", "Edit", "Delete|Backspace"},
    {"edit.copy", "Edit", "Ctrl+C"},
    {"edit.paste", "Edit", "Ctrl+V"},
    {"tool:main", "Tools", "F1"},
    {"tool:pitch", "Tools", "F2"},
    {"tool:formant", "Tools", "F3"},
    {"tool:amplitude", "Tools", "F4"},
    {"tool:time", "Tools", "F5"},
    {"tool:note_separation", "Tools", "F6"},
    {"tool:scroll", "Tools", "F7"},
    {"tool:zoom", "Tools", "F8"},
    {"tool:pitch_modulation", "Tools", ""},
    {"tool:pitch_drift", "Tools", ""},
    {"tool:fade", "Tools", ""},
    {"tool:sibilant_balance", "Tools", ""},
    {"tool:time_handle", "Tools", ""},
    {"tool:attack_speed", "Tools", ""},
    {"tool:separation_type", "Tools", ""},
};

// "Delete|Backspace" is cut at index 6, and the second pass takes 7 to 16, giving two chords.
// Empty pieces are skipped, so an empty text yields an empty list.
std::vector<std::string> split_chords(std::string_view text) {
    std::vector<std::string> chords;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t bar = text.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? text.size() : bar;
        if (end > start) chords.emplace_back(text.substr(start, end - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return chords;
}

}  // namespace

std::span<const ActionRow> action_table() { return actions; }

bool is_known_action(std::string_view action) {
    return std::any_of(std::begin(actions), std::end(actions), [action](const ActionRow& row) { return row.action == action; });
}

ShortcutSet ShortcutSet::make_default() {
    ShortcutSet set;
    set.name = "Zandrel - Vocrest";
    // Actions without default chords still get an entry with an empty list.
    for (const ActionRow& row : actions) set.bindings[std::string(row.action)] = split_chords(row.chords);
    return set;
}

zandrel_vocrest_math::Result<ShortcutSet> ShortcutSet::load(const std::filesystem::path& path) {
    // Refused unread unless it is a regular file of a sane size: a FIFO or a device would
    // freeze the editor.
    auto bytes = zandrel_vocrest_math::user_file::read_small(path);
    if (!bytes) return zandrel_vocrest_math::fail(bytes.error().to_error());
    auto parsed = zandrel_vocrest_json::read<ShortcutSet>(*bytes);
    // The parser sees only the bytes, so the path is put in front of its message here.
    if (!parsed) return zandrel_vocrest_math::fail(path.string() + ": " + parsed.error().text());
    parsed->keep_known_actions();
    return std::move(*parsed);
}

std::string to_text(const ShortcutSet& set) {
    return zandrel_vocrest_json::write_record(set, zandrel_vocrest_json::Style::pretty);
}

zandrel_vocrest_math::Result<void> ShortcutSet::save(const std::filesystem::path& path) const {
    // `edited` is cleared on a copy, so the caller's own set keeps its flag after the save.
    ShortcutSet copy = *this;
    copy.edited = false;
    const std::string text = to_text(copy);
    return zandrel_vocrest_model::atomic_write::write_file(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ShortcutSet::assign(std::string_view action, std::string_view chord) {
    // On the default set, assigning "Ctrl+Z" to "edit.redo" empties the list of "edit.undo" and
    // leaves "edit.redo" with "Ctrl+Shift+Z", "Ctrl+Z". `chord` must not view a string held in
    // `bindings`, because this step moves and destroys those strings.
    for (auto& [name, chords] : bindings) std::erase(chords, chord);
    auto it = bindings.find(std::string(action));
    if (it == bindings.end()) it = bindings.emplace(std::string(action), std::vector<std::string>{}).first;
    it->second.emplace_back(chord);
    edited = true;
}

void ShortcutSet::remove(std::string_view action, std::string_view chord) {
    const auto it = bindings.find(std::string(action));
    if (it == bindings.end()) return;
    std::erase(it->second, chord);
    edited = true;
}

std::optional<std::string> ShortcutSet::action_for(std::string_view chord) const {
    // If a file binds F9 to both "edit.undo" and "edit.redo", the answer is "edit.redo", whichever
    // the file lists first.
    for (const auto& [action, chords] : bindings)
        if (std::find(chords.begin(), chords.end(), chord) != chords.end()) return action;
    return std::nullopt;
}

// Only removes entries: actions missing from the set are not given their default chords, and
// `edited` stays as it was.
void ShortcutSet::keep_known_actions() {
    std::erase_if(bindings, [](const auto& entry) { return !is_known_action(entry.first); });
}

}  // namespace zandrel_vocrest_commands::prefs
