// Work kept and shown in a real window with real X input: Save As of one project tab leaves
// another tab's file alone, closing the window with unsaved changes asks first (Cancel keeps
// it open, Discard lets it close), and the chord strip draws its spans and names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "png_image.h"
#include "window_steps.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_testing/example_take.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/x_server.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "lanes_view.h"
#include "project_view.h"
#include "zandrel_vocrest_testing/x_close_window.h"
#include "x_screen.h"

namespace zandrel_vocrest_ui::window {
namespace {

namespace fs = std::filesystem;
using toolkit::Colour;
using toolkit::Vec2;
using zandrel_vocrest_json::Value;

const std::string title = "Zandrel - Vocrest";

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The gallery's editor under a test's own X server, its trace read line by line.
class GalleryEditor {
public:
    explicit GalleryEditor(const std::string& arguments) {
        if (!server_.use()) return;
        const std::string command = std::string(ZANDREL_VOCREST_UI_GALLERY) + " --editor --trace --seconds 400 " + arguments;
        pipe_ = popen(command.c_str(), "r");
    }
    ~GalleryEditor() {
        if (pipe_ != nullptr) pclose(pipe_);
    }
    bool started() const { return !server_.display().empty() && pipe_ != nullptr; }
    const std::string& display() const { return server_.display(); }
    /// Reads the trace until a line "command {prefix}..." (false when the editor ended first).
    bool wait_for(const std::string& prefix) {
        char buffer[256];
        std::string line;
        while (std::fgets(buffer, sizeof buffer, pipe_) != nullptr) {
            trace_ += buffer;
            line += buffer;
            if (!line.ends_with("\n")) continue;
            if (line.starts_with("command " + prefix)) return true;
            line.clear();
        }
        return false;
    }
    /// Waits for the editor to end: its exit status.
    int finish() {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe_) != nullptr) trace_ += buffer;
        const int status = pclose(pipe_);
        pipe_ = nullptr;
        return status;
    }
    const std::string& trace() const { return trace_; }

private:
    zandrel_vocrest_testing::XServer server_;
    FILE* pipe_ = nullptr;
    std::string trace_;
};

