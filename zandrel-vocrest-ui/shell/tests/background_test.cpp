#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "zandrel_vocrest_testing/example_take.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/wav_file.h"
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
    for (const auto& running : h.app().inspect().running)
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
    // Queues the import; with `placed`, waits for its file to be read and places it.
    void import(Value extra = Value::object({}), bool placed = true) {
        Value args = Value::object({{"path", wav}, {"position", 0}});
        for (const auto& [key, value] : extra.as_object()) args[key] = value;
        h.app().hand_in({"source.import", std::move(args)});
        h.frame();
        if (!placed || !h.host().background_detection) return;
        wait_for_detections(h);
        h.frame();
    }
};

// A take of `seconds` of silence whose samples are a hole in the file: long to read, nothing
// on disk.
std::string sparse_take(const zandrel_vocrest_testing::TempFolder& folder, double seconds) {
    const std::string path = (folder.path / "long.wav").string();
    const auto frames = static_cast<std::uint64_t>(seconds * 8000.0);
    zandrel_vocrest_testing::wav_file::write_sparse_pcm16(path, 8000, 1, frames, frames);
    return path;
}

TEST(BackgroundImportTest, TheFileIsReadBesideTheWindowAndPlacedInOneUndoStep) {
    ImportFixture f;
    auto& h = f.h;
    const std::size_t undo_before = h.session().undo_stack.size();
    f.import(Value::object({}), false);
    // The frame that queued it returned without reading the file, the lock free.
    ASSERT_EQ(h.app().inspect().running.size(), 1u);
    EXPECT_TRUE(h.app().inspect().running[0].importing());
    EXPECT_EQ(h.app().inspect().running[0].label(), "take.wav");
    EXPECT_TRUE(h.session().document.sources.empty());
    ASSERT_TRUE(h.mutex().try_lock());
    h.mutex().unlock();

    wait_for_detections(h);
    h.host().clear();
    h.frame();
    EXPECT_EQ(h.app().status_text(), "");
    ASSERT_EQ(h.session().document.sources.size(), 1u);
    EXPECT_EQ(h.session().document.sources[0].sha256.size(), 64u);
    EXPECT_FALSE(h.host().calls_named("content_changed").empty());
    ASSERT_EQ(h.session().undo_stack.size(), undo_before + 1);
    EXPECT_EQ(h.session().undo_stack.back().label, "source.import");
    // Its detection follows beside the window.
    ASSERT_EQ(h.app().inspect().running.size(), 1u);
    EXPECT_FALSE(h.app().inspect().running[0].importing());
}

// A file still being read when its project's tab is left goes into no other project.
TEST(BackgroundImportTest, AFileReadWhileItsTabWasLeftGoesIntoNoOtherProject) {
    ImportFixture f;
    auto& h = f.h;
    h.host().several_projects = true;
    // An hour to read, so that the read is still going when the next frame leaves the tab (a
    // short take may be read before that frame polls it, and rightly placed).
    f.wav = sparse_take(f.folder, 3600.0);
    f.import(Value::object({}), false);
    ASSERT_EQ(h.app().inspect().running.size(), 1u);
    h.app().inside().window_requests.push_tab_action({"file.new", Value::object({})});
    h.frame();
    ASSERT_EQ(h.app().inspect().projects.tabs.size(), 2u);
    wait_for_detections(h);
    h.frame();
    EXPECT_TRUE(h.session().document.sources.empty());
    ASSERT_TRUE(h.app().inspect().projects.tabs[0]);
    EXPECT_TRUE(h.app().inspect().projects.tabs[0]->document.sources.empty());
    EXPECT_NE(h.app().status_text().find("not imported: its project tab was left"), std::string::npos) << h.app().status_text();
    EXPECT_TRUE(!h.app().working());
}

