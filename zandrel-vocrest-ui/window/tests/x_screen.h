// What a window on the test's X server shows, read back as an X client does: the real-window
// tests wait on it for a frame to be drawn before real input goes to it. Include it after the
// test framework's headers: Xlib's macros (None, Bool) clash with names there. Link X11.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zandrel_vocrest_testing/x_close_window.h"
#include "zandrel_vocrest_ui/geometry.h"

namespace zandrel_vocrest_ui::window {

class XScreen {
public:
    /// The pixels of a rectangle, row by row.
    using Patch = std::vector<unsigned long>;

    XScreen(std::string display, std::string title) : name_(std::move(display)), title_(std::move(title)) {
        // A window that goes while it is read is no reason to end the test program.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XScreen() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    /// What the window titled `title` shows in `area` (window coordinates, whole pixels inside
    /// it); nullopt while no such window is mapped or the area is not inside it.
    std::optional<Patch> patch(const toolkit::Rect& area) {
        if (display_ == nullptr) display_ = XOpenDisplay(name_.c_str());
        if (display_ == nullptr) return seen("no connection to " + name_);
        const Window window = zandrel_vocrest_testing::top_level_window(display_, title_);
        if (window == 0) return seen("no window titled " + title_);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return seen("the window is not mapped");
        const int x = static_cast<int>(std::ceil(area.min.x)), y = static_cast<int>(std::ceil(area.min.y));
        const int width = static_cast<int>(std::floor(area.max.x)) - x, height = static_cast<int>(std::floor(area.max.y)) - y;
        if (x < 0 || y < 0 || width < 1 || height < 1 || x + width > attributes.width || y + height > attributes.height)
            return seen("the area lies outside the window of " + std::to_string(attributes.width) + " x " +
                        std::to_string(attributes.height));
        XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return seen("the window's pixels could not be read");
        Patch pixels;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
        XDestroyImage(image);
        seen_ = "pixels that did not pass";
        return pixels;
    }

    /// What the last look at the window found, for a failure's message.
    const std::string& seen() const { return seen_; }

    /// Waits until the window is mapped and what it shows in `area` passes `test` (a frame drew
    /// it); false when that has not happened within `limit`.
    bool wait_until(const toolkit::Rect& area, const std::function<bool(const Patch&)>& test,
                    std::chrono::seconds limit = std::chrono::seconds(240)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto pixels = patch(area); pixels && test(*pixels)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    /// Waits until the window shows something drawn in `area`: more than one colour (a label,
    /// a key's edge), not the blank of a window before its first frame.
    bool wait_drawn(const toolkit::Rect& area) {
        return wait_until(area, [](const Patch& pixels) {
            for (unsigned long pixel : pixels)
                if (pixel != pixels.front()) return true;
            return false;
        });
    }

    /// Waits until what the window shows in `area` is no longer `before`.
    bool wait_changed(const toolkit::Rect& area, const Patch& before) {
        return wait_until(area, [&](const Patch& pixels) { return pixels != before; });
    }

    /// Waits until no window of the title is mapped any more.
    bool wait_gone(std::chrono::seconds limit = std::chrono::seconds(240)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!patch({{0.0f, 0.0f}, {1.0f, 1.0f}}) && display_ != nullptr) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::nullopt_t seen(std::string what) {
        seen_ = std::move(what);
        return std::nullopt;
    }

    std::string name_;
    Display* display_ = nullptr;
    std::string title_;
    std::string seen_ = "nothing yet";
};

}  // namespace zandrel_vocrest_ui::window
