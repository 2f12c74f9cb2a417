// The frame's input: an ordered list of events (keys with modifiers, press and repeat flags,
// text, pointer, buttons, wheel, focus, dropped files) that the window shells and the test
// harness push, and that panes read and take during the frame. Logical keys carry English
// names, which shortcut files store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zandrel_vocrest_ui/geometry.h"

namespace zandrel_vocrest_ui::toolkit {

/// Logical keys. `name` gives the English name of each; the order is free.
enum class Key : std::uint16_t {
    none,
    a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
    num0, num1, num2, num3, num4, num5, num6, num7, num8, num9,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20,
    f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
    down, left, right, up,
    escape, tab, backspace, enter, space, insert, delete_, home, end, page_up, page_down,
    copy, cut, paste,
    colon, comma, backslash, slash, pipe, questionmark, exclamationmark, open_bracket,
    close_bracket, open_curly_bracket, close_curly_bracket, backtick, minus, period, plus,
    equals, semicolon, quote,
    count
};

/// "A", "F1", "Delete", "PageUp", "OpenBracket"; empty for `none`.
std::string_view key_name(Key key);
/// The key of an English name; none for an unknown name.
std::optional<Key> key_from_name(std::string_view name);

/// Modifier state of an event. `command` is the platform's command modifier: the control
/// key here (on macOS it would be the command key); `mac_cmd` is the Mac command key alone.
struct Modifiers {
    bool alt = false, ctrl = false, shift = false, mac_cmd = false, command = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class PointerButton : std::uint8_t { primary, secondary, middle };

struct KeyEvent {
    Key key = Key::none;
    Modifiers modifiers;
    bool pressed = true;
    bool repeat = false;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};
struct TextEvent { std::string text; };
/// The UTF-8 text of one typed character, as the toolkit's text fields take it.
std::string char_text(std::uint32_t code);
/// Reads one UTF-8 character of `text` (up to `end`) into `code` as the toolkit's text fields
/// read it; returns the bytes it took.
int read_char(std::uint32_t& code, const char* text, const char* end);
struct PointerMoved { Vec2 position; };
struct PointerGone {};
struct ButtonEvent { PointerButton button = PointerButton::primary; bool pressed = true; Vec2 position; Modifiers modifiers; };
/// The wheel's movement in points, positive up and right. The window shells turn one notch of
/// a wheel into `points_per_wheel_notch` points.
struct WheelEvent { Vec2 delta; };
/// How far one wheel notch moves, in points: with the canvas's formulas a notch scrolls about
/// a semitone lane or a beat and zooms by x1.15.
inline constexpr float points_per_wheel_notch = 30.0f;
struct FocusEvent { bool focused = true; };
struct FilesDropped { std::vector<std::string> paths; };
struct ModifiersChanged { Modifiers modifiers; };

using Event = std::variant<KeyEvent, TextEvent, PointerMoved, PointerGone, ButtonEvent, WheelEvent,
                           FocusEvent, FilesDropped, ModifiersChanged>;

/// The events of one frame in arrival order. A pane takes the events it handles, so a key
/// taken by one pane is gone for the panes drawn after it.
class FrameEvents {
public:
    const std::vector<Event>& events() const { return events_; }
    /// Every key event still in the list, in order; they are removed.
    std::vector<KeyEvent> take();
    /// Takes the first press (repeats included) of `key` with exactly these modifiers (of
    /// alt, ctrl or command, shift); true when there was one.
    bool take_key(Key key, Modifiers modifiers = {});
    /// True when the frame holds an event other than a change of window focus.
    bool has_user_input() const;
    /// The paths dropped onto the window in this frame, in order.
    std::vector<std::string> dropped_files() const;

    void clear() { events_.clear(); }
    void push(Event event) { events_.push_back(std::move(event)); }

private:
    std::vector<Event> events_;
};

}  // namespace zandrel_vocrest_ui::toolkit
