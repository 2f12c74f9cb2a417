#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "zandrel_vocrest_testing/example_take.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_ui/audio_cache.h"
#include "zandrel_vocrest_ui/editor_harness.h"

namespace zandrel_vocrest_ui {
namespace {

using zandrel_vocrest_json::Value;

std::size_t note_count(const Session& session) {
    std::size_t count = 0;
    for (const auto& source : session.document.sources) count += source.notes.size();
    return count;
}

// Frames until every running detection has finished (bounded), without the frame polling them.
void wait_for_detections(EditorHarness& h) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (const auto& running : h.app().running)
        while (!running.finished() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A short sung take, imported through the frame's queue.
struct ImportFixture {
    zandrel_vocrest_testing::TempFolder folder{"zv-background"};
    EditorHarness h;
    std::string wav;

    explicit ImportFixture(double seconds = 1.5) {
        wav = (folder.path / "take.wav").string();
        const auto take = zandrel_vocrest_testing::example_take::sing(seconds);
        EXPECT_TRUE(zandrel_vocrest_testing::example_take::write_wav(wav, take.samples, take.rate));
        h.host().background_detection = true;
        h.frame();
    }
    void import(Value extra = Value::object({})) {
        Value args = Value::object({{"path", wav}, {"position", 0}});
        for (const auto& [key, value] : extra.as_object()) args[key] = value;
        h.app().next_frame.push_back({"source.import", std::move(args)});
        h.frame();
    }
};

TEST(BackgroundDetectionTest, AnImportDetectsBesideTheWindowAndIsInstalledWithItsOwnUndo) {
    ImportFixture f;
    auto& h = f.h;
    f.import();
    ASSERT_EQ(h.app().status, "");
    ASSERT_EQ(h.session().document.sources.size(), 1u);
    ASSERT_EQ(h.app().running.size(), 1u);
    EXPECT_EQ(h.app().running[0].label(), "take.wav");
    EXPECT_EQ(note_count(h.session()), 0u);   // the audio is in, its notes are still coming

    // The status region shows the row and asks for frames while nothing else moves.
    h.frame();
    ASSERT_NE(h.find("Cancel Detection"), nullptr) << h.headless().names();
    EXPECT_NE(h.headless().names().find("Detecting take.wav: "), std::string::npos);
    const auto repaint = h.headless().ui().repaint().take();
    ASSERT_TRUE(repaint);
    EXPECT_LE(repaint->count(), 100);

    wait_for_detections(h);
    h.host().clear();
    h.frame();
    EXPECT_TRUE(h.app().running.empty());
    EXPECT_GT(note_count(h.session()), 0u);
    EXPECT_EQ(h.host().calls_named("changed").size(), 1u);
    EXPECT_TRUE(h.host().lock_violations().empty());
    ASSERT_FALSE(h.session().undo_stack.empty());
    EXPECT_EQ(h.session().undo_stack.back().label, "source.detect");

    // One undo takes the detection back and keeps the imported audio.
    h.app().next_frame.push_back({"edit.undo", Value::object({})});
    h.frame();
    EXPECT_EQ(h.app().status, "");
    EXPECT_EQ(note_count(h.session()), 0u);
    EXPECT_EQ(h.session().document.sources.size(), 1u);
}

TEST(BackgroundDetectionTest, ACancelledDetectionInstallsNothingAndSaysNothing) {
    ImportFixture f;
    auto& h = f.h;
    f.import();
    ASSERT_EQ(h.app().running.size(), 1u);
    h.frame();
    ASSERT_TRUE(h.click("Cancel Detection")) << h.headless().names();
    EXPECT_TRUE(h.app().running.empty() || h.app().running[0].cancelled());
    wait_for_detections(h);
    h.host().clear();
    h.frame();
    EXPECT_TRUE(h.app().running.empty());
    EXPECT_EQ(note_count(h.session()), 0u);
    EXPECT_EQ(h.app().status, "");
    EXPECT_TRUE(h.host().calls_named("changed").empty());
    EXPECT_EQ(h.find("Cancel Detection"), nullptr);
}

TEST(BackgroundDetectionTest, ClosingTheEditorDuringADetectionStopsItAndLeavesTheSourceWithoutNotes) {
    ImportFixture f(20.0);   // long enough to be still detecting when the window goes
    auto& h = f.h;
    f.import();
    ASSERT_EQ(h.app().running.size(), 1u);
    ASSERT_FALSE(h.app().running[0].finished());
    const std::size_t undo_entries = h.session().undo_stack.size();

    h.app().running.clear();   // what dropping the window's editor does to its detections

    // Stopped and joined, not left running unwatched: nothing holds the audio but the session.
    ASSERT_EQ(h.session().audio.size(), 1u);
    EXPECT_EQ(h.session().audio.begin()->second.use_count(), 1);
    h.frame();
    EXPECT_EQ(note_count(h.session()), 0u);
    EXPECT_EQ(h.session().document.sources.size(), 1u);
    EXPECT_EQ(h.session().undo_stack.size(), undo_entries);
    EXPECT_EQ(h.app().status, "");
}

TEST(BackgroundDetectionTest, ADetectionInTheEditorWritesTheSidecarTheAudioCachePageCounts) {
    for (const bool in_background : {true, false}) {
        SCOPED_TRACE(in_background ? "in the background" : "in the frame");
        ImportFixture f;
        f.h.host().background_detection = in_background;
        f.import();
        wait_for_detections(f.h);
        f.h.frame();
        ASSERT_GT(note_count(f.h.session()), 0u) << f.h.app().status;
        const std::vector<std::pair<std::uint32_t, std::string>> sources{{f.h.session().document.sources[0].id, f.wav}};
        const auto entries = audio_cache::entries_for(sources);
        EXPECT_EQ(audio_cache::summarize(entries).files, 1u) << entries[0].sidecar;
    }
    // An import without detection has nothing to keep.
    ImportFixture f;
    f.import(Value::object({{"no_detect", true}}));
    EXPECT_FALSE(std::filesystem::exists(f.wav + ".zandrel-vocrest-analysis"));
}

TEST(BackgroundDetectionTest, AnImportThatAsksForNoDetectionStartsNone) {
    ImportFixture f;
    f.import(Value::object({{"no_detect", true}}));
    EXPECT_EQ(f.h.app().status, "");
    EXPECT_EQ(f.h.session().document.sources.size(), 1u);
    EXPECT_TRUE(f.h.app().running.empty());
    // An empty list draws no row and asks for no frame.
    f.h.headless().ui().repaint().take();
    f.h.frame();
    EXPECT_EQ(f.h.find("Cancel Detection"), nullptr);
    EXPECT_FALSE(f.h.headless().ui().repaint().take());
}

TEST(BackgroundDetectionTest, LabelsAreTheFileNameOrEmpty) {
    EXPECT_EQ(background::label_of("/a/b/take one.wav"), "take one.wav");
    EXPECT_EQ(background::label_of("/a/b/"), "");
    EXPECT_EQ(background::label_of(""), "");
    EXPECT_EQ(background::label_of("/a/\xff.wav"), "\xEF\xBF\xBD.wav");
}

}  // namespace
}  // namespace zandrel_vocrest_ui
