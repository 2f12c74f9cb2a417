/*
 * Embeds an OpenGL-drawn X11 window in the host's and runs it from `tick`. A tick first drains the
 * X queue into toolkit events, then weighs the reasons to draw, and at most one frame follows,
 * painted by the callback given to `open`. The X and GL handles sit in `Native`, whose destructor
 * takes them down in dependency order, also when `open` fails half way. The requests that create,
 * show, hide, resize and destroy the window run under an `ErrorTrap`, because Xlib's default error
 * handler would end the host process. The frame size comes from `resize` or from the X server's
 * own report.
 */
#include "zandrel_vocrest_plugin_gui/child_window.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "zandrel_vocrest_ui/gl_frames.h"
#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_plugin_gui {

namespace {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_ui::toolkit::Key;
namespace toolkit = zandrel_vocrest_ui::toolkit;

// X errors during creation are caught here instead of ending the host: Xlib's handler is
// process-wide, so ours is installed only around our own requests.
std::mutex error_mutex;
// Holds the last error the handler saw: a second one replaces the first, and a new trap starts
// again at 0.
int error_code = 0;
// Xlib ignores the value returned here. Returning at all is what keeps the process alive, as the
// default handler prints the error and exits.
int catch_error(Display*, XErrorEvent* event) {
    error_code = event->error_code;
    return 0;
}

// The mutex is held for the trap's whole life and is not recursive, so a thread that sets a second
// trap while its first one lives blocks itself. In `open` the traps sit in inner blocks: an early
// return ends the trap before `self`, whose `~Native` sets a trap of its own.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display), lock_(error_mutex) {
        error_code = 0;
        previous_ = XSetErrorHandler(catch_error);
    }
    // This body runs before `lock_` is released, so the old handler is back before another trap
    // can take ours for its `previous_`.
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    /// The X error of the requests since the trap was set, 0 for none.
    int error() {
        // Xlib buffers requests and their errors arrive later. XSync sends them and waits until
        // the server has handled them, so an error has reached `catch_error` before the code is
        // read.
        XSync(display_, False);
        return error_code;
    }

private:
    Display* display_;
    std::lock_guard<std::mutex> lock_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// Maps a keysym to the toolkit's key by its distance from the start of its range, which needs the
