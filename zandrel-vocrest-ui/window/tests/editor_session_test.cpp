// A whole editing session in a real window with real X input: a project opened through the
// File menu and its path window, a note dragged on the canvas, the drag undone from the Edit
// menu, each step checked on the screenshot of the frame after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>


#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_testing/example_take.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/x_server.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "png_image.h"
#include "window_steps.h"
#include "x_screen.h"

namespace zandrel_vocrest_ui::window {
namespace {

namespace fs = std::filesystem;
using toolkit::Colour;
using toolkit::Vec2;
using zandrel_vocrest_json::Value;

// How far the colours of a small square around `p` stray from `background` at most.
int contrast(const Image& shot, Vec2 p, Colour background) {
    int most = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const Colour c = shot.at({p.x + static_cast<float>(dx), p.y + static_cast<float>(dy)});
            most = std::max(most, std::abs(c.r - background.r) + std::abs(c.g - background.g) + std::abs(c.b - background.b));
        }
    return most;
}

TEST(XvfbSessionTest, OpenFromTheFileMenuDragANoteAndUndoFromTheEditMenu) {
    zandrel_vocrest_testing::XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (install it with scripts/install-deps)";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);

    // A project of a sung take, detected here.
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-session");
    const std::string wav = (folder.path / "take.wav").string();
    const std::string project = (folder.path / "take.zandrel-vocrest").string();
    namespace take = zandrel_vocrest_testing::example_take;
    ASSERT_TRUE(take::write_wav(wav, take::sing(4.0).samples, 48000));
    {
        Session session = Session::make(48000);
        namespace registry = zandrel_vocrest_commands::registry;
        ASSERT_TRUE(registry::execute(session, "source.import", Value::object({{"path", wav}})));
        ASSERT_TRUE(registry::execute(session, "file.save", Value::object({{"path", project}})));
    }

    // The same steps without a window tell where everything is.
    EditorHarness h({1280, 800});
    h.frame(2);
    const toolkit::Rect file = h.find("File")->rect;
    h.click("File");
    h.frame();
    ASSERT_NE(h.find("Open..."), nullptr) << h.headless().names();
    const toolkit::Rect open = h.find("Open...")->rect;
    h.click("Open...");
    h.frame(2);
    ASSERT_NE(h.find("Path"), nullptr) << h.headless().names();
    const toolkit::Rect field = h.find("Path")->rect;
    const toolkit::Rect ok = h.find("OK")->rect;
    h.headless().click_at(field.centre());
    h.headless().text(project);
    h.frame();
    h.click("OK");
    h.frame(3);
    ASSERT_FALSE(h.session().document.sources.empty()) << h.app().status_text();
    const toolkit::AccessNode* note = first_note(h);
    ASSERT_NE(note, nullptr) << h.headless().names();
    const Vec2 from = note->rect.centre();
    const Vec2 to{from.x, from.y - 60.0f};
    const Colour background = h.app().inspect().editor_theme.background;
    h.headless().drag(from, to, 6);
    h.frame(2);
    ASSERT_FALSE(h.session().undo_stack.empty()) << "the drag changed nothing";
    const toolkit::Rect edit = h.find("Edit")->rect;
    h.click("Edit");
    h.frame();
    // The Edit menu's Undo, not the top bar's key of the same name.
    const toolkit::AccessNode* undo_item = nullptr;
    for (const toolkit::AccessNode& node : h.headless().ui().accessibility().last())
        if (node.name == "Undo" && node.rect.min.x < edit.centre().x + 100.0f) undo_item = &node;
    ASSERT_NE(undo_item, nullptr);
    const toolkit::Rect undo = undo_item->rect;

    const fs::path shots = folder.path / "shots";
    fs::create_directories(shots);
    const std::string command = std::string(ZANDREL_VOCREST_UI_GALLERY) + " --editor --trace --shots '" + shots.string() +
                                "' --until edit.undo --seconds 400";
    FILE* editor = popen(command.c_str(), "r");
    ASSERT_NE(editor, nullptr);
    // Each step waits for the editor to show that the one before it took effect (a frame drawn
    // in the window, its command in the trace, then the frame after it on disk), so a slow
    // machine only makes the run longer.
    std::string output;
    auto wait_for_command = [&](const std::string& prefix) {
        char buffer[256];
        std::string line;
        while (std::fgets(buffer, sizeof buffer, editor) != nullptr) {
            output += buffer;
            line += buffer;
            if (line.ends_with("\n")) {
                if (line.starts_with("command " + prefix)) return true;
                line.clear();
            }
        }
        return false;
    };
    // A shot is there once its file ends in the PNG end chunk: written whole.
    auto wait_for_shot = [&](int number) {
        const fs::path shot = shots / ("shot-" + std::to_string(number) + ".png");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(shot, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (bytes.size() >= 12 && bytes.compare(bytes.size() - 8, 4, "IEND") == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    const std::string window = "timeout 240 xdotool search --sync --onlyvisible --name '^Zandrel - Vocrest$' ";
    // A click on what a frame has just drawn waits for that frame to be on the screen: a menu or
    // a window takes the pointer only from the frame after the one that first drew it.
    XScreen screen(server.display(), "Zandrel - Vocrest");
    auto click = [&](const toolkit::Rect& on) {
        const std::string input = window + "mousemove --window %1 " + at(on.centre()) + " sleep 0.3 click 1 > /dev/null 2>&1";
        return std::system(input.c_str()) == 0;
    };
    auto click_then_drawn = [&](const toolkit::Rect& on, const toolkit::Rect& shown) {
        const auto before = screen.patch(shown);
        return before && click(on) && screen.wait_changed(shown, *before);
    };
    // `type` takes the rest of its command line as text: it runs on its own.
    auto open_input = [&] {
        return click_then_drawn(file, open) && click_then_drawn(open, field) && click(field) &&
               std::system(("timeout 240 xdotool type --delay 5 '" + project + "'").c_str()) == 0 && click(ok);
    };
    std::string drag_input = window + "mousemove --window %1 " + at(from) + " sleep 0.3 mousedown 1 sleep 0.2";
    for (int step = 1; step <= 6; ++step)
        drag_input += " mousemove --window %1 " + at({from.x, from.y + (to.y - from.y) * static_cast<float>(step) / 6.0f}) + " sleep 0.1";
    drag_input += " sleep 0.3 mouseup 1 > /dev/null 2>&1";
    // Input goes to a window that is mapped and has drawn its menu bar.
    ASSERT_TRUE(screen.wait_drawn(file)) << "the editor's window drew no menu bar: " << screen.seen();
    const bool opened_now = open_input() && wait_for_command("file.open") && wait_for_shot(1);
    EXPECT_TRUE(opened_now) << screen.seen() << "\n" << output;
    int shots_before_drag = 1;
    while (fs::exists(shots / ("shot-" + std::to_string(shots_before_drag + 1) + ".png"))) ++shots_before_drag;
    const bool dragged_now = opened_now && std::system(drag_input.c_str()) == 0 && wait_for_command("note.");
    EXPECT_TRUE(dragged_now) << output;
    const bool shown_now = dragged_now && wait_for_shot(shots_before_drag + 1);
    if (shown_now) {
        EXPECT_TRUE(click_then_drawn(edit, undo) && click(undo));
    }
    wait_for_command("edit.undo");
    char rest[256];
    while (std::fgets(rest, sizeof rest, editor) != nullptr) output += rest;
    const int status = pclose(editor);
    ASSERT_EQ(status, 0) << output;
    const auto open_at = output.find("command file.open\n");
    const auto undo_at = output.find("command edit.undo\n");
    ASSERT_NE(open_at, std::string::npos) << output;
    ASSERT_NE(undo_at, std::string::npos) << output;
    EXPECT_LT(open_at, undo_at);

    // Shots: the first after the open, the last after the undo, the one before it after the drag.
    int count = 0;
    while (fs::exists(shots / ("shot-" + std::to_string(count + 1) + ".png"))) ++count;
    ASSERT_GE(count, 3) << output;
    const Image opened = load_png(shots / "shot-1.png");
    const Image dragged = load_png(shots / ("shot-" + std::to_string(count - 1) + ".png"));
    const Image undone = load_png(shots / ("shot-" + std::to_string(count) + ".png"));
    ASSERT_EQ(opened.width, 1280);
    EXPECT_GE(contrast(opened, from, background), 60) << "no note where it was opened";
    EXPECT_LE(contrast(dragged, from, background), 30) << "the note did not leave its place";
    EXPECT_GE(contrast(dragged, to, background), 60) << "the note is not where it was dragged";
    EXPECT_GE(contrast(undone, from, background), 60) << "the undo did not bring the note back";
    EXPECT_LE(contrast(undone, to, background), 30);
}

}  // namespace
}  // namespace zandrel_vocrest_ui::window
