/*
 * Exercises App without a window or sound card: frames are drawn by a headless toolkit and streams
 * open on fake devices. The fixture's tests reach the app from two sides, through the player
 * handle it shares with them and through the fake system that lists the open streams. Start-up is
 * spread over frames, so those tests draw one to show what is coming, a second to hand the files
 * over, and more until the editor is idle. App::ui takes the session mutex, so a test that reads
 * the session under that lock must let go before it draws again. The last two tests call the zoom
 * and the failure text directly, with a session of their own.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_standalone/app.h"
#include "zandrel_vocrest_standalone/fake_audio.h"
#include "zandrel_vocrest_commands/registry.h"
#include "sung_take.h"
#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_ui/headless.h"
#include "zandrel_vocrest_ui/projects.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>
#include "zandrel_vocrest_testing/temp_folder.h"

namespace audio = zandrel_vocrest_standalone::audio;
namespace player = zandrel_vocrest_standalone::player;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_standalone::App;
using zandrel_vocrest_standalone::StandaloneHost;

namespace {

// The fake system is held here and also given to the backend, so a test can change a device or
// look at the streams after the app has opened them. The player handle outlives the app, which
// lets a test read the player once the app is gone.
struct AppFixture : ::testing::Test {
    std::shared_ptr<audio::FakeSystem> system = std::make_shared<audio::FakeSystem>("Fake");
    player::PlayerHandle shared = player::make_player(Session::make(48000));
    audio::SharedRecorder recorder = std::make_shared<audio::RecorderBox>();

    // Both devices take 2 channels at exactly 48000, the rate of the fixture's session, and the
    // second refuses to open. Index 0, the working one, is the default for both directions.
    void SetUp() override {
        for (const char* name : {"Speakers", "Busy Headphones"}) {
            audio::FakeDevice device;
            device.device = {name, 2, 2};
            device.default_output = {2, 48000};
            device.default_input = {2, 48000};
            device.output_ranges = {{2, 48000, 48000}};
            device.input_ranges = {{2, 48000, 48000}};
            device.fails_to_open = std::string(name) == "Busy Headphones";
            system->fake_devices.push_back(device);
        }
        system->default_output = 0;
        system->default_input = 0;
        auto backend = std::make_shared<audio::FakeBackend>();
        backend->systems.push_back(system);
        audio::set_backend(backend);
    }
    // The backend is set through a free function rather than owned by the fixture, so it is taken
    // away again after each test.
    void TearDown() override { audio::set_backend(nullptr); }

    // The streams are started from the same settings the App is given, as `run` does it. That is
    // why the first sync_audio finds nothing to restart.
    std::unique_ptr<App> make_app(std::vector<std::string> imports = {}) {
        zandrel_vocrest_ui::EditorApp editor;
        auto settings = audio::AudioSettings::from_prefs(editor.preferences());
        auto streams = audio::start(shared, recorder, settings);
        return std::make_unique<App>(std::move(editor), StandaloneHost(shared), std::move(streams), settings, recorder,
                                     std::move(imports));
    }
};

TEST_F(AppFixture, AudioRestartsOnceForEachChangeOfItsPreferences) {
    auto app = make_app();
    ASSERT_EQ(system->streams().size(), 2u);
    // Kept only to compare addresses after the restart; it is not dereferenced.
    const auto* first = system->streams().front();
    EXPECT_FALSE(app->sync_audio());
    app->editor().set_preferences([&](auto& p) { p.buffer_size = 128; });
    EXPECT_TRUE(app->sync_audio());
    EXPECT_FALSE(app->sync_audio());
    ASSERT_EQ(system->streams().size(), 2u);
    EXPECT_NE(system->streams().front(), first);
    // The request carries the new preference, so the restart used the changed settings and not
    // those from the start.
    EXPECT_EQ(*system->streams().front()->request().buffer_frames, 128u);

    // A device that cannot be opened leaves that direction silent and is not retried.
    app->editor().set_preferences([&](auto& p) { p.audio_device = "busy"; });
    // sync_audio stores the wanted settings whether or not a device opened. The second call
    // therefore compares equal and returns false; otherwise every frame would try the failing
    // device again.
    EXPECT_TRUE(app->sync_audio());
    EXPECT_FALSE(app->sync_audio());
    ASSERT_EQ(system->streams().size(), 1u);
    EXPECT_EQ(system->streams().front()->request().direction, audio::Direction::input);
    // A second host over the same player sees the notices, since they are reached through the
    // shared handle and not through the app's own host.
    StandaloneHost host(shared);
    EXPECT_EQ(host.audio_notices(),
              (std::vector<std::string>{"Output device Busy Headphones could not be opened, so there is no output audio."}));
    app->editor().set_preferences([&](auto& p) { p.audio_device = "speakers"; });
    EXPECT_TRUE(app->sync_audio());
    EXPECT_EQ(system->streams().size(), 2u);

    // A project at another rate: the streams are opened again for it, once.
    system->fake_devices[0].output_ranges.push_back({2, 44100, 44100});
    // The preferences stay as they are here, so the restart comes from the rate alone: 44100
    // against the 48000 remembered when the streams were last opened.
    shared->sample_rate = 44100;
    EXPECT_TRUE(app->sync_audio());
    EXPECT_FALSE(app->sync_audio());
    // Only the output was given a 44100 range, so it follows the project, while the input stays at
    // the one rate its device has. The two directions may run at different rates.
    EXPECT_EQ(shared->output_rate.load(), 44100u);
    EXPECT_EQ(shared->input_rate.load(), 48000u);
}

TEST_F(AppFixture, ClosingTheWindowSetsQuitAndClosesTheStreams) {
    auto app = make_app();
    // Set so that the last check can show that closing leaves the transport flag alone: the
    // destructor stores `quit` and closes the streams, nothing else.
    shared->playing = true;
    app.reset();
    EXPECT_TRUE(shared->quit.load());
    EXPECT_TRUE(system->streams().empty());
    EXPECT_TRUE(shared->playing.load());
}

TEST_F(AppFixture, AtRestAFrameAsksForNoOtherWhilePlayingItAsksAtOnce) {
    auto app = make_app();
    zandrel_vocrest_ui::toolkit::Headless h;
    h.set_draw([&](zandrel_vocrest_ui::toolkit::Area& area) { app->ui(area); });
    h.frame(3);
    // Drops whatever the opening frames asked for, so that the next take sees the requests of a
    // single frame.
    h.ui().repaint().take();
    h.frame();
    EXPECT_EQ(h.ui().repaint().take(), std::nullopt);
    shared->playing.store(true);
    h.frame();
    // A delay of zero means at once; no value at all, as above, means the window may rest.
    EXPECT_EQ(h.ui().repaint().take(), std::chrono::milliseconds(0));
    shared->playing.store(false);
}

TEST_F(AppFixture, ChangesOutsideTheWindowAreReportedOnceEach) {
    auto app = make_app();
    (void)app->outside_changed();
    // The call before this one only set the baseline, so its answer was ignored. From here a true
    // answer means something differs from what was last seen.
    EXPECT_FALSE(app->outside_changed());
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a command from the channel",
         [&] {
             // The lock ends with the lambda. It has to be free again when outside_changed runs,
             // or the new command would not be noticed.
             std::lock_guard lock(shared->session_mutex);
             ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(
                 shared->session, "view.scroll", zandrel_vocrest_json::Value::object({{"cents", 100.0}})));
         }},
        {"a new revision", [&] { shared->raise_revision(); }},
        {"the playhead", [&] { shared->position.store(4800); }},
        {"playing", [&] { shared->playing.store(true); }},
        {"output peaks", [&] { shared->peaks.record(0, 0.5f); }},
    };
    // The changes pile up: playing and the peaks stay set through the later rounds. The second
    // call must still be false, because what counts is the difference from the last look and not
    // the state itself.
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        EXPECT_TRUE(app->outside_changed());
        EXPECT_FALSE(app->outside_changed());
    }
    shared->playing.store(false);
    // A busy session lock is no change and no wait.
    std::lock_guard lock(shared->session_mutex);
    // With the lock held, the command state last seen is used again, so the playing flag is the
    // one difference left to report.
    EXPECT_TRUE(app->outside_changed());   // playing stopped
    EXPECT_FALSE(app->outside_changed());
}

// Frames, 10 ms apart, until the editor has nothing left running (bounded).
void frames_until_idle(App& app, zandrel_vocrest_ui::toolkit::Headless& h) {
    // At most 3000 rounds of 10 ms, about 30 seconds plus the drawing. Reaching the bound is not a
    // failure here, so a caller that relies on the editor being idle has to check `working`
    // itself. The caller must not hold the session lock.
    for (int i = 0; i < 3000 && app.editor().working(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        h.frame();
    }
}

TEST_F(AppFixture, FilesNamedAtStartOpenAfterTheFirstFrameInOneTabAndTheirFailuresAreShown) {
    namespace fs = std::filesystem;
    const zandrel_vocrest_standalone::testing::SungTake take("zandrel-vocrest-start-files");
    ASSERT_TRUE(take.written);
    const std::string project = (take.folder.path / "song.zandrel-vocrest").string();
    {
        // The project is written from a separate session, so the window's own session knows
        // nothing of it until the file is opened.
        Session made = Session::make(48000);
        ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(made, "file.save",
                                                                zandrel_vocrest_json::Value::object({{"path", project}})));
    }
    auto app = make_app({project, take.wav.string(), "/nowhere/b.wav"});
    zandrel_vocrest_ui::toolkit::Headless h;
    h.set_draw([&](zandrel_vocrest_ui::toolkit::Area& area) { app->ui(area); });
    const auto sources = [&] {
        std::lock_guard lock(shared->session_mutex);
        return shared->session.document.sources.size();
    };

    // The first frame is drawn before anything is opened, says what is coming and asks for the next.
    h.frame();
    EXPECT_EQ(sources(), 0u);
    EXPECT_EQ(app->editor().status_text(), "Opening song.zandrel-vocrest...");
    EXPECT_EQ(h.ui().repaint().take(), std::chrono::milliseconds(0));

    // The second hands the files to the editor: the project takes the window's one tab, the
    // take is read beside the window, and the frame returns with the lock free.
    ::testing::internal::CaptureStderr();
    h.frame();
    {
        // Tried and not waited for: a frame that left the lock held would fail the test here
        // instead of hanging it.
        std::unique_lock lock(shared->session_mutex, std::try_to_lock);
        ASSERT_TRUE(lock.owns_lock());
        EXPECT_EQ(shared->session.project_path, project);
    }
    EXPECT_EQ(app->editor().inspect().projects.tabs.size(), 1u);
    // Fatal, because the next line reads the front of the running list.
    ASSERT_FALSE(!app->editor().working());
    EXPECT_TRUE(app->editor().inspect().running.front().importing());

    // Read, placed into the project, detected; the file that could not be read is said in the
    // window and on standard error.
    frames_until_idle(*app, h);
    // The capture is ended before the fatal check below, which could otherwise leave the test with
    // standard error still redirected.
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(!app->editor().working());
    EXPECT_NE(errors.find("zandrel-vocrest: /nowhere/b.wav: "), std::string::npos) << errors;
    EXPECT_NE(app->editor().status_text().find("/nowhere/b.wav: "), std::string::npos) << app->editor().status_text();
    EXPECT_EQ(app->editor().inspect().projects.tabs.size(), 1u);
    std::lock_guard lock(shared->session_mutex);
    EXPECT_EQ(shared->session.project_path, project);
    ASSERT_EQ(shared->session.document.sources.size(), 1u);
    EXPECT_FALSE(shared->session.document.sources.front().notes.empty());
    // The view went to the take once its notes were in, and its analysis file is beside it.
    const auto& log = shared->session.command_log;
    // zoom_to_first_source goes through the command registry, so the log shows whether the zoom
    // took place.
    EXPECT_NE(std::find(log.begin(), log.end(), "view.zoom"), log.end());
    EXPECT_TRUE(fs::exists(take.wav.string() + ".zandrel-vocrest-analysis"));
}

TEST_F(AppFixture, PathsNamedAtStartThatFailAreEachSaidOnceAndStartUpGoesOn) {
    // A device and a FIFO are refused at once (both blocked the start before).
    const zandrel_vocrest_testing::TempFolder scratch("standalone-pipe");
    const std::string fifo = (scratch.path / "pipe.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // "--version" counts as a file name here: options are sorted out in `run` and files_named,
    // before an App exists, so the App tries to open whatever it is given.
    const std::vector<std::string> paths{"/nowhere/a.wav", "--version", "/nowhere/B.ZANDREL-VOCREST", "/dev/zero", fifo};
    auto app = make_app(paths);
    zandrel_vocrest_ui::toolkit::Headless h;
    h.set_draw([&](zandrel_vocrest_ui::toolkit::Area& area) { app->ui(area); });
    ::testing::internal::CaptureStderr();
    h.frame(2);
    frames_until_idle(*app, h);
    ::unlink(fifo.c_str());
    const std::string errors = ::testing::internal::GetCapturedStderr();
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string start = "zandrel-vocrest: " + path + ": ";
        const std::size_t at = errors.find(start);
        ASSERT_NE(at, std::string::npos) << errors;
        // Cuts out the one line for this path. The search after the prefix then shows that the
        // error text does not repeat it, as in "zandrel-vocrest: a.wav: a.wav: gone".
        const std::string line = errors.substr(at, errors.find('\n', at) - at);
        EXPECT_EQ(line.find(path, start.size()), std::string::npos) << line;
    }
    EXPECT_NE(errors.find("zandrel-vocrest: /dev/zero: not a regular file\n"), std::string::npos) << errors;
    EXPECT_FALSE(app->editor().status_text().empty());
    std::lock_guard lock(shared->session_mutex);
    EXPECT_TRUE(shared->session.document.sources.empty());
    const auto& log = shared->session.command_log;
    EXPECT_EQ(std::find(log.begin(), log.end(), "view.zoom"), log.end());   // no zoom without a source
}

TEST_F(AppFixture, TheViewStaysWhereTheUserMovedItWhileTheTakeWasDetected) {
    const zandrel_vocrest_standalone::testing::SungTake take("zandrel-vocrest-start-moved");
    ASSERT_TRUE(take.written);
    auto app = make_app({take.wav.string()});
    zandrel_vocrest_ui::toolkit::Headless h;
    h.set_draw([&](zandrel_vocrest_ui::toolkit::Area& area) { app->ui(area); });
    // Two frames are needed: the second hands the files over and records the view in zoom_from_. A
    // move made before that would become part of the recorded view, and the zoom would still
    // happen.
    h.frame(2);
    {
        std::lock_guard lock(shared->session_mutex);
        // The start now differs from the recorded one by 1000, so the comparison in App::ui fails
        // and the pending zoom is dropped for good.
        shared->session.view.start += 1000.0;   // what a scroll does
    }
    frames_until_idle(*app, h);
    std::lock_guard lock(shared->session_mutex);
    ASSERT_EQ(shared->session.document.sources.size(), 1u);
    EXPECT_FALSE(shared->session.document.sources.front().notes.empty());
    const auto& log = shared->session.command_log;
    EXPECT_EQ(std::find(log.begin(), log.end(), "view.zoom"), log.end());
}

// The view fitted to the first take at start leaves the project's selection as it was saved.
TEST(StartUpTest, ZoomingToTheFirstTakeKeepsTheSelection) {
    Session session = Session::make(48000);
    zandrel_vocrest_ui::fixture::add_track(session, "Lead", {zandrel_vocrest_ui::fixture::note(1, 96000, 144000, 6000.0f),
                                                             zandrel_vocrest_ui::fixture::note(2, 192000, 240000, 6100.0f)});
    // The two selections differ, so the checks below would also notice if they were put back the
    // wrong way round.
    session.document.selection = {2};
    session.document.last_selection = {1};
    const double length_before = session.view.length;
    ASSERT_TRUE(zandrel_vocrest_standalone::zoom_to_first_source(session));
    // Shows that the zoom really ran; an early return would leave the selection untouched as well.
    EXPECT_NE(session.view.length, length_before);
    EXPECT_EQ(session.document.selection, std::vector<std::uint64_t>{2});
    EXPECT_EQ(session.document.last_selection, std::vector<std::uint64_t>{1});
}

TEST(StartUpTest, AFileThatCannotBeOpenedIsNamedOnceInItsLine) {
    Session session = Session::make(48000);
    const std::string path = "/nowhere/x.wav";
    auto result = zandrel_vocrest_commands::registry::execute(session, "source.import",
                                                              zandrel_vocrest_json::Value::object({{"path", path}}));
    ASSERT_FALSE(result);
    const std::string line = zandrel_vocrest_ui::projects::failure_text(path, result.error().text());
    // The path must stand at position 0, and the search from position 1 must find no second one.
    EXPECT_EQ(line.find(path), 0u) << line;
    EXPECT_EQ(line.find(path, 1), std::string::npos) << line;
    // An error that does not name the file gets its path in front.
    EXPECT_EQ(zandrel_vocrest_ui::projects::failure_text("a.wav", "io: gone"), "a.wav: io: gone");
}

}  // namespace
