// The editor's wheel and keys with real X input (xdotool) in a real window: one wheel notch
// scrolls by a step a user sees, Ctrl+wheel zooms while Ctrl is held (X reports a modifier key's
// own press with the state before it) and scrolls again once Ctrl is released, and a clicked
// key is not pressed again by Space.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_testing/x_server.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "project_view.h"

namespace zandrel_vocrest_ui::window {
namespace {

using toolkit::Vec2;

std::string at(Vec2 p) { return std::to_string(static_cast<int>(p.x)) + " " + std::to_string(static_cast<int>(p.y)); }

// The gallery's editor on the synthetic project, its queued commands read line by line.
class TracedEditor {
public:
    TracedEditor() {
        const std::string command = std::string(ZANDREL_VOCREST_UI_GALLERY) +
                                    " --project --trace-args --until view.set_tool --seconds 90";
        pipe_ = popen(command.c_str(), "r");
    }
    ~TracedEditor() {
        if (pipe_ != nullptr) close();
    }
    bool started() const { return pipe_ != nullptr; }
    /// Runs xdotool on the editor's window: `steps` follow "--window %1" targets.
    static bool input(const std::string& steps) {
        const std::string line = "timeout 60 xdotool search --sync --onlyvisible --name '^Zandrel - Vocrest$' " + steps +
                                 " > /dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }
    /// The next traced command, none once the editor has closed.
    std::optional<std::pair<std::string, zandrel_vocrest_json::Value>> next() {
        char buffer[1024];
        std::string line;
        while (std::fgets(buffer, sizeof buffer, pipe_) != nullptr) {
            output_ += buffer;
            line += buffer;
            if (!line.ends_with("\n")) continue;
            if (line.starts_with("command ")) {
                const std::string rest = line.substr(8, line.size() - 9);
                const auto space = rest.find(' ');
                auto args = zandrel_vocrest_json::parse(space == std::string::npos ? "{}" : rest.substr(space + 1));
                return std::pair{rest.substr(0, space), args ? *args : zandrel_vocrest_json::Value()};
            }
            line.clear();
        }
        return std::nullopt;
    }
    /// The next traced command named `name`, with the names of those before it.
    std::optional<zandrel_vocrest_json::Value> until(const std::string& name, std::vector<std::string>& skipped) {
        while (auto command = next()) {
            if (command->first == name) return command->second;
            skipped.push_back(command->first);
        }
        return std::nullopt;
    }
    int close() {
        char rest[256];
        while (std::fgets(rest, sizeof rest, pipe_) != nullptr) output_ += rest;
        const int status = pclose(pipe_);
        pipe_ = nullptr;
        return status;
    }
    const std::string& output() const { return output_; }

private:
    FILE* pipe_ = nullptr;
    std::string output_;
};

TEST(XvfbInputTest, TheWheelMovesByVisibleStepsCtrlZoomsWhileHeldAndSpaceLeavesAClickedKeyAlone) {
    zandrel_vocrest_testing::XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (install it with scripts/install-deps)";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);

    // Where the canvas and the inspector's mute key are, from the same project without a window.
    EditorHarness h({1280, 800});
    show_project(h.session(), h.host());
    h.frame(3);
    const toolkit::AccessNode* canvas = h.find("note-canvas");
    const toolkit::AccessNode* mute = h.find("Note Off");
    ASSERT_NE(canvas, nullptr) << h.headless().names();
    ASSERT_NE(mute, nullptr) << h.headless().names();
    const Vec2 over_canvas = canvas->rect.centre();
    constexpr double lane = 100.0;   // one semitone, in cents

    TracedEditor editor;
    ASSERT_TRUE(editor.started());
    std::vector<std::string> before;

    // One notch down scrolls the pitch view by about a semitone lane, not a few cents.
    ASSERT_TRUE(TracedEditor::input("mousemove --window %1 " + at(over_canvas) + " sleep 0.5 click 5"));
    const auto scrolled = editor.until("view.scroll", before);
    ASSERT_TRUE(scrolled) << editor.output();
    const double cents = (*scrolled)["cents"].as_f64();
    EXPECT_LT(cents, -0.5 * lane) << editor.output();
    EXPECT_GT(cents, -3.0 * lane) << editor.output();

    // Ctrl held, one notch up: a zoom by a step a user sees, while Ctrl is down.
    ASSERT_TRUE(TracedEditor::input("mousemove --window %1 " + at(over_canvas) +
                                    " keydown ctrl sleep 0.5 click 4 sleep 0.5 keyup ctrl"));
    const auto zoomed = editor.next();
    ASSERT_TRUE(zoomed) << editor.output();
    ASSERT_EQ(zoomed->first, "view.zoom") << editor.output();
    const double factor = zoomed->second["time_factor"].as_f64();
    EXPECT_GE(factor, 1.1);
    EXPECT_LE(factor, 1.25);

    // Ctrl pressed and released with nothing between: the next notch scrolls again.
    ASSERT_TRUE(TracedEditor::input("mousemove --window %1 " + at(over_canvas) +
                                    " keydown ctrl sleep 0.5 keyup ctrl sleep 0.5 click 5"));
    const auto after_ctrl = editor.next();
    ASSERT_TRUE(after_ctrl) << editor.output();
    EXPECT_EQ(after_ctrl->first, "view.scroll") << editor.output();

    // A click on the mute key, then Space: the key is not pressed again (F2 marks the end).
    ASSERT_TRUE(TracedEditor::input("mousemove --window %1 " + at(mute->rect.centre()) + " sleep 0.5 click 1"));
    before.clear();
    ASSERT_TRUE(editor.until("note.mute", before)) << editor.output();
    ASSERT_TRUE(TracedEditor::input("sleep 0.5 key space sleep 0.5 key F2"));
    const auto after_space = editor.next();
    ASSERT_TRUE(after_space) << editor.output();
    EXPECT_EQ(after_space->first, "view.set_tool") << "Space queued it";
    EXPECT_EQ(editor.close(), 0) << editor.output();
}

}  // namespace
}  // namespace zandrel_vocrest_ui::window
