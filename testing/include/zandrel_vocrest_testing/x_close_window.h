// Finds a top-level window by its title and closes it as a window manager does: a
// WM_DELETE_WINDOW message to the window with a given title on a given display. Include it after the test framework's headers: Xlib's
// macros (None, Bool) clash with names there. Link X11.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace zandrel_vocrest_testing {

/// The top-level window titled `title` (a child of the root: no window manager runs), or 0.
inline Window top_level_window(Display* display, const std::string& title) {
    Window root = DefaultRootWindow(display), parent = 0, found = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
        if (title == name) found = children[i];
        XFree(name);
    }
    if (children != nullptr) XFree(children);
    return found;
}

/// True when a window titled `title` was found and sent the message.
inline bool close_window(const std::string& display_name, const std::string& title) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    bool sent = false;
    if (const Window window = top_level_window(display, title); window != 0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    }
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

}  // namespace zandrel_vocrest_testing
