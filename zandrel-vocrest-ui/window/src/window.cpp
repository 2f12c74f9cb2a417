#include "zandrel_vocrest_ui/window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GL/glx.h>
#include <GLFW/glfw3.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "zandrel_vocrest_ui/gl_frames.h"

// GLFW's native access to its X11 window, declared here as GLFW defines it (its own native
// header also wants the RandR extension's headers).
extern "C" {
Display* glfwGetX11Display(void);
GLXWindow glfwGetGLXWindow(GLFWwindow* window);
}

namespace zandrel_vocrest_ui::window {
namespace {

using toolkit::Key;

Key key_of(int glfw_key) {
    if (glfw_key >= GLFW_KEY_A && glfw_key <= GLFW_KEY_Z)
        return static_cast<Key>(static_cast<int>(Key::a) + (glfw_key - GLFW_KEY_A));
    if (glfw_key >= GLFW_KEY_0 && glfw_key <= GLFW_KEY_9)
        return static_cast<Key>(static_cast<int>(Key::num0) + (glfw_key - GLFW_KEY_0));
    if (glfw_key >= GLFW_KEY_F1 && glfw_key <= GLFW_KEY_F25)
        return static_cast<Key>(static_cast<int>(Key::f1) + (glfw_key - GLFW_KEY_F1));
    switch (glfw_key) {
        case GLFW_KEY_DOWN: return Key::down;
        case GLFW_KEY_LEFT: return Key::left;
        case GLFW_KEY_RIGHT: return Key::right;
        case GLFW_KEY_UP: return Key::up;
        case GLFW_KEY_ESCAPE: return Key::escape;
        case GLFW_KEY_TAB: return Key::tab;
        case GLFW_KEY_BACKSPACE: return Key::backspace;
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER: return Key::enter;
        case GLFW_KEY_SPACE: return Key::space;
        case GLFW_KEY_INSERT: return Key::insert;
        case GLFW_KEY_DELETE: return Key::delete_;
        case GLFW_KEY_HOME: return Key::home;
        case GLFW_KEY_END: return Key::end;
        case GLFW_KEY_PAGE_UP: return Key::page_up;
        case GLFW_KEY_PAGE_DOWN: return Key::page_down;
        case GLFW_KEY_COMMA: return Key::comma;
        case GLFW_KEY_BACKSLASH: return Key::backslash;
        case GLFW_KEY_SLASH: return Key::slash;
        case GLFW_KEY_LEFT_BRACKET: return Key::open_bracket;
        case GLFW_KEY_RIGHT_BRACKET: return Key::close_bracket;
        case GLFW_KEY_GRAVE_ACCENT: return Key::backtick;
        case GLFW_KEY_MINUS: return Key::minus;
        case GLFW_KEY_PERIOD: return Key::period;
        case GLFW_KEY_EQUAL: return Key::equals;
        case GLFW_KEY_SEMICOLON: return Key::semicolon;
        case GLFW_KEY_APOSTROPHE: return Key::quote;
        default: return Key::none;
    }
}

// GLFW's modifier bits with a modifier key's own press or release applied. On X11 the bits that
// come with that key's event are the state before it, so Ctrl would count only from the next
// event on. `down(key)` tells whether another key is held (the other side's key of the pair).
template <typename Down>
int modifiers_after(int mods, int key, int action, Down&& down) {
    const auto pair = [&](int left, int right, int bit) {
        if (key != left && key != right) return;
        const bool held = action != GLFW_RELEASE || down(key == left ? right : left);
        mods = held ? (mods | bit) : (mods & ~bit);
    };
    pair(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL, GLFW_MOD_CONTROL);
    pair(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_MOD_SHIFT);
    pair(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, GLFW_MOD_ALT);
    pair(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER, GLFW_MOD_SUPER);
    return mods;
}

toolkit::Modifiers modifiers_of(int mods) {
    toolkit::Modifiers m;
    m.alt = (mods & GLFW_MOD_ALT) != 0;
    m.ctrl = (mods & GLFW_MOD_CONTROL) != 0;
    m.shift = (mods & GLFW_MOD_SHIFT) != 0;
    m.mac_cmd = false;
    m.command = m.ctrl;   // the platform's command modifier is the control key here
    return m;
}

// What the window shell keeps beside the toolkit context: the modifiers held now, and whether
// the window needs drawing again though no event reached the toolkit (a resize, an expose).
struct Shell {
    toolkit::Ui* ui = nullptr;
    toolkit::Modifiers held;
    bool refresh = true;
};

Shell& shell_of(GLFWwindow* window) { return *static_cast<Shell*>(glfwGetWindowUserPointer(window)); }
toolkit::Ui& ui_of(GLFWwindow* window) { return *shell_of(window).ui; }

toolkit::Vec2 cursor_of(GLFWwindow* window) {
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    return {static_cast<float>(x), static_cast<float>(y)};
}

void install_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
        // GLFW has already noted the key as down or up, so the modifiers held include it.
        mods = modifiers_after(mods, key, action, [w](int other) { return glfwGetKey(w, other) == GLFW_PRESS; });
        Shell& shell = shell_of(w);
        shell.held = modifiers_of(mods);
        const Key k = key_of(key);
        if (k == Key::none) {
            shell.ui->push_event(toolkit::ModifiersChanged{shell.held});
            return;
        }
        shell.ui->push_event(toolkit::KeyEvent{k, shell.held, action != GLFW_RELEASE, action == GLFW_REPEAT});
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) {
        ui_of(w).push_event(toolkit::TextEvent{toolkit::char_text(c)});
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        ui_of(w).push_event(toolkit::PointerMoved{{static_cast<float>(x), static_cast<float>(y)}});
    });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
        if (!entered && glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) ui_of(w).push_event(toolkit::PointerGone{});
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
        if (button > GLFW_MOUSE_BUTTON_MIDDLE) return;
        shell_of(w).held = modifiers_of(mods);   // a button's modifiers are those held at the press
        const auto b = button == GLFW_MOUSE_BUTTON_LEFT    ? toolkit::PointerButton::primary
                       : button == GLFW_MOUSE_BUTTON_RIGHT ? toolkit::PointerButton::secondary
                                                           : toolkit::PointerButton::middle;
        ui_of(w).push_event(toolkit::ButtonEvent{b, action == GLFW_PRESS, cursor_of(w), modifiers_of(mods)});
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double dx, double dy) {
        // The wheel comes without modifiers: the ones held now go first, so Ctrl+wheel zooms
        // while Ctrl is down. GLFW counts notches; the toolkit wants points.
        Shell& shell = shell_of(w);
        shell.ui->push_event(toolkit::ModifiersChanged{shell.held});
        shell.ui->push_event(toolkit::WheelEvent{{static_cast<float>(dx) * toolkit::points_per_wheel_notch,
                                                  static_cast<float>(dy) * toolkit::points_per_wheel_notch}});
    });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { shell_of(w).refresh = true; });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { shell_of(w).refresh = true; });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
        ui_of(w).push_event(toolkit::FocusEvent{focused != 0});
    });
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
        toolkit::FilesDropped drop;
        for (int i = 0; i < count; ++i) drop.paths.emplace_back(paths[i]);
        ui_of(w).push_event(std::move(drop));
    });
}