TEST(BackgroundImportTest, AReadShowsItsProgressAndACancelLeavesTheDocumentAsItWas) {
    zandrel_vocrest_testing::TempFolder folder{"zv-background-long"};
    const std::string long_take = sparse_take(folder, 3600.0);
    for (const bool by_key : {true, false}) {
        SCOPED_TRACE(by_key ? "the key" : "the record");
        EditorHarness h;
        h.host().background_detection = true;
        h.frame();
        h.app().hand_in({"source.import", Value::object({{"path", long_take}})});
        h.frame();
        ASSERT_EQ(h.app().inspect().running.size(), 1u);
        if (by_key) {
            // An hour is still being read a frame later: its row and key are drawn.
            h.frame();
            EXPECT_NE(h.headless().names().find("Importing long.wav... "), std::string::npos) << h.headless().names();
            ASSERT_TRUE(h.click("Cancel Import")) << h.headless().names();
        } else {
            h.app().inside().running[0].cancel();
        }
        wait_for_detections(h);
        h.host().clear();
        h.frame();
        EXPECT_TRUE(!h.app().working());
        EXPECT_TRUE(h.session().document.sources.empty());
        EXPECT_TRUE(h.session().document.tracks.empty());
        EXPECT_TRUE(h.session().undo_stack.empty());
        EXPECT_FALSE(h.session().modified);
        EXPECT_EQ(h.app().status_text(), "");
        EXPECT_TRUE(h.host().calls_named("content_changed").empty());
    }
}

// A file cut short is read beside the window as far as it goes, placed, and said in the status
// line; a whole file places with the line clear.
TEST(BackgroundImportTest, AFileCutShortIsPlacedAsFarAsItGoesAndSaidInTheStatusLine) {
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut short" : "whole");
        ImportFixture f;
        f.wav = (f.folder.path / "cut.wav").string();
        zandrel_vocrest_testing::wav_file::write_sparse_pcm16(f.wav, 8000, 1, 16000, cut ? 8000 : 16000);
        f.h.app().say("earlier");
        f.import(Value::object({{"no_detect", true}}));
        ASSERT_EQ(f.h.session().document.sources.size(), 1u) << f.h.app().status_text();
        EXPECT_TRUE(!f.h.app().working());
        if (cut) {
            EXPECT_EQ(f.h.app().status_text().rfind("source.import: ", 0), 0u) << f.h.app().status_text();
            EXPECT_NE(f.h.app().status_text(), "source.import: ");
        } else {
            EXPECT_EQ(f.h.app().status_text(), "earlier");
        }
    }
}

// Files named at start: the first frame says what is coming and asks for the next, which
// hands them over and takes the saying away; the start-up is opened once the take's notes are
// in. A message already in the status line is neither covered nor taken away; nothing named
// leaves the start-up idle.
TEST(StartUpStateTest, TheFilesNamedAtStartAreSaidThenHandedOverThenOpened) {
    for (const bool message : {false, true}) {
        SCOPED_TRACE(message ? "a message first" : "a quiet line");
        ImportFixture f;
        EXPECT_EQ(f.h.app().start_up(), StartUp::idle);
        f.h.app().start_with({f.wav});
        if (message) f.h.app().say("preferences: unreadable");
        f.h.frame();
        EXPECT_EQ(f.h.app().start_up(), StartUp::announced);
        EXPECT_EQ(f.h.app().status_text(), message ? "preferences: unreadable" : "Importing take.wav...");
        EXPECT_TRUE(f.h.session().document.sources.empty());
        f.h.frame();
        EXPECT_EQ(f.h.app().start_up(), StartUp::handed_over);
        EXPECT_EQ(f.h.app().status_text(), message ? "preferences: unreadable" : "");
        ASSERT_EQ(f.h.app().inspect().running.size(), 1u);
        f.h.frame();
        EXPECT_EQ(f.h.app().start_up(), StartUp::opening);
        for (int frame = 0; frame < 4 && f.h.app().start_up() != StartUp::opened; ++frame) {
            wait_for_detections(f.h);
            f.h.frame();
        }
        EXPECT_EQ(f.h.app().start_up(), StartUp::opened);
        ASSERT_EQ(f.h.session().document.sources.size(), 1u);
        EXPECT_FALSE(f.h.session().document.sources.front().notes.empty());
    }
}

TEST(BackgroundImportTest, AFileThatCannotBeReadIsSaidAndNamedToTheOpeningHook) {
    EditorHarness h;
    h.host().background_detection = true;
    std::vector<std::string> told;
    h.app().on_open_failed([&told](const std::string& line) { told.push_back(line); });
    h.frame();
    h.app().hand_in({"source.import", Value::object({{"path", "/nowhere/gone.wav"}})});
    h.frame();
    wait_for_detections(h);
    h.frame();
    EXPECT_EQ(h.app().status_text().rfind("source.import: /nowhere/gone.wav: ", 0), 0u) << h.app().status_text();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("/nowhere/gone.wav: ", 0), 0u) << told[0];
    EXPECT_EQ(told[0].find("/nowhere/gone.wav", 1), std::string::npos) << told[0];
    EXPECT_TRUE(h.session().document.sources.empty());
    EXPECT_TRUE(h.session().undo_stack.empty());
}

