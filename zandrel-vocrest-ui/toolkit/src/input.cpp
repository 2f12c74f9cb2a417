/*
 * Maps keys to names and back, and lets code consume or inspect the events queued for a frame.
 * Taking a key removes it from the queue, so later readers of the same frame do not see it,
 * whereas the query methods leave the queue alone. Two small helpers convert between code points
 * and UTF-8 through ImGui.
 */
#include "zandrel_vocrest_ui/input.h"

#include <array>

#include <imgui.h>
#include <imgui_internal.h>

namespace zandrel_vocrest_ui::toolkit {
namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(Key::count)> key_names = [] {
    std::array<std::string_view, static_cast<std::size_t>(Key::count)> names{};
    constexpr std::string_view letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                            "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    constexpr std::string_view digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    constexpr std::string_view functions[] = {
        "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
        "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
        "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35"};
    constexpr std::string_view others[] = {
        "Down", "Left", "Right", "Up", "Escape", "Tab", "Backspace", "Enter", "Space", "Insert",
        "Delete", "Home", "End", "PageUp", "PageDown", "Copy", "Cut", "Paste", "Colon", "Comma",
        "Backslash", "Slash", "Pipe", "Questionmark", "Exclamationmark", "OpenBracket", "CloseBracket",
        "OpenCurlyBracket", "CloseCurlyBracket", "Backtick", "Minus", "Period", "Plus", "Equals",
        "Semicolon", "Quote"};
    // The four lists are written one after another from Key::a, so their order must follow the
    // enum exactly. A key added in the middle of the enum needs its name at the same place here.
    std::size_t at = static_cast<std::size_t>(Key::a);
    for (auto n : letters) names[at++] = n;
    for (auto n : digits) names[at++] = n;
    for (auto n : functions) names[at++] = n;
    for (auto n : others) names[at++] = n;
    return names;
}();
// Key::quote has to stay the last key before `count`, matching the last name in `others`.
static_assert(static_cast<std::size_t>(Key::quote) + 1 == static_cast<std::size_t>(Key::count));

// Ctrl and command count as the same modifier, so a shortcut asked for with ctrl also matches a
// press with command.
bool same_chord(const Modifiers& a, const Modifiers& b) {
    return a.alt == b.alt && (a.ctrl || a.command) == (b.ctrl || b.command) && a.shift == b.shift;
}

}  // namespace

// A value outside the table gives an empty view instead of reading past its end.
std::string_view key_name(Key key) {
    const auto index = static_cast<std::size_t>(key);
    return index < key_names.size() ? key_names[index] : std::string_view{};
}

std::optional<Key> key_from_name(std::string_view name) {
    // Starts at 1, so the key with value 0 is not found by name. The comparison is exact,
    // including case.
    for (std::size_t i = 1; i < key_names.size(); ++i)
        if (key_names[i] == name) return static_cast<Key>(i);
    return std::nullopt;
}

// Removes key presses and releases alike and leaves the other events in their order.
std::vector<KeyEvent> FrameEvents::take() {
    std::vector<KeyEvent> keys;
    std::vector<Event> rest;
    for (Event& event : events_) {
        if (auto* key = std::get_if<KeyEvent>(&event))
            keys.push_back(*key);
        else
            rest.push_back(std::move(event));
    }
    events_ = std::move(rest);
    return keys;
}

// Consumes just the first matching press; a release, or a second press of the same chord, stays
// queued. Returning right after erase matters, since the iterator is no longer valid.
bool FrameEvents::take_key(Key key, Modifiers modifiers) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
        const auto* event = std::get_if<KeyEvent>(&*it);
        if (event != nullptr && event->pressed && event->key == key && same_chord(event->modifiers, modifiers)) {
            events_.erase(it);
            return true;
        }
    }
    return false;
}

// Focus changes do not count as input; any other event does.
bool FrameEvents::has_user_input() const {
    for (const Event& event : events_)
        if (!std::holds_alternative<FocusEvent>(event)) return true;
    return false;
}

std::vector<std::string> FrameEvents::dropped_files() const {
    std::vector<std::string> paths;
    for (const Event& event : events_)
        if (const auto* drop = std::get_if<FilesDropped>(&event))
            paths.insert(paths.end(), drop->paths.begin(), drop->paths.end());
    return paths;
}

std::string char_text(std::uint32_t code) {
    // Four bytes for the longest UTF-8 sequence and one for the terminator.
    char buffer[5] = {};
    return ImTextCharToUtf8(buffer, code);
}

// Returns the number of bytes read, by which the caller advances.
int read_char(std::uint32_t& code, const char* text, const char* end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, text, end);
    code = c;
    return n;
}

}  // namespace zandrel_vocrest_ui::toolkit
