// A whole editing session in a real window with real X input: a project opened through the
// File menu and its path window, a note dragged on the canvas, the drag undone from the Edit
// menu, each step checked on the screenshot of the frame after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>


#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_testing/example_take.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/x_server.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "png_image.h"
#include "window_steps.h"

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
    const Vec2 file = h.find("File")->rect.centre();
    h.click("File");
    h.frame();
    ASSERT_NE(h.find("Open..."), nullptr) << h.headless().names();
    const Vec2 open = h.find("Open...")->rect.centre();
    h.click("Open...");
    h.frame(2);
    ASSERT_NE(h.find("Path"), nullptr) << h.headless().names();
    const Vec2 field = h.find("Path")->rect.centre();
    const Vec2 ok = h.find("OK")->rect.centre();
    h.headless().click_at(field);
    h.headless().text(project);
    h.frame();
    h.click("OK");
    h.frame(3);
    ASSERT_FALSE(h.session().document.sources.empty()) << h.app().status;
    const toolkit::AccessNode* note = first_note(h);
    ASSERT_NE(note, nullptr) << h.headless().names();
    const Vec2 from = note->rect.centre();
    const Vec2 to{from.x, from.y - 60.0f};
    const Colour background = h.app().editor_theme.background;
    h.headless().drag(from, to, 6);
    h.frame(2);
    ASSERT_FALSE(h.session().undo_stack.empty()) << "the drag changed nothing";
    const Vec2 edit = h.find("Edit")->rect.centre();
    h.click("Edit");
    h.frame();
    // The Edit menu's Undo, not the top bar's key of the same name.
    const toolkit::AccessNode* undo_item = nullptr;
    for (const toolkit::AccessNode& node : h.headless().ui().accessibility().last())
        if (node.name == "Undo" && node.rect.min.x < edit.x + 100.0f) undo_item = &node;
    ASSERT_NE(undo_item, nullptr);
    const Vec2 undo = undo_item->rect.centre();

    const fs::path shots = folder.path / "shots";
    fs::create_directories(shots);
    const std::string command = std::string(ZANDREL_VOCREST_UI_GALLERY) + " --editor --trace --shots '" + shots.string() +
                                "' --until edit.undo --seconds 90";
    FILE* editor = popen(command.c_str(), "r");
    ASSERT_NE(editor, nullptr);
    // Each step waits for the editor to show that the one before it took effect (its command in the
    // trace, then the frame after it on disk), so a slow machine only makes the run longer.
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
    auto wait_for_shot = [&](int number) {
        const fs::path shot = shots / ("shot-" + std::to_string(number) + ".png");
        for (int tries = 0; tries < 600 && !fs::exists(shot); ++tries) std::system("sleep 0.1");
        std::system("sleep 0.5");   // the image is written whole before the next frame
        return fs::exists(shot);
    };
    const std::string window = "timeout 60 xdotool search --sync --onlyvisible --name '^Zandrel - Vocrest$' ";
    // `type` takes the rest of its command line as text: it runs on its own.
    const std::string open_input =
        window + "sleep 1 mousemove --window %1 " + at(file) + " sleep 0.3 click 1 sleep 0.5"
        " mousemove --window %1 " + at(open) + " sleep 0.3 click 1 sleep 0.5"
        " mousemove --window %1 " + at(field) + " sleep 0.3 click 1 sleep 0.3 > /dev/null 2>&1 && "
        "timeout 60 xdotool type --delay 5 '" + project + "' && sleep 0.3 && " +
        window + "mousemove --window %1 " + at(ok) + " sleep 0.3 click 1 > /dev/null 2>&1";
    std::string drag_input = window + "mousemove --window %1 " + at(from) + " sleep 0.3 mousedown 1 sleep 0.2";
    for (int step = 1; step <= 6; ++step)
        drag_input += " mousemove --window %1 " + at({from.x, from.y + (to.y - from.y) * static_cast<float>(step) / 6.0f}) + " sleep 0.1";
    drag_input += " sleep 0.3 mouseup 1 > /dev/null 2>&1";
    const std::string undo_input = window + "mousemove --window %1 " + at(edit) + " sleep 0.3 click 1 sleep 0.5"
                                   " mousemove --window %1 " + at(undo) + " sleep 0.3 click 1 > /dev/null 2>&1";
    const bool opened_now = std::system(open_input.c_str()) == 0 && wait_for_command("file.open") && wait_for_shot(1);
    EXPECT_TRUE(opened_now) << output;
    int shots_before_drag = 1;
    while (fs::exists(shots / ("shot-" + std::to_string(shots_before_drag + 1) + ".png"))) ++shots_before_drag;
    const bool dragged_now = opened_now && std::system(drag_input.c_str()) == 0 && wait_for_command("note.");
    EXPECT_TRUE(dragged_now) << output;
    const bool shown_now = dragged_now && wait_for_shot(shots_before_drag + 1);
    if (shown_now) {
        EXPECT_EQ(std::system(undo_input.c_str()), 0);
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
