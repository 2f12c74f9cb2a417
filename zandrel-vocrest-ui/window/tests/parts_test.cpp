// A real window on a virtual X server whose frames change only a few parts (a playhead and a
// clock moving over a still picture): those frames reach the screen as their parts, and what
// the screen shows then equals the same picture drawn whole.
#include <gtest/gtest.h>

#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "png_image.h"

#include "zandrel_vocrest_testing/gl_driver_leaks.h"
#include "zandrel_vocrest_testing/x_server.h"
#include "zandrel_vocrest_ui/painter.h"
#include "zandrel_vocrest_ui/window.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_ui::window {
namespace {

namespace fs = std::filesystem;
using toolkit::Colour;
using toolkit::Rect;
using toolkit::Vec2;

constexpr int width = 640;
constexpr int height = 360;
const char* const title = "Parts on screen";

// A still panel with rounded cards and text, a playhead at `step` and a clock showing it.
void draw_scene(toolkit::Area& root, int step) {
    const toolkit::Painter p = root.painter();
    p.fill_rect(Rect{{0, 0}, {width, height}}, 0.0f, Colour{28, 30, 36, 255});
    for (int i = 0; i < 6; ++i) {
        const float x = 20.0f + 100.0f * static_cast<float>(i);
        p.fill_rect(Rect{{x, 60}, {x + 80, 300}}, 10.0f, Colour{static_cast<unsigned char>(60 + 25 * i), 90, 150, 220});
        p.text({x + 6, 70}, toolkit::Anchor::left_top, {toolkit::Family::proportional, 13.0f}, Colour{230, 230, 230, 255},
               "note " + std::to_string(i));
    }
    const float x = 33.0f + 11.0f * static_cast<float>(step);
    p.line({x, 40}, {x, 320}, 1.5f, Colour{240, 80, 60, 255});
    p.text({520, 20}, toolkit::Anchor::left_top, {toolkit::Family::monospace, 13.0f}, Colour{210, 210, 210, 255},
           "00:0" + std::to_string(step % 10) + ".250");
}

// What the X server shows in the window titled `title`, as RGBA rows (alpha 255); empty when
// there is no such window.
Image window_on_screen(Display* display) {
    Image image;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return image;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (std::string(name) == title) found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    if (found == 0) return image;
    XImage* shot = XGetImage(display, found, 0, 0, width, height, AllPlanes, ZPixmap);
    if (shot == nullptr) return image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            unsigned char* out = image.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            out[0] = static_cast<unsigned char>((pixel & shot->red_mask) >> 16);
            out[1] = static_cast<unsigned char>((pixel & shot->green_mask) >> 8);
            out[2] = static_cast<unsigned char>(pixel & shot->blue_mask);
            out[3] = 255;
        }
    XDestroyImage(shot);
    return image;
}

TEST(XvfbPartsTest, APlayheadMovingWithoutInputReachesTheScreenAsItsPartsAndTheScreenEqualsAWholeFrame) {
    zandrel_vocrest_testing::XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (install it with scripts/install-deps)";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // Held open to the end: the server starts afresh whenever its last client leaves, and
    // refuses connections meanwhile.
    const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(server.display().c_str()), XCloseDisplay);
    Display* display = connection.get();
    ASSERT_NE(display, nullptr);

    // The playhead moves in frames 1 to 12; the pointer enters the window after frame 5; the
    // last frames change nothing, and the last one reads the screen.
    constexpr int frames = 18;
    constexpr int last_step = 12;
    struct Shown {
        bool whole;
        long long pixels;
    };
    std::vector<Shown> shown;
    int frame = 0;
    Image screen;
    WindowOptions options;
    options.title = title;
    options.width = width;
    options.height = height;
    options.frames = frames;
    options.shown = [&](const toolkit::FramePresentation& p) { shown.push_back({p.whole, p.pixels()}); };
    options.keep_open = [&] {
        if (frame == 5) {
            XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 300, 200);
            XSync(display, False);   // moved before the next frame looks for events
        }
        if (frame == frames - 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));   // the window's last requests land
            screen = window_on_screen(display);
        }
        ++frame;
        return true;
    };
    const auto ran = run(options, [&](toolkit::Area& root) { draw_scene(root, std::min(frame, last_step)); });
    ASSERT_TRUE(ran) << ran.error().text();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(frames));
    ASSERT_EQ(screen.width, width) << "the window was not found on the screen";

    // The first frame is whole; a moving frame without input shows a few small parts.
    EXPECT_TRUE(shown[0].whole);
    int in_parts = 0;
    for (int f = 1; f <= last_step; ++f)
        if (!shown[static_cast<std::size_t>(f)].whole) {
            ++in_parts;
            EXPECT_GT(shown[static_cast<std::size_t>(f)].pixels, 0) << "frame " << f;
            EXPECT_LT(shown[static_cast<std::size_t>(f)].pixels, width * height / 20) << "frame " << f;
        }
    EXPECT_GE(in_parts, 8);
    // The pointer's arrival is input: one of the frames after it is shown whole.
    bool whole_after_input = false;
    for (int f = 6; f <= 9; ++f) whole_after_input = whole_after_input || shown[static_cast<std::size_t>(f)].whole;
    EXPECT_TRUE(whole_after_input);
    // Frames that change nothing show nothing.
    for (int f = last_step + 2; f < frames; ++f) {
        EXPECT_FALSE(shown[static_cast<std::size_t>(f)].whole) << "frame " << f;
        EXPECT_EQ(shown[static_cast<std::size_t>(f)].pixels, 0) << "frame " << f;
    }

    // The same picture drawn whole, in a window of its own.
    const zandrel_vocrest_testing::TempFolder scratch("parts-whole");
    const fs::path whole_shot = scratch.path / "whole.png";
    WindowOptions once = options;
    once.shown = nullptr;
    once.keep_open = nullptr;
    once.frames = 1;
    once.screenshot = whole_shot;
    const auto drawn = run(once, [&](toolkit::Area& root) { draw_scene(root, last_step); });
    ASSERT_TRUE(drawn) << drawn.error().text();
    const Image whole = load_png(whole_shot);
    fs::remove(whole_shot);
    ASSERT_EQ(whole.width, width);
    ASSERT_EQ(whole.height, height);
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Colour a = screen.at(x, y), b = whole.at(x, y);
            if (a.r != b.r || a.g != b.g || a.b != b.b) ++differing;
        }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace zandrel_vocrest_ui::window
