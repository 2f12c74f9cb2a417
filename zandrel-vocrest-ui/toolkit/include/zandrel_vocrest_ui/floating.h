// Floating windows over the editor: a title bar with a close button bound to an open flag, a
// body laid out top to bottom at a default width, sized to what the body drew. The close
// button is recorded for accessibility as "Close {title}".
#pragma once

#include <string_view>

#include "zandrel_vocrest_ui/area.h"

namespace zandrel_vocrest_ui::toolkit {

struct FloatingOptions {
    float width = 0.0f;   // the window's width; its height follows the body
};

/// Draws the window `title` while `open` is set; its close button, or Escape while the window
/// has the focus and the body left the key alone, clears `open`. `draw` receives the body's area.
template <typename Draw>
void floating_window(Area& parent, std::string_view title, bool& open, const FloatingOptions& options, Draw&& draw);

/// Between a window's begin and end: takes a press of Escape when this window (or one inside
/// it) has the focus; true when it did. Every dialog cancels on it.
bool take_escape(Ui& ui);
/// The same for Enter: every dialog presses its default button on it.
bool take_enter(Ui& ui);
/// Between a window's begin and end: true in the frames it appears in (after being hidden),
/// when its first text field takes the keyboard.
bool window_appearing();

namespace detail {
/// Opens the window; the body's area, or none when it is closed or folded away.
std::optional<Area> begin_floating(Area& parent, std::string_view title, bool& open, float width);
/// Ends the window, sized to the body's extent; true when Escape dismissed it.
bool end_floating(const Area& body);
}  // namespace detail

template <typename Draw>
void floating_window(Area& parent, std::string_view title, bool& open, const FloatingOptions& options, Draw&& draw) {
    if (!open) return;
    std::optional<Area> body = detail::begin_floating(parent, title, open, options.width);
    if (!body) return;
    draw(*body);
    if (detail::end_floating(*body)) open = false;
}

}  // namespace zandrel_vocrest_ui::toolkit
