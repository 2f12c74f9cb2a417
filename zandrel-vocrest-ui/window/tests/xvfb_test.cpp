// Real windows on a virtual X server: each test starts its own Xvfb (software OpenGL through
// Mesa's llvmpipe), runs the gallery or the editor in a GLFW window and checks screenshots by
// pixel probes at known places, or drives the editor with real X input from xdotool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "png_image.h"

#include "zandrel_vocrest_testing/env_guard.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/x_server.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/gallery.h"
#include "zandrel_vocrest_ui/headless.h"
#include "zandrel_vocrest_ui/sound_pane.h"
#include "zandrel_vocrest_ui/tempo_pane.h"
#include "lanes_view.h"
#include "project_view.h"
#include "ruler_view.h"

namespace zandrel_vocrest_ui::window {
namespace {

namespace fs = std::filesystem;
using toolkit::Colour;

using zandrel_vocrest_testing::XServer;

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start (install it with scripts/install-deps)";
        ::setenv("DISPLAY", server_.display().c_str(), 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);   // the GL driver's own allocations
        fs::create_directories(ZANDREL_VOCREST_UI_ARTIFACTS);
    }
    XServer server_;
};

// The helper hands out a display only once a client has got through to it: a stand-in server
// that reports a display number and serves nothing gives none, the real one a display that
// answers at once.
TEST(XServerTest, HandsOutADisplayOnlyOnceAClientGetsThrough) {
    {
        const zandrel_vocrest_testing::TempFolder bin("zv-stand-in-xvfb");
        std::ofstream(bin.path / "Xvfb") << "#!/bin/sh\n"
                                            "while [ $# -gt 0 ]; do [ \"$1\" = -displayfd ] && fd=$2; shift; done\n"
                                            "eval \"echo 64999 >&$fd\"\n";
        fs::permissions(bin.path / "Xvfb", fs::perms::owner_all);
        const zandrel_vocrest_testing::EnvGuard path("PATH", bin.path.string() + ":" + std::getenv("PATH"));
        const XServer stand_in;
        EXPECT_EQ(stand_in.display(), "");
    }
    const XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (install it with scripts/install-deps)";
    const std::string query = "DISPLAY=" + server.display() + " xdotool getdisplaygeometry > /dev/null";
    EXPECT_EQ(std::system(query.c_str()), 0);
}

// Where the servers' lock files have gone, Xvfb may take a number another server answers on:
// that display is not handed out, and the helper starts again on a number of its own choice.
TEST(XServerTest, ANumberAnotherServerAnswersOnIsNotHandedOut) {
    // The other server: it answers every connection setup of a free display number (from a
    // range Xvfb's own picks never reach) with "success".
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string number;
    for (unsigned n = 50000 + std::random_device()() % 10000, tries = 0; number.empty() && tries < 100; ++n, ++tries) {
        const std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(n);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0)
            number = std::to_string(n);
    }
    ASSERT_FALSE(number.empty());
    ASSERT_EQ(::listen(listener, 8), 0);
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int client = ::accept(listener, nullptr, nullptr);
            char setup[12];
            if (client >= 0 && ::read(client, setup, sizeof setup) > 0) (void)::write(client, "\1", 1);
            if (client >= 0) ::close(client);
        }
    });
    // A stand-in that, left to pick, names that number and stays; given a number, is Xvfb.
    const zandrel_vocrest_testing::TempFolder bin("zv-stand-in-xvfb");
    std::ofstream(bin.path / "Xvfb") << "#!/bin/sh\n"
                                        "case \"$1\" in :*) PATH=${PATH#*:} exec Xvfb \"$@\";; esac\n"
                                        "while [ $# -gt 0 ]; do [ \"$1\" = -displayfd ] && fd=$2; shift; done\n"
                                        "eval \"echo " << number << " >&$fd\"\n"
                                        "exec sleep 600\n";
    fs::permissions(bin.path / "Xvfb", fs::perms::owner_all);
    {
        const zandrel_vocrest_testing::EnvGuard path("PATH", bin.path.string() + ":" + std::getenv("PATH"));
        const XServer server;
        EXPECT_NE(server.display(), ":" + number);
        EXPECT_FALSE(server.display().empty());
        const std::string query = "DISPLAY=" + server.display() + " xdotool getdisplaygeometry > /dev/null";
        EXPECT_EQ(std::system(query.c_str()), 0);
    }
    done = true;
    other.join();
    ::close(listener);
}