// Real X input on the editor's window: each click moves there first and lets a frame pass.
bool x_input(const std::string& steps) {
    const std::string command = "timeout 240 xdotool search --sync --onlyvisible --name '^" + title + "$' " + steps +
                                " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
std::string click(Vec2 p) { return "mousemove --window %1 " + at(p) + " sleep 0.4 click 1 sleep 0.6 "; }

bool window_shown() {
    return std::system(("xdotool search --onlyvisible --name '^" + title + "$' > /dev/null 2>&1").c_str()) == 0;
}

toolkit::Rect rect_of(const EditorHarness& h, std::string_view name) {
    const toolkit::AccessNode* node = h.find(name);
    EXPECT_NE(node, nullptr) << name << " in " << const_cast<EditorHarness&>(h).headless().names();
    return node != nullptr ? node->rect : toolkit::Rect{};
}

Vec2 centre_of(const EditorHarness& h, std::string_view name) {
    const toolkit::AccessNode* node = h.find(name);
    EXPECT_NE(node, nullptr) << name << " in " << const_cast<EditorHarness&>(h).headless().names();
    return node != nullptr ? node->rect.centre() : Vec2{};
}

// A sung take of `seconds` in `folder`, imported into each of `projects` and saved there.
bool save_projects(const fs::path& folder, double seconds, std::initializer_list<fs::path> projects) {
    const std::string wav = (folder / "take.wav").string();
    namespace take = zandrel_vocrest_testing::example_take;
    if (!take::write_wav(wav, take::sing(seconds).samples, 48000)) return false;
    namespace registry = zandrel_vocrest_commands::registry;
    for (const fs::path& project : projects) {
        Session session = Session::make(48000);
        if (!registry::execute(session, "source.import", Value::object({{"path", wav}})) ||
            !registry::execute(session, "file.save", Value::object({{"path", project.string()}})))
            return false;
    }
    return true;
}

TEST(XvfbWorkTest, SaveAsKeepsToItsTabAndClosingTheWindowAsksAboutUnsavedWork) {
    // Two projects of a sung take, each saved here.
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-work");
    const fs::path first = folder.path / "first.zandrel-vocrest";
    const fs::path second = folder.path / "second.zandrel-vocrest";
    ASSERT_TRUE(save_projects(folder.path, 3.0, {first, second}));

    // The same steps without a window tell where everything is: "first" opened at start, then
    // "second" through File > Open, then back to "first" for Save As and a note drag.
    EditorHarness h({1280, 800});
    h.host().several_projects = true;
    h.app().hand_in({"file.open", Value::object({{"path", first.string()}})});
    h.frame(2);
    const Vec2 file = centre_of(h, "File");
    h.click("File");
    h.frame();
    const Vec2 open = centre_of(h, "Open...");
    h.click("Open...");
    h.frame(2);
    const Vec2 field = centre_of(h, "Path");
    const Vec2 ok = centre_of(h, "OK");
    h.app().inside().dialogs.path = second.string();
    h.click("OK");
    h.frame(3);
    // "first" took the window's untouched tab, "second" a tab of its own.
    ASSERT_EQ(h.app().inspect().projects.tabs.size(), 2u) << h.app().status_text();
    const Vec2 first_tab = centre_of(h, "Tab first");
    h.click("Tab first");
    h.frame(2);
    h.click("File");
    h.frame();
    const Vec2 save_as = centre_of(h, "Save As...");
    h.click("Save As...");
    h.frame(2);
    EXPECT_EQ(centre_of(h, "OK").x, ok.x) << "the path window keeps its place";
    h.click("Cancel");
    h.frame();
    const toolkit::AccessNode* note = first_note(h);
    ASSERT_NE(note, nullptr) << h.headless().names();
    const Vec2 from = note->rect.centre();
    h.session().modified = true;
    h.app().request_close();
    h.frame(3);
    const Vec2 cancel = centre_of(h, "Cancel");
    const Vec2 discard = centre_of(h, "Discard");

    GalleryEditor editor("--tabs --open '" + first.string() + "'");
    ASSERT_TRUE(editor.started()) << "Xvfb did not start (install it with scripts/install-deps)";
    ASSERT_TRUE(editor.wait_for("file.open"));
    const std::string second_before = bytes_of(second);
    // File > Open of "second": its path is left in the path window.
    ASSERT_TRUE(x_input("sleep 1 " + click(file) + click(open) + click(field)));
    ASSERT_EQ(std::system(("timeout 60 xdotool type --delay 5 '" + second.string() + "'").c_str()), 0);
    ASSERT_TRUE(x_input("sleep 0.3 " + click(ok)));
    ASSERT_TRUE(editor.wait_for("file.open")) << editor.trace();
    // Back on "first", Save As and OK at once: it saves "first", not over "second".
    const auto first_written = fs::last_write_time(first);
    ASSERT_TRUE(x_input("sleep 1 " + click(first_tab) + click(file) + click(save_as) + click(ok)));
    ASSERT_TRUE(editor.wait_for("file.save")) << editor.trace();
    std::system("sleep 1");
    EXPECT_EQ(bytes_of(second), second_before) << "Save As replaced another tab's project";
    EXPECT_NE(fs::last_write_time(first), first_written) << "Save As did not save its own project";

    // A note dragged: unsaved work. The window manager's close asks; Cancel keeps the window.
    std::string drag = "mousemove --window %1 " + at(from) + " sleep 0.3 mousedown 1 sleep 0.2";
    for (int step = 1; step <= 6; ++step) drag += " mousemove --window %1 " + at({from.x, from.y - 10.0f * step}) + " sleep 0.1";
    ASSERT_TRUE(x_input(drag + " sleep 0.3 mouseup 1"));
    ASSERT_TRUE(editor.wait_for("note.")) << editor.trace();
    const std::string first_saved = bytes_of(first);
    ASSERT_TRUE(zandrel_vocrest_testing::close_window(editor.display(), title));
    std::system("sleep 2");
    EXPECT_TRUE(window_shown()) << "the window closed over unsaved work";
    ASSERT_TRUE(x_input(click(cancel)));
    std::system("sleep 1");
    EXPECT_TRUE(window_shown()) << "Cancel closed the window";
    // Closed again and the work discarded: the window closes and the file stays as saved.
    ASSERT_TRUE(zandrel_vocrest_testing::close_window(editor.display(), title));
    std::system("sleep 1");
    ASSERT_TRUE(x_input(click(discard)));
    EXPECT_EQ(editor.finish(), 0) << editor.trace();
    EXPECT_EQ(bytes_of(first), first_saved);
}

TEST(XvfbWorkTest, AWindowClosedAtRestAsksAtOnceAndItsQuestionTakesTheFirstClick) {
    // Where the inspector's mute key and the question's Discard are, without a window.
    EditorHarness h({1280, 800});
    show_project(h.session(), h.host());
    h.frame(3);
    const toolkit::Rect mute_key = rect_of(h, "Note Off");
    const Vec2 mute = mute_key.centre();
    h.session().modified = true;
    h.app().request_close();
    h.frame(3);
    const toolkit::Rect discard_key = rect_of(h, "Discard");
    const Vec2 discard = discard_key.centre();

    GalleryEditor editor("--project");
    ASSERT_TRUE(editor.started()) << "Xvfb did not start (install it with scripts/install-deps)";
    XScreen screen(editor.display(), title);
    // An edit once the window shows the key, then the pointer left where Discard will be and
    // the window left alone.
    ASSERT_TRUE(screen.wait_drawn(mute_key)) << "the editor's window drew no inspector: " << screen.seen();
    ASSERT_TRUE(x_input(click(mute) + "mousemove --window %1 " + at(discard)));
    ASSERT_TRUE(editor.wait_for("note.mute")) << editor.trace();
    std::system("sleep 3");
    const auto before = screen.patch(discard_key);
    ASSERT_TRUE(before);
    ASSERT_TRUE(zandrel_vocrest_testing::close_window(editor.display(), title));
    // The question is drawn with no input, and then a click with no move on: it takes it.
    ASSERT_TRUE(screen.wait_changed(discard_key, *before)) << "the closed window asked nothing: " << screen.seen();
    ASSERT_EQ(std::system("timeout 20 xdotool click 1"), 0);
    const bool lost = !screen.wait_gone(std::chrono::seconds(60));
    EXPECT_FALSE(lost) << "the question did not take the click on Discard";
    if (lost) x_input(click(discard) + click(discard));
    EXPECT_EQ(editor.finish(), 0) << editor.trace();
}

TEST(XvfbWorkTest, TheDesktopsKeysSaveOpenAndQuitAndEveryDialogTakesTheKeyboard) {
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-keys");
    const fs::path first = folder.path / "first.zandrel-vocrest";
    const fs::path second = folder.path / "second.zandrel-vocrest";
    ASSERT_TRUE(save_projects(folder.path, 2.0, {first, second}));
    GalleryEditor editor("--tabs --trace-args --open '" + first.string() + "'");
    ASSERT_TRUE(editor.started()) << "Xvfb did not start (install it with scripts/install-deps)";
    ASSERT_TRUE(editor.wait_for("file.open"));
    const auto keys = [](const std::string& steps) { return x_input("sleep 0.5 key --window %1 " + steps + " sleep 0.5"); };
    const auto type = [](const std::string& text) {
        return std::system(("timeout 60 xdotool type --delay 5 '" + text + "'").c_str()) == 0;
    };
    // F2 marks where the trace is read up to: what came before it must not hold `command`.
    std::size_t mark = 0;
    const auto none_since = [&](const std::string& command) {
        EXPECT_TRUE(keys("F2"));
        EXPECT_TRUE(editor.wait_for("view.set_tool")) << editor.trace();
        const bool none = editor.trace().find("command " + command + " ", mark) == std::string::npos;
        mark = editor.trace().size();
        return none;
    };

    // Every note deleted, then Ctrl+S: saved to the project's own file.
    const auto written = fs::last_write_time(first);
    ASSERT_TRUE(keys("ctrl+a Delete"));
    ASSERT_TRUE(editor.wait_for("note.delete")) << editor.trace();
    ASSERT_TRUE(keys("ctrl+s"));
    ASSERT_TRUE(editor.wait_for("file.save {}")) << editor.trace();
    std::system("sleep 0.5");
    EXPECT_NE(fs::last_write_time(first), written) << "Ctrl+S did not save";
    mark = editor.trace().size();

    // Ctrl+Shift+S: the path, all selected, takes what is typed; Enter onto another project's
    // file asks, Escape answers the question and then closes the path window. Nothing is saved.
    ASSERT_TRUE(keys("ctrl+shift+s"));
    ASSERT_TRUE(type(second.string()));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(keys("Escape"));
    ASSERT_TRUE(keys("Escape"));
    EXPECT_TRUE(none_since("file.save")) << editor.trace();
    // Ctrl+N opens an empty tab; Ctrl+O, the path typed at once and Enter open a project.
    ASSERT_TRUE(keys("ctrl+n"));
    ASSERT_TRUE(editor.wait_for("file.new")) << editor.trace();
    ASSERT_TRUE(keys("ctrl+o"));
    ASSERT_TRUE(type(second.string()));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(editor.wait_for("file.open {\"path\":\"" + second.string() + "\"}")) << editor.trace();

    // Its notes deleted, then Ctrl+Q: it asks; Escape keeps the window, and Enter on the
    // question saves and quits.
    ASSERT_TRUE(keys("ctrl+a Delete"));
    ASSERT_TRUE(editor.wait_for("note.delete")) << editor.trace();
    ASSERT_TRUE(keys("ctrl+q"));
    ASSERT_TRUE(keys("Escape"));
    std::system("sleep 1");
    EXPECT_TRUE(window_shown()) << "Escape on the question quit";
    EXPECT_TRUE(none_since("file.save")) << editor.trace();
    const std::string second_before = bytes_of(second);
    ASSERT_TRUE(keys("ctrl+q"));
    ASSERT_TRUE(keys("Return"));
    EXPECT_EQ(editor.finish(), 0) << editor.trace();
    EXPECT_NE(bytes_of(second), second_before) << "Enter on the question did not save";
}

// The smallest summed distance to `colour` in the pixels of `r`.
int nearest(const Image& shot, toolkit::Rect r, Colour colour) {
    int best = 3 * 255;
    for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
        for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
            const Colour c = shot.at(x, y);
            best = std::min(best, std::abs(c.r - colour.r) + std::abs(c.g - colour.g) + std::abs(c.b - colour.b));
        }
    return best;
}

