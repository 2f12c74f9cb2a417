// Closes a top-level window as a window manager does: a WM_DELETE_WINDOW message to the window
// with a given title on a given display. Include it after the test framework's headers: Xlib's
// macros (None, Bool) clash with names there. Link X11.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace zandrel_vocrest_testing {

/// True when a window titled `title` was found and sent the message.
inline bool close_window(const std::string& display_name, const std::string& title) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    bool sent = false;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom del = XInternAtom(display, "WM_DELETE_WINDOW", False);
        for (unsigned i = 0; i < count && !sent; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
            if (title == name) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = children[i];
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(del);
                event.xclient.data.l[1] = CurrentTime;
                sent = XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
            }
            XFree(name);
        }
        if (children != nullptr) XFree(children);
    }
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

}  // namespace zandrel_vocrest_testing