int distance(Colour a, Colour b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// How much bluer than red the bluest of the 3 x 3 pixels around a point is: a one-point
// accent line is blended by anti-aliasing, but stays far bluer than the greys around it.
int blueness(const Image& image, toolkit::Vec2 point) {
    int best = -255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const Colour c = image.at(static_cast<int>(point.x) + dx, static_cast<int>(point.y) + dy);
            best = std::max(best, c.b - c.r);
        }
    return best;
}

TEST_F(XvfbTest, TheGalleryShowsThePanelsAndTheFocusRingOfEachLook) {
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        const fs::path shot = fs::path(ZANDREL_VOCREST_UI_ARTIFACTS) / (light ? "gallery-light.png" : "gallery-dark.png");
        fs::remove(shot);
        const std::string command = std::string(ZANDREL_VOCREST_UI_GALLERY) + " --frames 4 --look " +
                                    (light ? "light" : "dark") + " --screenshot '" + shot.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Image image = load_png(shot);
        ASSERT_EQ(image.width, 1280);
        ASSERT_EQ(image.height, 800);

        // Where the gallery puts things, from the same drawing without a window.
        toolkit::Headless headless;
        Gallery gallery;
        gallery.light = light;
        headless.set_draw([&](toolkit::Area& root) { draw_gallery(root, gallery); });
        headless.frame(3);
        const style::Palette palette = style::Palette::for_theme(light);
        constexpr int tolerance = 6;   // summed over r, g, b
        EXPECT_LE(distance(image.at(10, 10), palette.panel), tolerance);
        EXPECT_LE(distance(image.at(1200, 700), palette.panel), tolerance);
        EXPECT_LE(distance(image.at(static_cast<int>(gallery.card.centre().x), static_cast<int>(gallery.card.min.y) + 8),
                           palette.window),
                  tolerance);
        const toolkit::Vec2 ring{gallery.dial_centre.x + gallery.focus_ring_radius, gallery.dial_centre.y};
        // The focus ring in `accent_soft` (b - r of 128 dark, 144 light); the knob's greys stay
        // below 30.
        EXPECT_GE(blueness(image, ring), 60) << "no focus ring at " << ring.x << ", " << ring.y;
        EXPECT_LE(blueness(image, {ring.x - 6, ring.y}), 30);
    }
}

TEST_F(XvfbTest, TheRulersStandBesideTheCanvasOnItsPitchAxis) {
    const fs::path shot = fs::path(ZANDREL_VOCREST_UI_ARTIFACTS) / "rulers.png";
    fs::remove(shot);
    const std::string command =
        std::string(ZANDREL_VOCREST_UI_GALLERY) + " --rulers --frames 4 --screenshot '" + shot.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Image image = load_png(shot);
    ASSERT_EQ(image.width, 1280);

    // Where the strips are, from the same editor without a window.
    EditorHarness harness({1280, 800});
    show_rulers(harness.session());
    harness.frame(2);
    const toolkit::AccessNode* reference = harness.find("Ref");
    const toolkit::AccessNode* scale = harness.find("Scale");
    const toolkit::AccessNode* tuning = harness.find("Tuning");
    const toolkit::AccessNode* canvas = harness.find("note-canvas");
    ASSERT_TRUE(reference && scale && tuning && canvas) << harness.headless().names();
    EXPECT_LT(reference->rect.max.x, scale->rect.min.x);
    EXPECT_FLOAT_EQ(scale->rect.max.x, tuning->rect.min.x);
    EXPECT_FLOAT_EQ(tuning->rect.max.x, canvas->rect.min.x);

    const auto theme = harness.app().inspect().editor_theme;
    const toolkit::Rect t = tuning->rect;
    // Between two degree lines the strip shows its background; on a degree's line (E4, 400
    // cents up the octave) a light line.
    const auto y_of = [&](double pitch) { return t.max.y - (pitch - 6000.0) / 1200.0 * t.height(); };
    const int x = static_cast<int>(t.max.x) - 6;
    EXPECT_LE(distance(image.at(x, static_cast<int>(y_of(450.0 + 6000.0))), theme.background), 6);
    const int line_y = static_cast<int>(std::lround(y_of(6400.0)));
    int brightest = 0;   // anti-aliasing spreads the 1-point line over two rows
    for (int dy = -1; dy <= 1; ++dy) brightest = std::max(brightest, distance(image.at(x, line_y + dy), theme.background));
    EXPECT_GE(brightest, 150) << "no degree line at y " << line_y;
    // The reference strip: its background below its title, beside the short semitone lines.
    const toolkit::Rect r = reference->rect;
    EXPECT_LE(distance(image.at(static_cast<int>(r.max.x) - 4, static_cast<int>(y_of(6450.0))), theme.background), 6);
}

