// The window shell of the plug-in editor on Linux: a plain X11 child window with an OpenGL 3.3
// context inside a window the host owns (its X11 window id), the X events turned into the
// toolkit's events and frames drawn with the toolkit's OpenGL renderer. A plug-in has no main
// loop of its own: the host's run loop calls `tick` (from a timer and when the X connection
// has input), which takes the pending events and draws a frame when one is due. At rest (no
// input, no repaint request, nothing changed outside) a tick draws nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_ui/area.h"

namespace zandrel_vocrest_plugin_gui {

class ChildWindow {
public:
    /// Opens the child window of `width` x `height` points inside the X window `parent` (on the
    /// display named by DISPLAY), unmapped. Fails with a text when there is no display, no
    /// OpenGL 3.3 context or the parent is not a window.
    static zandrel_vocrest_math::Result<std::unique_ptr<ChildWindow>> open(
        std::uint64_t parent, int width, int height, std::string title,
        std::function<void(zandrel_vocrest_ui::toolkit::Area&)> draw);
    ~ChildWindow();
    ChildWindow(const ChildWindow&) = delete;
    ChildWindow& operator=(const ChildWindow&) = delete;

    zandrel_vocrest_math::Result<void> show();
    zandrel_vocrest_math::Result<void> hide();
    zandrel_vocrest_math::Result<void> resize(int width, int height);

    /// Takes the pending X events and draws a frame when one is due: an event came, the editor
    /// asked for one, `changed` reports a change outside the window, or the frame before had
    /// input or drew a new picture (so what it changed is shown). Main thread only.
    void tick();
    /// Asked at each tick that has no other reason to draw: true when something the frames show
    /// changed outside the window.
    void set_changed(std::function<bool()> changed) { changed_ = std::move(changed); }
    /// The X connection's file descriptor, for the host's run loop to watch.
    int connection_fd() const;
    /// The X window id of the child window.
    std::uint64_t window_id() const;
    /// Frames drawn so far.
    std::uint64_t frames() const { return frames_; }

private:
    struct Native;
    ChildWindow() = default;
    void take_events();
    void draw_frame();

    std::unique_ptr<Native> native_;
    std::function<void(zandrel_vocrest_ui::toolkit::Area&)> draw_;
    std::function<bool()> changed_;
    bool frame_due_ = true;    // an event, a resize or a show since the last frame
    bool follow_up_ = false;   // the last frame had input or drew a new picture
    std::chrono::steady_clock::time_point last_frame_{};
    std::uint64_t frames_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace zandrel_vocrest_plugin_gui
