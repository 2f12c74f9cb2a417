// A host's window for tests of windows that open inside another program's window: a virtual X
// server of its own, DISPLAY pointed at it, software OpenGL, and one mapped top-level window
// whose children the test can list. Include it after the test framework's headers: Xlib's
// macros (None, Bool) clash with names there. Link X11.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zandrel_vocrest_testing/x_server.h"

namespace zandrel_vocrest_testing {

class XParentWindow {
public:
    XParentWindow(unsigned width, unsigned height) {
        if (server_.display().empty()) return;
        ::setenv("DISPLAY", server_.display().c_str(), 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, 0, 0);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~XParentWindow() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    XParentWindow(const XParentWindow&) = delete;
    XParentWindow& operator=(const XParentWindow&) = delete;

    /// False when Xvfb or the connection to it did not start.
    bool ok() const { return display_ != nullptr && window_ != 0; }
    Display* display() const { return display_; }
    Window window() const { return window_; }
    /// The window id as a host hands it to a plug-in.
    void* handle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_)); }

    /// The windows inside it, after every earlier request of any connection has been handled.
    std::vector<Window> children() {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> out;
        XSync(display_, False);
        if (XQueryTree(display_, window_, &root, &parent, &list, &count) != 0 && list != nullptr) out.assign(list, list + count);
        if (list != nullptr) XFree(list);
        return out;
    }
    XWindowAttributes attributes(Window w) {
        XWindowAttributes a{};
        XSync(display_, False);
        XGetWindowAttributes(display_, w, &a);
        return a;
    }

private:
    XServer server_;
    Display* display_ = nullptr;
    Window window_ = 0;
};

}  // namespace zandrel_vocrest_testing