// The smallest summed distance to `colour` among the pixels of a column from y0 to y1.
int nearest_in_column(const Image& image, int x, int y0, int y1, Colour colour) {
    int best = 3 * 255;
    for (int y = std::max(y0, 0); y <= std::min(y1, image.height - 1); ++y) best = std::min(best, distance(image.at(x, y), colour));
    return best;
}

TEST_F(XvfbTest, TheCanvasDrawsTheProjectWithItsSelectedBlobAndThePlayhead) {
    const fs::path shot = fs::path(ZANDREL_VOCREST_UI_ARTIFACTS) / "canvas.png";
    fs::remove(shot);
    const std::string command =
        std::string(ZANDREL_VOCREST_UI_GALLERY) + " --project --frames 4 --screenshot '" + shot.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Image image = load_png(shot);
    ASSERT_EQ(image.width, 1280);

    // Where the notes, the canvas and the navigator are, from the same editor without a window.
    EditorHarness harness({1280, 800});
    show_project(harness.session(), harness.host());
    harness.frame(2);
    const toolkit::AccessNode* canvas = harness.find("note-canvas");
    const toolkit::AccessNode* selected = harness.find("note " + std::to_string(project_selected_note));
    const toolkit::AccessNode* other = harness.find("note 1");
    ASSERT_TRUE(canvas && selected && other) << harness.headless().names();
    ASSERT_NE(harness.find("Navigator"), nullptr);
    EXPECT_EQ(selected->selected, true);
    EXPECT_EQ(other->selected, false);
    const auto theme = harness.app().inspect().editor_theme;

    // The selected blob: filled at its centre in its track's colour, and ringed in
    // the selection colour; the unselected one has no such ring.
    // Probed a quarter in, clear of the playhead that crosses it.
    const toolkit::Rect b = selected->rect;
    const auto cx = static_cast<int>(b.min.x + 0.25f * b.width());
    EXPECT_GE(distance(image.at(cx, static_cast<int>(b.centre().y)), theme.background), 40);
    EXPECT_GE(blueness(image, {static_cast<float>(cx), b.centre().y}), 40);   // the first track's blue, shaded
    EXPECT_LE(nearest_in_column(image, cx, static_cast<int>(b.min.y) - 4, static_cast<int>(b.max.y) + 4, theme.yellow), 60)
        << "no selection outline above or below " << cx << ", " << b.centre().y;
    const toolkit::Rect o = other->rect;
    EXPECT_GT(nearest_in_column(image, static_cast<int>(o.centre().x), static_cast<int>(o.min.y) - 4,
                                static_cast<int>(o.max.y) + 4, theme.yellow),
              60);

    // The playhead: a red line across the canvas at 5 of its 10 seconds, between the blobs.
    const toolkit::Rect c = canvas->rect;
    const float x = c.min.x + static_cast<float>(project_playhead) / 480000.0f * c.width();
    int reddest = 3 * 255;
    for (int dx = -1; dx <= 1; ++dx)
        reddest = std::min(reddest, distance(image.at(static_cast<int>(x) + dx, static_cast<int>(c.min.y + 0.2f * c.height())),
                                             theme.red));
    EXPECT_LE(reddest, 90) << "no playhead at x " << x;
    EXPECT_GT(distance(image.at(static_cast<int>(x) + 12, static_cast<int>(c.min.y + 0.2f * c.height())), theme.red), 90);
}

