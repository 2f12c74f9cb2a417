#include "zandrel_vocrest_ui/window.h"

#include <chrono>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb/stb_image_write.h>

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

toolkit::Modifiers modifiers_of(int mods) {
    toolkit::Modifiers m;
    m.alt = (mods & GLFW_MOD_ALT) != 0;
    m.ctrl = (mods & GLFW_MOD_CONTROL) != 0;
    m.shift = (mods & GLFW_MOD_SHIFT) != 0;
    m.mac_cmd = false;
    m.command = m.ctrl;   // the platform's command modifier is the control key here
    return m;
}

toolkit::Ui& ui_of(GLFWwindow* window) { return *static_cast<toolkit::Ui*>(glfwGetWindowUserPointer(window)); }

toolkit::Vec2 cursor_of(GLFWwindow* window) {
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    return {static_cast<float>(x), static_cast<float>(y)};
}

void install_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
        const Key k = key_of(key);
        if (k == Key::none) {
            ui_of(w).push_event(toolkit::ModifiersChanged{modifiers_of(mods)});
            return;
        }
        ui_of(w).push_event(toolkit::KeyEvent{k, modifiers_of(mods), action != GLFW_RELEASE, action == GLFW_REPEAT});
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) {
        char buffer[5] = {};
        ImTextCharToUtf8(buffer, c);
        ui_of(w).push_event(toolkit::TextEvent{buffer});
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        ui_of(w).push_event(toolkit::PointerMoved{{static_cast<float>(x), static_cast<float>(y)}});
    });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
        if (!entered && glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) ui_of(w).push_event(toolkit::PointerGone{});
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
        if (button > GLFW_MOUSE_BUTTON_MIDDLE) return;
        const auto b = button == GLFW_MOUSE_BUTTON_LEFT    ? toolkit::PointerButton::primary
                       : button == GLFW_MOUSE_BUTTON_RIGHT ? toolkit::PointerButton::secondary
                                                           : toolkit::PointerButton::middle;
        ui_of(w).push_event(toolkit::ButtonEvent{b, action == GLFW_PRESS, cursor_of(w), modifiers_of(mods)});
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double dx, double dy) {
        ui_of(w).push_event(toolkit::WheelEvent{{static_cast<float>(dx), static_cast<float>(dy)}});
    });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
        ui_of(w).push_event(toolkit::FocusEvent{focused != 0});
    });
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
        toolkit::FilesDropped drop;
        for (int i = 0; i < count; ++i) drop.paths.emplace_back(paths[i]);
        ui_of(w).push_event(std::move(drop));
    });
}

// The toolkit's renderer, set up and torn down with the window.
struct Renderer {
    bool ok = false;
    explicit Renderer(toolkit::Ui& ui) {
        ImGui::SetCurrentContext(ui.context());
        ok = ImGui_ImplOpenGL3_Init("#version 330 core");
    }
    ~Renderer() {
        if (ok) ImGui_ImplOpenGL3_Shutdown();
    }
};

}  // namespace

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
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return zandrel_vocrest_math::fail("no OpenGL 3.3 context for the window");
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    zandrel_vocrest_math::Result<void> outcome;
    {
        toolkit::Ui ui({static_cast<float>(options.width), static_cast<float>(options.height)});
        glfwSetWindowUserPointer(window, &ui);
        install_callbacks(window);
        ui.repaint().set_waker([] { glfwPostEmptyEvent(); });
        Renderer renderer(ui);
        GLFWcursor* resize = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
        GLFWcursor* text = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
        const auto started = std::chrono::steady_clock::now();
        auto last = started;
        for (int frame = 0; !glfwWindowShouldClose(window); ++frame) {
            if (frame > 0) {
                const auto wait = ui.repaint().take();
                const double seconds = wait ? static_cast<double>(wait->count()) / 1000.0 : options.idle_seconds;
                if (options.frames > 0)
                    glfwPollEvents();   // a fixed run draws its frames back to back
                else
                    glfwWaitEventsTimeout(std::min(seconds, options.idle_seconds));
                // Only the user's close can be set here: ours are set after a frame, and end it.
                if (glfwWindowShouldClose(window) && options.close_requested && !options.close_requested())
                    glfwSetWindowShouldClose(window, GLFW_FALSE);
            }
            int width = 0, height = 0, fb_width = 0, fb_height = 0;
            glfwGetWindowSize(window, &width, &height);
            glfwGetFramebufferSize(window, &fb_width, &fb_height);
            const auto now = std::chrono::steady_clock::now();
            const double delta = std::chrono::duration<double>(now - last).count();
            last = now;
            ImGui::SetCurrentContext(ui.context());
            ImGui_ImplOpenGL3_NewFrame();
            toolkit::Area root = ui.begin_frame(delta, {static_cast<float>(width), static_cast<float>(height)});
            draw(root);
            ImDrawData* data = ui.end_frame();
            if (width > 0) data->FramebufferScale = ImVec2(static_cast<float>(fb_width) / static_cast<float>(width),
                                                           static_cast<float>(fb_height) / static_cast<float>(height));
            glViewport(0, 0, fb_width, fb_height);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(data);
            const bool last_frame = options.frames > 0 && frame + 1 >= options.frames;
            std::optional<std::filesystem::path> shot_path = last_frame ? options.screenshot : std::nullopt;
            if (!shot_path && options.shot) shot_path = options.shot();
            if (shot_path) {
                std::vector<unsigned char> pixels(static_cast<std::size_t>(fb_width) * fb_height * 4);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, fb_width, fb_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                std::vector<unsigned char> flipped(pixels.size());
                const std::size_t row = static_cast<std::size_t>(fb_width) * 4;
                for (int y = 0; y < fb_height; ++y)
                    std::copy_n(pixels.data() + (fb_height - 1 - y) * row, row, flipped.data() + y * row);
                if (auto written = write_png(*shot_path, fb_width, fb_height, flipped.data()); !written) outcome = written;
            }
            glfwSwapBuffers(window);
            switch (ui.cursor()) {
                case toolkit::Cursor::resize_horizontal: glfwSetCursor(window, resize); break;
                case toolkit::Cursor::text: glfwSetCursor(window, text); break;
                default: glfwSetCursor(window, nullptr); break;
            }
            const bool timed_out = options.max_seconds > 0.0 &&
                                   std::chrono::duration<double>(now - started).count() >= options.max_seconds;
            const bool done = options.keep_open && !options.keep_open();
            if (last_frame || timed_out || done) glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
        glfwDestroyCursor(resize);
        glfwDestroyCursor(text);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return outcome;
}

}  // namespace zandrel_vocrest_ui::window