// Decodes each PNG and hands the sizes to the window manager; a file that does not decode is
// left out.
void set_icon(GLFWwindow* window, const std::vector<std::span<const unsigned char>>& pngs) {
    std::vector<GLFWimage> images;
    for (const auto& png : pngs) {
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
        if (pixels != nullptr) images.push_back(GLFWimage{width, height, pixels});
    }
    if (!images.empty()) glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
    for (const GLFWimage& image : images) stbi_image_free(image.pixels);
}

// Shows parts of the window's back buffer on screen without swapping its buffers, where the
// display offers GLX_MESA_copy_sub_buffer (Mesa's drivers do, its software renderer among them):
// a frame that changed a few parts then costs those parts, not a copy of the whole window.
class PartsOnScreen {
public:
    explicit PartsOnScreen(GLFWwindow* window) {
        display_ = glfwGetX11Display();
        if (display_ == nullptr) return;
        drawable_ = glfwGetGLXWindow(window);
        const char* extensions = glXQueryExtensionsString(display_, DefaultScreen(display_));
        if (drawable_ == 0 || extensions == nullptr || !has_word(extensions, "GLX_MESA_copy_sub_buffer")) return;
        copy_ = reinterpret_cast<CopySubBuffer>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    }
    bool available() const { return copy_ != nullptr; }
    void show(const std::vector<toolkit::PixelRect>& parts) const {
        if (parts.empty()) return;
        glFlush();
        for (const toolkit::PixelRect& p : parts) copy_(display_, drawable_, p.x, p.y, p.width, p.height);
    }

private:
    using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
    static bool has_word(const char* list, const char* word) {
        const std::size_t length = std::strlen(word);
        for (const char* at = std::strstr(list, word); at != nullptr; at = std::strstr(at + length, word))
            if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
        return false;
    }
    Display* display_ = nullptr;
    GLXDrawable drawable_ = 0;
    CopySubBuffer copy_ = nullptr;
};