TEST(XvfbLanesTest, TheLanesShowTheirSpansTempoCurveAndBars) {
    // A window tall enough for the tempo lane and the sound pane whole beside the note area's third.
    XServer server("1280x1400x24");
    ASSERT_TRUE(server.use()) << "Xvfb did not start (install it with scripts/install-deps)";
    fs::create_directories(ZANDREL_VOCREST_UI_ARTIFACTS);
    const fs::path shot = fs::path(ZANDREL_VOCREST_UI_ARTIFACTS) / "lanes.png";
    fs::remove(shot);
    const std::string command =
        std::string(ZANDREL_VOCREST_UI_GALLERY) + " --lanes --height 1400 --frames 4 --screenshot '" + shot.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Image image = load_png(shot);
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 1400);

    // Where the lanes are, from the same editor without a window.
    EditorHarness harness({1280, 1400});
    show_lanes(harness.session(), harness.app());
    harness.frame(3);
    const auto& rects = harness.app().state<harmony_strips::Strips>().strip_rects;
    ASSERT_EQ(rects.size(), 2u);
    const toolkit::AccessNode* canvas = harness.find("note-canvas");
    const toolkit::AccessNode* bars = harness.find("harmonics bars");
    ASSERT_TRUE(canvas && bars) << harness.headless().names();
    // A selected span is its track's colour lightened halfway to white, opaque; probed near
    // its right end, below the label's line.
    const float beat_width = canvas->rect.width() / 20.0f;
    const auto span_probe = [&](const toolkit::Rect& strip, double end_beat) {
        return image.at(static_cast<int>(canvas->rect.min.x + static_cast<float>(end_beat) * beat_width) - 6,
                        static_cast<int>(strip.max.y) - 4);
    };
    EXPECT_LE(distance(span_probe(rects[0].second, 8.0), Colour{242, 200, 155, 255}), 12) << "selected key";
    EXPECT_LE(distance(span_probe(rects[1].second, 8.0), Colour{164, 199, 240, 255}), 12) << "selected chord";
    // The unselected chord span keeps its dim fill: far from the selected colour.
    EXPECT_GE(distance(span_probe(rects[1].second, 4.0), Colour{164, 199, 240, 255}), 150);
    // The tempo curve: a light line at 120 BPM in the middle of the fitted range, the lane's
    // background well above it.
    const auto& pane = harness.app().state<TempoPane>();
    const toolkit::Rect curve = pane.curve_rect;
    const int x = static_cast<int>(curve.min.x + beat_width * 2.5f);
    const int y = static_cast<int>(std::lround(curve.max.y - (120.0 - pane.bpm_view->bottom) / pane.bpm_view->span * curve.height()));
    int brightest = 0;
    for (int dy = -1; dy <= 1; ++dy) brightest = std::max(brightest, distance(image.at(x, y + dy), harness.app().inspect().editor_theme.background));
    EXPECT_GE(brightest, 300) << "no tempo curve at y " << y;
    EXPECT_LE(distance(image.at(x, static_cast<int>(curve.min.y) + 6), harness.app().inspect().editor_theme.background), 12);
    // The sound pane: bar 3 stands 9 dB high in its blue, bar 30 has none.
    const sound_pane::Geom g = sound_pane::Geom::of(bars->rect, 64, sound_pane::BarsConfig{});
    const auto bar_probe = [&](std::size_t i) {
        return image.at(static_cast<int>(g.left + (static_cast<float>(i) + 0.5f) * g.bar_width),
                        static_cast<int>(g.zero_y - 4.5f * g.px_per_db));
    };
    EXPECT_LE(distance(bar_probe(3), Colour{110, 170, 230, 255}), 12);
    EXPECT_GE(distance(bar_probe(30), Colour{110, 170, 230, 255}), 100);
}

TEST(XvfbSmokeTest, ARealClickOnUndoQueuesItInTheEditor) {
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (install it with scripts/install-deps)";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);

    // Where the Undo key is in a 1280 x 800 editor.
    EditorHarness harness({1280, 800});
    harness.frame(2);
    const toolkit::AccessNode* undo = harness.find("Undo");
    ASSERT_NE(undo, nullptr);
    const toolkit::Vec2 at = undo->rect.centre();

    const std::string command = std::string(ZANDREL_VOCREST_UI_GALLERY) + " --editor --trace --until-command --seconds 60";
    FILE* editor = popen(command.c_str(), "r");
    ASSERT_NE(editor, nullptr);
    // Bounded waits, so that a window that never shows fails the test instead of hanging it.
    const std::string click = "timeout 30 xdotool search --sync --onlyvisible --name '^Zandrel - Vocrest$' mousemove --window %1 " +
                              std::to_string(static_cast<int>(at.x)) + " " + std::to_string(static_cast<int>(at.y)) +
                              " sleep 0.5 click 1 > /dev/null 2>&1";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int clicked = std::system(click.c_str());
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, editor) != nullptr) output += buffer;
    const int status = pclose(editor);
    EXPECT_EQ(clicked, 0);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("command edit.undo\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace zandrel_vocrest_ui::window