TEST(BackgroundDetectionTest, AnImportDetectsBesideTheWindowAndIsInstalledWithItsOwnUndo) {
    ImportFixture f;
    auto& h = f.h;
    f.import();
    ASSERT_EQ(h.app().status_text(), "");
    ASSERT_EQ(h.session().document.sources.size(), 1u);
    ASSERT_EQ(h.app().inspect().running.size(), 1u);
    EXPECT_EQ(h.app().inspect().running[0].label(), "take.wav");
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
    EXPECT_TRUE(!h.app().working());
    EXPECT_GT(note_count(h.session()), 0u);
    EXPECT_EQ(h.host().calls_named("content_changed").size(), 1u);
    EXPECT_TRUE(h.host().lock_violations().empty());
    ASSERT_FALSE(h.session().undo_stack.empty());
    EXPECT_EQ(h.session().undo_stack.back().label, "source.detect");

    // One undo takes the detection back and keeps the imported audio.
    h.app().hand_in({"edit.undo", Value::object({})});
    h.frame();
    EXPECT_EQ(h.app().status_text(), "");
    EXPECT_EQ(note_count(h.session()), 0u);
    EXPECT_EQ(h.session().document.sources.size(), 1u);
}

TEST(BackgroundDetectionTest, ACancelledDetectionInstallsNothingAndSaysNothing) {
    ImportFixture f;
    auto& h = f.h;
    f.import();
    ASSERT_EQ(h.app().inspect().running.size(), 1u);
    h.frame();
    ASSERT_TRUE(h.click("Cancel Detection")) << h.headless().names();
    EXPECT_TRUE(!h.app().working() || h.app().inspect().running[0].cancelled());
    wait_for_detections(h);
    h.host().clear();
    h.frame();
    EXPECT_TRUE(!h.app().working());
    EXPECT_EQ(note_count(h.session()), 0u);
    EXPECT_EQ(h.app().status_text(), "");
    EXPECT_TRUE(h.host().calls_named("content_changed").empty());
    EXPECT_EQ(h.find("Cancel Detection"), nullptr);
}

TEST(BackgroundDetectionTest, ClosingTheEditorDuringADetectionStopsItAndLeavesTheSourceWithoutNotes) {
    ImportFixture f(20.0);   // long enough to be still detecting when the window goes
    auto& h = f.h;
    f.import();
    ASSERT_EQ(h.app().inspect().running.size(), 1u);
    ASSERT_FALSE(h.app().inspect().running[0].finished());
    const std::size_t undo_entries = h.session().undo_stack.size();

    h.app().inside().running.clear();   // what dropping the window's editor does to its detections

    // Stopped and joined, not left running unwatched: nothing holds the audio but the session.
    ASSERT_EQ(h.session().audio.size(), 1u);
    EXPECT_EQ(h.session().audio.begin()->second.use_count(), 1);
    h.frame();
    EXPECT_EQ(note_count(h.session()), 0u);
    EXPECT_EQ(h.session().document.sources.size(), 1u);
    EXPECT_EQ(h.session().undo_stack.size(), undo_entries);
    EXPECT_EQ(h.app().status_text(), "");
}

TEST(BackgroundDetectionTest, ADetectionInTheEditorWritesTheSidecarTheAudioCachePageCounts) {
    for (const bool in_background : {true, false}) {
        SCOPED_TRACE(in_background ? "in the background" : "in the frame");
        ImportFixture f;
        f.h.host().background_detection = in_background;
        f.import();
        wait_for_detections(f.h);
        f.h.frame();
        ASSERT_GT(note_count(f.h.session()), 0u) << f.h.app().status_text();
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
    EXPECT_EQ(f.h.app().status_text(), "");
    EXPECT_EQ(f.h.session().document.sources.size(), 1u);
    EXPECT_TRUE(!f.h.app().working());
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