// letters, digits and function keys of `Key` to be in unbroken order. Both cases of a letter give
// one key: XK_c and XK_C are each 2 past their range's start, so both become `Key::a` + 2.
Key key_of(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return static_cast<Key>(static_cast<int>(Key::a) + static_cast<int>(sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return static_cast<Key>(static_cast<int>(Key::a) + static_cast<int>(sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9) return static_cast<Key>(static_cast<int>(Key::num0) + static_cast<int>(sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F35) return static_cast<Key>(static_cast<int>(Key::f1) + static_cast<int>(sym - XK_F1));
    switch (sym) {
        case XK_Down: return Key::down;
        case XK_Left: return Key::left;
        case XK_Right: return Key::right;
        case XK_Up: return Key::up;
        case XK_Escape: return Key::escape;
        // Shift+Tab commonly arrives as a keysym of its own, ISO_Left_Tab; the shift travels in
        // the modifiers.
        case XK_Tab: case XK_ISO_Left_Tab: return Key::tab;
        case XK_BackSpace: return Key::backspace;
        case XK_Return: case XK_KP_Enter: return Key::enter;
        case XK_space: return Key::space;
        case XK_Insert: return Key::insert;
        case XK_Delete: return Key::delete_;
        case XK_Home: return Key::home;
        case XK_End: return Key::end;
        case XK_Page_Up: return Key::page_up;
        case XK_Page_Down: return Key::page_down;
        case XK_comma: return Key::comma;
        case XK_backslash: return Key::backslash;
        case XK_slash: return Key::slash;
        case XK_bracketleft: return Key::open_bracket;
        case XK_bracketright: return Key::close_bracket;
        case XK_grave: return Key::backtick;
        case XK_minus: return Key::minus;
        case XK_period: return Key::period;
        case XK_equal: return Key::equals;
        case XK_semicolon: return Key::semicolon;
        case XK_apostrophe: return Key::quote;
        // Keysyms without a toolkit key end here, such as the modifier keys or the `!` of a
        // shifted digit. `take_events` then sends the modifiers and, where there is some, the
        // text.
        default: return Key::none;
    }
}

toolkit::Modifiers modifiers_of(unsigned int state) {
    toolkit::Modifiers m;
    m.alt = (state & Mod1Mask) != 0;
    m.ctrl = (state & ControlMask) != 0;
    m.shift = (state & ShiftMask) != 0;
    m.command = m.ctrl;   // the platform's command modifier is the control key here
    return m;
}

// The key state with a modifier key's own press or release applied; `held` keeps which of the
// modifier keys are down, so releasing one Ctrl while the other is held keeps Ctrl.
unsigned state_after(unsigned state, KeySym sym, bool press, unsigned& held) {
    struct Pair {
        KeySym left, right;
        unsigned mask;
    };
    constexpr Pair pairs[] = {{XK_Control_L, XK_Control_R, ControlMask},
                              {XK_Shift_L, XK_Shift_R, ShiftMask},
                              {XK_Alt_L, XK_Alt_R, Mod1Mask}};
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        const Pair& pair = pairs[i];
        if (sym != pair.left && sym != pair.right) continue;
        // Each pair has two bits: Ctrl 0 and 1, Shift 2 and 3, Alt 4 and 5. With both Ctrl keys
        // down `held` is 3; releasing the left one leaves 2, so ControlMask stays, and releasing
        // the right one leaves 0 and clears it.
        const unsigned bit = 1u << (2 * i + (sym == pair.right ? 1 : 0));
        held = press ? (held | bit) : (held & ~bit);
        const unsigned both = 3u << (2 * i);
        return (held & both) != 0 ? (state | pair.mask) : (state & ~pair.mask);
    }
    return state;
}

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

}  // namespace

// Owns the connection and what was made on it. `ui` and `frames` are optional because `open` can
// build the renderer only once a context is current; a null or zero handle means that step was not
// reached.
struct ChildWindow::Native {
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
    std::optional<toolkit::Ui> ui;
    std::optional<toolkit::GlFrames> frames;
    bool pointer_inside = false;
    unsigned modifier_keys = 0;   // which modifier keys are down (`state_after`)

    ~Native() {
        if (display == nullptr) return;
        // The renderer's OpenGL objects can be freed only in their own context, and the host or
        // another editor may have made a different one current since the last frame.
        if (context != nullptr && window != 0) glXMakeCurrent(display, window, context);
        // `frames` was built on `*ui`, so it goes first.
        frames.reset();
        ui.reset();
        if (context != nullptr) {
            // A context that is still current would not be destroyed at once, so it is released
            // before the destroy call.
            glXMakeCurrent(display, None, nullptr);
            glXDestroyContext(display, context);
        }
        {
            ErrorTrap trap(display);   // the host may have destroyed its window, and ours with it
            if (window != 0) XDestroyWindow(display, window);
            if (colormap != 0) XFreeColormap(display, colormap);
            // Called for its XSync, not its result: errors from the two requests above must arrive
            // while the trap still stands.
            trap.error();
        }
        XCloseDisplay(display);
    }
};

zandrel_vocrest_math::Result<std::unique_ptr<ChildWindow>> ChildWindow::open(
    std::uint64_t parent, int width, int height, std::string title, std::function<void(toolkit::Area&)> draw) {
    // From here on an early return drops `self`, and `~Native` frees what has been made so far.
    std::unique_ptr<ChildWindow> self(new ChildWindow());
    self->native_ = std::make_unique<Native>();
    Native& n = *self->native_;
    self->draw_ = std::move(draw);
    // X refuses a window with a zero side, so a size of 0 x 300 opens as 1 x 300. `resize` rejects
    // such a size instead.
    self->width_ = std::max(width, 1);
    self->height_ = std::max(height, 1);

    n.display = XOpenDisplay(nullptr);
    if (n.display == nullptr) return fail("no X display for the editor window");
    const int screen = DefaultScreen(n.display);
    const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                              GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(n.display, screen, attributes, &count);
    if (configs == nullptr || count == 0) {
        if (configs) XFree(configs);
        return fail("no OpenGL frame buffer configuration for the editor window");
    }
    // Freeing the array leaves the configuration handle valid. The window's visual and the context
    // must both come from this same configuration, or the context cannot be made current on the
    // window.
    const GLXFBConfig config = configs[0];
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(n.display, config);
    if (visual == nullptr) return fail("no X visual for the editor window");

    {
        ErrorTrap trap(n.display);
        // The visual may differ from the parent's, and then X demands a colormap made for it and
        // an explicit border pixel; inheriting either from the parent would fail with a match
        // error.
        n.colormap = XCreateColormap(n.display, static_cast<Window>(parent), visual->visual, AllocNone);
        XSetWindowAttributes set{};
        set.colormap = n.colormap;
        set.border_pixel = 0;
        set.background_pixel = 0;
        set.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                         EnterWindowMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask | ExposureMask;
        n.window = XCreateWindow(n.display, static_cast<Window>(parent), 0, 0, static_cast<unsigned>(self->width_),
                                 static_cast<unsigned>(self->height_), 0, visual->depth, InputOutput, visual->visual,
                                 CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &set);
        XFree(visual);
        if (const int error = trap.error(); error != 0) {
            // Xlib hands out ids before the server accepts them, so after an error these may name
            // nothing. Zeroed, they are skipped by `~Native`.
            n.window = 0;
            n.colormap = 0;
            return fail("cannot open the editor window inside the host's window " + std::to_string(parent) +
                        " (X error " + std::to_string(error) + ")");
        }
    }
    XStoreName(n.display, n.window, title.c_str());

    const auto create = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    // A non-null pointer does not prove that the driver can make the context: a refused version
    // may come as an X error, which the trap turns into a null context and a plain failure text.
    if (create != nullptr) {
        const int context_attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                                          GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
        ErrorTrap trap(n.display);
        n.context = create(n.display, config, nullptr, True, context_attributes);
        if (trap.error() != 0) n.context = nullptr;
    }
    if (n.context == nullptr) return fail("no OpenGL 3.3 context for the editor window");
    if (!glXMakeCurrent(n.display, n.window, n.context)) return fail("cannot use the editor window's OpenGL context");

    // The renderer needs the context made current just above, and it is built on `ui`, hence this
    // order.
    n.ui.emplace(toolkit::Vec2{static_cast<float>(self->width_), static_cast<float>(self->height_)});
    n.frames.emplace(*n.ui);
    if (!n.frames->ok()) return fail("the editor's OpenGL renderer did not start");
    // Without this the first frame's delta would count from the clock's epoch instead of from the
    // opening.
    self->last_frame_ = std::chrono::steady_clock::now();
    return self;
}

// Defined here because `unique_ptr` needs the complete `Native` to delete it, and the header only
// declares that type.
ChildWindow::~ChildWindow() = default;

zandrel_vocrest_math::Result<void> ChildWindow::show() {
    ErrorTrap trap(native_->display);
    XMapRaised(native_->display, native_->window);
    if (trap.error() != 0) return fail("cannot show the editor window");
    // A freshly mapped window has no picture of ours yet, so the next tick draws even if nothing
    // else happened.
    frame_due_ = true;
    return {};
}

zandrel_vocrest_math::Result<void> ChildWindow::hide() {
    ErrorTrap trap(native_->display);
    XUnmapWindow(native_->display, native_->window);
    if (trap.error() != 0) return fail("cannot hide the editor window");
    return {};
}

zandrel_vocrest_math::Result<void> ChildWindow::resize(int width, int height) {
    if (width <= 0 || height <= 0) return fail("the editor window needs a positive size");
    ErrorTrap trap(native_->display);
    XResizeWindow(native_->display, native_->window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (trap.error() != 0) return fail("cannot resize the editor window");
    // Taken over only after the server accepted the request, so a failed resize keeps the old size
    // for the frames.
    width_ = width;
    height_ = height;
    frame_due_ = true;
    return {};
}

int ChildWindow::connection_fd() const { return ConnectionNumber(native_->display); }

std::uint64_t ChildWindow::window_id() const { return native_->window; }

// Turns the queued X events into toolkit events in their order of arrival. Nothing is drawn here:
// the events wait in `ui` until `draw_frame` starts a frame.
void ChildWindow::take_events() {
    Native& n = *native_;
    toolkit::Ui& ui = *n.ui;
    // XPending also counts events already read into Xlib's queue. An XSync from a trap can move
    // them there, where the descriptor no longer shows them, so a tick from the timer finds them
    // too.
    while (XPending(n.display) > 0) {
        XEvent event;
        XNextEvent(n.display, &event);
        if (event.xany.window != n.window) continue;
        frame_due_ = true;   // anything that reaches the window draws a frame
        switch (event.type) {
            case KeyPress:
            case KeyRelease: {
                char text[16] = {};
                KeySym sym = NoSymbol;
                // One byte is kept back, so `text` stays zero-terminated; with no characters
                // `text[0]` is 0 and the text test below fails.
                const int length = XLookupString(&event.xkey, text, sizeof text - 1, &sym, nullptr);
                const Key key = key_of(sym);
                // The state that comes with a modifier key's own press or release is the state
                // before it: the key itself is applied here, so Ctrl counts while it is down.
                const toolkit::Modifiers modifiers =
                    modifiers_of(state_after(event.xkey.state, sym, event.type == KeyPress, n.modifier_keys));
                if (key == Key::none) {
                    ui.push_event(toolkit::ModifiersChanged{modifiers});
                } else {
                    ui.push_event(toolkit::KeyEvent{key, modifiers, event.type == KeyPress, false});
                }
                const auto first = static_cast<unsigned char>(text[0]);
                // Control characters are no text: Enter gives 0x0D and Delete 0x7F, and they
                // travel as keys alone. With Ctrl held a letter is a shortcut and must not be
                // typed as well.
                if (event.type == KeyPress && length > 0 && first >= 0x20 && first != 0x7F && !modifiers.ctrl) {
                    std::string utf8;
                    for (int i = 0; i < length; ++i) {
                        const auto c = static_cast<unsigned char>(text[i]);
                        if (c < 0x80) {
                            utf8.push_back(static_cast<char>(c));
                        } else {   // Latin-1 from XLookupString
                            // Splits the byte into two UTF-8 bytes: 0xE9 (é) gives 0xC0 | 3 = 0xC3
                            // and 0x80 | 0x29 = 0xA9.
                            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
                            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                        }
                    }
                    ui.push_event(toolkit::TextEvent{utf8});
                }
                break;
            }
            case ButtonPress:
            case ButtonRelease: {
                const toolkit::Vec2 at{static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y)};
                const unsigned button = event.xbutton.button;
                if (button >= 4 && button <= 7) {
                    // X reports a wheel notch as a press and a release of buttons 4 to 7. Counting
                    // the press alone keeps one notch from scrolling twice.
                    if (event.type == ButtonPress) {
                        // One notch, in points, with the modifiers held at it (Ctrl+wheel zooms).
                        const float notch = toolkit::points_per_wheel_notch;
                        const float dx = button == 6 ? -notch : button == 7 ? notch : 0.0f;
                        const float dy = button == 4 ? notch : button == 5 ? -notch : 0.0f;
                        ui.push_event(toolkit::ModifiersChanged{modifiers_of(event.xbutton.state)});
                        ui.push_event(toolkit::WheelEvent{{dx, dy}});
                    }
                    break;
                }
                // What is left above 3 are buttons from 8 up, such as the side buttons of a mouse,
                // which the toolkit is not told of.
                if (button > 3) break;
                const auto b = button == 1 ? toolkit::PointerButton::primary
                               : button == 3 ? toolkit::PointerButton::secondary
                                             : toolkit::PointerButton::middle;
                // Window managers give the focus to top-level windows, so a child has to ask for
                // it, here on a click, to get the keys. The event's time lets the server ignore a
                // request older than the last focus change.
                if (event.type == ButtonPress) XSetInputFocus(n.display, n.window, RevertToParent, event.xbutton.time);
                ui.push_event(toolkit::ButtonEvent{b, event.type == ButtonPress, at, modifiers_of(event.xbutton.state)});
                break;
            }
            case MotionNotify:
                n.pointer_inside = true;
                ui.push_event(toolkit::PointerMoved{{static_cast<float>(event.xmotion.x), static_cast<float>(event.xmotion.y)}});
                break;
            case LeaveNotify:
                n.pointer_inside = false;
                // While the primary button is held X keeps sending motion from outside the window,
                // so a drag goes on past the edge and the pointer is not reported gone.
                if ((event.xcrossing.state & Button1Mask) == 0) ui.push_event(toolkit::PointerGone{});
                break;
            case FocusIn: ui.push_event(toolkit::FocusEvent{true}); break;
            case FocusOut: ui.push_event(toolkit::FocusEvent{false}); break;
            case ConfigureNotify:
                // The host may resize the window itself; the server's report then corrects the
                // size for the next frame.
                width_ = std::max(event.xconfigure.width, 1);
                height_ = std::max(event.xconfigure.height, 1);
                break;
            // Expose and map events need no handling of their own: `frame_due_` was set above, and
            // the next frame repaints the whole window.
            default: break;
        }
    }
}

void ChildWindow::tick() {
    take_events();
    toolkit::Ui& ui = *native_->ui;
    const auto wait = ui.repaint().pending();
    // A wait above 0 is not due yet. `changed_` stands last so that it is asked only when no other
    // reason holds.
    const bool due = frame_due_ || follow_up_ || ui.has_pending_events() || (wait && wait->count() == 0) ||
                     (changed_ && changed_());
    if (!due) return;
    // Taken before drawing, because the draw callback may ask for the next repaint; clearing it
    // afterwards would lose that request and stop the animation.
    ui.repaint().take();
    frame_due_ = false;
    draw_frame();
}

void ChildWindow::draw_frame() {
    Native& n = *native_;
    toolkit::Ui& ui = *n.ui;
    // Contexts are current per thread and the host may have switched to its own between ticks, so
    // ours is selected anew for each frame.
    if (!glXMakeCurrent(n.display, n.window, n.context)) return;
    const auto now = std::chrono::steady_clock::now();
    const double delta = std::chrono::duration<double>(now - last_frame_).count();
    last_frame_ = now;
    n.frames->begin();
    const toolkit::Vec2 size{static_cast<float>(width_), static_cast<float>(height_)};
    // Read before `begin_frame`, while the events that this frame will use are still pending.
    const bool had_input = ui.has_pending_events();
    toolkit::Area root = ui.begin_frame(delta, size);
    if (draw_) draw_(root);
    ImDrawData* data = ui.end_frame();
    n.frames->draw(ui, *data, width_, height_);
    glXSwapBuffers(n.display, n.window);
    ++frames_;
    // A picture that keeps changing keeps the ticks drawing; the chain ends with a frame that had
    // no input and left the picture as it was.
    follow_up_ = had_input || ui.picture_changed();
}

}  // namespace zandrel_vocrest_plugin_gui