TEST(XvfbWorkTest, TheChordStripDrawsItsSpansAndNamesOverATallCanvas) {
    zandrel_vocrest_testing::XServer server;
    ASSERT_TRUE(server.use()) << "Xvfb did not start (install it with scripts/install-deps)";
    fs::create_directories(ZANDREL_VOCREST_UI_ARTIFACTS);
    const fs::path shot = fs::path(ZANDREL_VOCREST_UI_ARTIFACTS) / "strips.png";
    fs::remove(shot);
    const std::string command =
        std::string(ZANDREL_VOCREST_UI_GALLERY) + " --strips --frames 4 --screenshot '" + shot.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Image image = load_png(shot);
    ASSERT_EQ(image.width, 1280);

    // Where the strips are, from the same editor without a window.
    EditorHarness h({1280, 800});
    show_lanes(h.session(), h.app());
    strips_only(h.session());
    h.frame(3);
    const auto& rects = h.app().state<harmony_strips::Strips>().strip_rects;
    ASSERT_EQ(rects.size(), 2u);
    const toolkit::AccessNode* canvas = h.find("note-canvas");
    ASSERT_NE(canvas, nullptr);
    // The first chord (C, unselected) spans beats 0 to 4 of the 20 shown: its label at its left,
    // its box's dim fill right of the label, each probed between the strip's edges.
    const toolkit::Rect chords = rects[1].second;
    const float beat = canvas->rect.width() / 20.0f;
    const float left = canvas->rect.min.x;
    const toolkit::Rect label{{left + 4.0f, chords.min.y + 5.0f}, {left + 16.0f, chords.max.y - 5.0f}};
    const toolkit::Rect box{{left + 2.5f * beat, chords.min.y + 4.0f}, {left + 3.5f * beat, chords.max.y - 4.0f}};
    const theme::Theme& theme = h.app().inspect().editor_theme;
    EXPECT_LE(nearest(image, label, theme.label), 120) << "no chord name at " << label.min.x << ", " << label.min.y;
    // The box: the chord fill (its colour premultiplied by its opacity) laid over the strip's own
    // background, not the canvas's lanes.
    const auto over = [](Colour top, Colour under) {
        const auto mix = [&](int a, int b) { return static_cast<std::uint8_t>(std::min(255, a + (b * (255 - top.a) + 127) / 255)); };
        return Colour{mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 255};
    };
    EXPECT_LE(nearest(image, box, over(theme.accent_veil, theme.base)), 12) << "the chord's box is covered";
}

}  // namespace
}  // namespace zandrel_vocrest_ui::window
