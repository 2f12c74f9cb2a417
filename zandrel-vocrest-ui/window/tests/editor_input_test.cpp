// The editor's wheel, keys and knobs with real X input (xdotool) in a real window: one wheel
// notch scrolls by a step a user sees, Ctrl+wheel zooms while Ctrl is held (X reports a modifier
// key's own press with the state before it) and scrolls again once Ctrl is released, a clicked
// key is not pressed again by Space, and a knob dragged is one undo step that Ctrl+Z takes back
// whole.
#include <gtest/gtest.h>

#include <algorithm>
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

// The gallery's editor on the synthetic project, its queued commands read line by line (and
// with --trace-history the undo history it last wrote).
class TracedEditor {
public:
    explicit TracedEditor(const std::string& arguments = "--until view.set_tool") {
        const std::string command = std::string(ZANDREL_VOCREST_UI_GALLERY) + " --project --trace-args --seconds 90 " +
                                    arguments;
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
            if (line.starts_with("history")) history_ = line.substr(7, line.size() - 8);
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
    /// The undo history last traced, its labels each after a space.
    const std::string& history() const { return history_; }

private:
    FILE* pipe_ = nullptr;
    std::string output_;
    std::string history_;
};

// Starts the test's own X server for the windows and the tools of this test.
#define START_X_SERVER(server)                                                                   \
    zandrel_vocrest_testing::XServer server;                                                     \
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (install it with scripts/install-deps)"; \
    ::setenv("DISPLAY", server.display().c_str(), 1);                                            \
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);                                                   \
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1)

TEST(XvfbInputTest, TheWheelMovesByVisibleStepsCtrlZoomsWhileHeldAndSpaceLeavesAClickedKeyAlone) {
    START_X_SERVER(server);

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

TEST(XvfbInputTest, AKnobDraggedIsOneUndoStepThatCtrlZTakesBackWholeOverEarlierWork) {
    START_X_SERVER(server);
    EditorHarness h({1280, 800});
    show_project(h.session(), h.host());
    h.frame(3);
    const toolkit::AccessNode* mute = h.find("Note Off");
    const toolkit::AccessNode* formant = h.find("Formant shift");
    ASSERT_NE(mute, nullptr) << h.headless().names();
    ASSERT_NE(formant, nullptr) << h.headless().names();

    // F2 marks each point the trace is read up to; Ctrl+A ends the run.
    TracedEditor editor("--trace-history --until selection.all");
    ASSERT_TRUE(editor.started());
    std::vector<std::string> before;
    const auto history_after = [&](const std::string& steps) {
        EXPECT_TRUE(TracedEditor::input(steps + " sleep 0.3 key F2"));
        before.clear();
        EXPECT_TRUE(editor.until("view.set_tool", before)) << editor.output();
        return editor.history();
    };
    // The window answers a key before the pointer is used: a click that comes before its first
    // frames are laid out may land on nothing on a busy machine.
    EXPECT_EQ(history_after(""), "") << editor.output();
    // An earlier edit, then the Formant knob dragged 40 points up, one move at a time.
    EXPECT_EQ(history_after("mousemove --window %1 " + at(mute->rect.centre()) + " sleep 0.5 click 1"), " note.mute") << editor.output();
    std::string drag = "mousemove --window %1 " + at(formant->rect.centre()) + " sleep 0.3 mousedown 1 sleep 0.1";
    for (int step = 0; step < 40; ++step) drag += " mousemove_relative -- 0 -1 sleep 0.03";
    EXPECT_EQ(history_after(drag + " sleep 0.2 mouseup 1"), " note.mute note.set_formant") << editor.output();
    EXPECT_GE(std::count(before.begin(), before.end(), "note.set_formant"), 10) << "the drag moved in steps";
    // One Ctrl+Z takes the whole drag back; the next one the earlier edit.
    EXPECT_EQ(history_after("key ctrl+z"), " note.mute");
    EXPECT_EQ(history_after("key ctrl+z"), "");
    // Ctrl+A ends the run, and the window may be gone before xdotool has let the key go: what
    // counts is that the editor ran it and closed.
    (void)TracedEditor::input("key ctrl+a");
    before.clear();
    EXPECT_TRUE(editor.until("selection.all", before)) << editor.output();
    EXPECT_EQ(editor.close(), 0) << editor.output();
}

}  // namespace
}  // namespace zandrel_vocrest_ui::window