// The shortest time between two frames that no input asks for: one refresh of the display the
// window is on (a frame shown in parts waits for no refresh of its own), 60 a second where the
// display tells no likely rate.
double frame_interval(GLFWwindow* window) {
    GLFWmonitor* monitor = glfwGetWindowMonitor(window);
    if (monitor == nullptr) monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    const int rate = mode != nullptr && mode->refreshRate >= 24 && mode->refreshRate <= 360 ? mode->refreshRate : 60;
    return 1.0 / rate;
}

// Set while `run` has a window open, so that `wake` may post to GLFW's event queue; the mutex
// keeps a post from crossing the window's end.
std::mutex wake_mutex;
bool window_open = false;

void set_window_open(bool open) {
    std::lock_guard lock(wake_mutex);
    window_open = open;
}

}  // namespace

void wake() {
    std::lock_guard lock(wake_mutex);
    if (window_open) glfwPostEmptyEvent();
}

zandrel_vocrest_math::Result<void> write_png(const std::filesystem::path& path, int width, int height,
                                             const unsigned char* rgba) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (stbi_write_png(path.c_str(), width, height, 4, rgba, width * 4) == 0)
        return zandrel_vocrest_math::fail("cannot write the image " + path.string());
    return {};
}

zandrel_vocrest_math::Result<void> run(const WindowOptions& options, const std::function<void(toolkit::Area&)>& draw) {
    if (glfwInit() != GLFW_TRUE) return zandrel_vocrest_math::fail("no display for a window");
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    if (!options.class_name.empty()) {
        glfwWindowHintString(GLFW_X11_CLASS_NAME, options.class_name.c_str());
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.class_name.c_str());
    }
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return zandrel_vocrest_math::fail("no OpenGL 3.3 context for the window");
    }
    set_icon(window, options.icon_pngs);
    set_window_open(true);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    zandrel_vocrest_math::Result<void> outcome;
    {
        toolkit::Ui ui({static_cast<float>(options.width), static_cast<float>(options.height)});
        Shell shell;
        shell.ui = &ui;
        glfwSetWindowUserPointer(window, &shell);
        install_callbacks(window);
        ui.repaint().set_waker([] { glfwPostEmptyEvent(); });
        toolkit::GlFrames frames(ui);
        const PartsOnScreen parts_on_screen(window);
        const double interval = frame_interval(window);
        GLFWcursor* resize = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
        GLFWcursor* text = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
        const auto started = std::chrono::steady_clock::now();
        auto last = started;
        const auto timed_out = [&] {
            return options.max_seconds > 0.0 &&
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= options.max_seconds;
        };
        // With ZANDREL_VOCREST_WINDOW_TRACE set, each frame drawn writes a line on standard error
        // (the window benchmark counts them).
        const bool trace = std::getenv("ZANDREL_VOCREST_WINDOW_TRACE") != nullptr;
        bool had_input = false;
        for (int frame = 0; !glfwWindowShouldClose(window); ++frame) {
            if (frame > 0 && options.frames > 0) {
                glfwPollEvents();   // a fixed run draws its frames back to back
            } else if (frame > 0) {
                // At rest the window waits: a frame is drawn for input, a repaint that falls due, a
                // change outside the window, and once more after a frame that had input or drew a
                // new picture, so what that frame changed is shown too.
                const bool follow_up = had_input || ui.picture_changed();
                const auto due = [&] {
                    if (follow_up || shell.refresh || ui.has_pending_events()) return true;
                    if (const auto wait = ui.repaint().pending(); wait && wait->count() == 0) return true;
                    return options.changed && options.changed();
                };
                glfwPollEvents();
                while (!due() && !glfwWindowShouldClose(window) && !timed_out()) {
                    double seconds = options.watch_seconds;
                    if (const auto wait = ui.repaint().pending())
                        seconds = std::min(seconds, static_cast<double>(wait->count()) / 1000.0);
                    glfwWaitEventsTimeout(seconds);
                }
                // A frame that no input asks for (the playhead, the meters) keeps to the
                // display's rate; input draws at once. Without parts every frame is swapped,
                // and the swap already waits for the display.
                while (parts_on_screen.available()) {
                    const double early =
                        interval - std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count();
                    if (early <= 0.0 || ui.has_pending_events() || shell.refresh || glfwWindowShouldClose(window)) break;
                    glfwWaitEventsTimeout(early);
                }
                ui.repaint().take();
            }
            // Only the user's close can be set here: ours are set after a frame, and end it. A
            // close the application declines draws this frame, which shows its question.
            if (frame > 0 && glfwWindowShouldClose(window) && options.close_requested && !options.close_requested())
                glfwSetWindowShouldClose(window, GLFW_FALSE);
            if (glfwWindowShouldClose(window)) break;
            // A frame for input, a resize or an expose is shown whole; others show only what
            // changed.
            const bool parts_allowed =
                frame > 0 && !shell.refresh && !ui.has_pending_events() && parts_on_screen.available();
            shell.refresh = false;
            had_input = ui.has_pending_events();
            int width = 0, height = 0, fb_width = 0, fb_height = 0;
            glfwGetWindowSize(window, &width, &height);
            glfwGetFramebufferSize(window, &fb_width, &fb_height);
            const auto now = std::chrono::steady_clock::now();
            const double delta = std::chrono::duration<double>(now - last).count();
            last = now;
            frames.begin();
            toolkit::Area root = ui.begin_frame(delta, {static_cast<float>(width), static_cast<float>(height)});
            draw(root);
            ImDrawData* data = ui.end_frame();
            toolkit::Vec2 scale{1.0f, 1.0f};
            if (width > 0) scale = {static_cast<float>(fb_width) / static_cast<float>(width),
                                    static_cast<float>(fb_height) / static_cast<float>(height)};
            // A frame written as an image is drawn whole.
            const bool last_frame = options.frames > 0 && frame + 1 >= options.frames;
            std::optional<std::filesystem::path> shot_path = last_frame ? options.screenshot : std::nullopt;
            if (!shot_path && options.shot) shot_path = options.shot();
            const toolkit::FramePresentation shown =
                frames.draw(ui, *data, fb_width, fb_height, scale, parts_allowed && !shot_path);
            if (shot_path) {
                const std::vector<unsigned char> pixels = frames.pixels();
                if (pixels.size() != static_cast<std::size_t>(fb_width) * static_cast<std::size_t>(fb_height) * 4)
                    outcome = zandrel_vocrest_math::fail("no frame to write as the image " + shot_path->string());
                else if (auto written = write_png(*shot_path, fb_width, fb_height, pixels.data()); !written)
                    outcome = written;
            }
            if (shown.whole)
                glfwSwapBuffers(window);
            else
                parts_on_screen.show(shown.parts);
            if (options.shown) options.shown(shown);
            if (trace) {
                if (shown.whole)
                    std::fputs("zandrel-vocrest window: frame, whole\n", stderr);
                else
                    std::fprintf(stderr, "zandrel-vocrest window: frame, %zu parts of %lld pixels\n", shown.parts.size(),
                                 shown.pixels());
            }
            switch (ui.cursor()) {
                case toolkit::Cursor::resize_horizontal: glfwSetCursor(window, resize); break;
                case toolkit::Cursor::text: glfwSetCursor(window, text); break;
                default: glfwSetCursor(window, nullptr); break;
            }
            const bool done = options.keep_open && !options.keep_open();
            if (last_frame || timed_out() || done) glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
        glfwDestroyCursor(resize);
        glfwDestroyCursor(text);
    }
    set_window_open(false);
    glfwDestroyWindow(window);
    glfwTerminate();
    return outcome;
}

}  // namespace zandrel_vocrest_ui::window
