#include <gtest/gtest.h>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_standalone/app.h"
#include "zandrel_vocrest_standalone/fake_audio.h"
#include "zandrel_vocrest_commands/registry.h"
#include "sung_take.h"
#include "zandrel_vocrest_ui/headless.h"

#include <algorithm>
#include <thread>

namespace audio = zandrel_vocrest_standalone::audio;
namespace player = zandrel_vocrest_standalone::player;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_standalone::App;
using zandrel_vocrest_standalone::StandaloneHost;

namespace {

struct AppFixture : ::testing::Test {
    std::shared_ptr<audio::FakeSystem> system = std::make_shared<audio::FakeSystem>("Fake");
    player::PlayerHandle shared = player::make_player(Session::make(48000));
    audio::SharedRecorder recorder = std::make_shared<audio::RecorderBox>();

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
    void TearDown() override { audio::set_backend(nullptr); }

    std::unique_ptr<App> make_app(std::vector<std::string> imports = {}) {
        zandrel_vocrest_ui::EditorApp editor;
        auto settings = audio::AudioSettings::from_prefs(editor.prefs_window.prefs);
        auto streams = audio::start(shared, recorder, settings);
        return std::make_unique<App>(std::move(editor), StandaloneHost(shared), std::move(streams), settings, recorder,
                                     std::move(imports));
    }
};

TEST_F(AppFixture, AudioRestartsOnceForEachChangeOfItsPreferences) {
    auto app = make_app();
    ASSERT_EQ(system->streams().size(), 2u);
    const auto* first = system->streams().front();
    EXPECT_FALSE(app->sync_audio());
    app->editor().prefs_window.prefs.buffer_size = 128;
    EXPECT_TRUE(app->sync_audio());
    EXPECT_FALSE(app->sync_audio());
    ASSERT_EQ(system->streams().size(), 2u);
    EXPECT_NE(system->streams().front(), first);
    EXPECT_EQ(*system->streams().front()->request().buffer_frames, 128u);

    // A device that cannot be opened leaves that direction silent and is not retried.
    app->editor().prefs_window.prefs.audio_device = "busy";
    EXPECT_TRUE(app->sync_audio());
    EXPECT_FALSE(app->sync_audio());
    ASSERT_EQ(system->streams().size(), 1u);
    EXPECT_EQ(system->streams().front()->request().direction, audio::Direction::input);
    StandaloneHost host(shared);
    EXPECT_EQ(host.audio_notices(),
              (std::vector<std::string>{"Output device Busy Headphones could not be opened, so there is no output audio."}));
    app->editor().prefs_window.prefs.audio_device = "speakers";
    EXPECT_TRUE(app->sync_audio());
    EXPECT_EQ(system->streams().size(), 2u);

    // A project at another rate: the streams are opened again for it, once.
    system->fake_devices[0].output_ranges.push_back({2, 44100, 44100});
    shared->sample_rate = 44100;
    EXPECT_TRUE(app->sync_audio());
    EXPECT_FALSE(app->sync_audio());
    EXPECT_EQ(shared->output_rate.load(), 44100u);
    EXPECT_EQ(shared->input_rate.load(), 48000u);
}

TEST_F(AppFixture, ClosingTheWindowSetsQuitAndClosesTheStreams) {
    auto app = make_app();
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
    h.ui().repaint().take();
    h.frame();
    EXPECT_EQ(h.ui().repaint().take(), std::nullopt);
    shared->playing.store(true);
    h.frame();
    EXPECT_EQ(h.ui().repaint().take(), std::chrono::milliseconds(0));
    shared->playing.store(false);
}

TEST_F(AppFixture, ChangesOutsideTheWindowAreReportedOnceEach) {
    auto app = make_app();
    (void)app->outside_changed();
    EXPECT_FALSE(app->outside_changed());
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a command from the channel",
         [&] {
             std::lock_guard lock(shared->session_mutex);
             ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(
                 shared->session, "view.scroll", zandrel_vocrest_json::Value::object({{"cents", 100.0}})));
         }},
        {"a new revision", [&] { shared->raise_revision(); }},
        {"the playhead", [&] { shared->position.store(4800); }},
        {"playing", [&] { shared->playing.store(true); }},
        {"output peaks", [&] { shared->peaks.record(0, 0.5f); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        EXPECT_TRUE(app->outside_changed());
        EXPECT_FALSE(app->outside_changed());
    }
    shared->playing.store(false);
    // A busy session lock is no change and no wait.
    std::lock_guard lock(shared->session_mutex);
    EXPECT_TRUE(app->outside_changed());   // playing stopped
    EXPECT_FALSE(app->outside_changed());
}

TEST_F(AppFixture, TakesNamedAtStartWaitForTheFirstFrameAndAreDetectedBesideTheWindow) {
    const zandrel_vocrest_standalone::testing::SungTake take("zandrel-vocrest-start-imports");
    ASSERT_TRUE(take.written);
    auto app = make_app({take.wav.string(), "/nowhere/b.wav"});
    zandrel_vocrest_ui::toolkit::Headless h;
    h.set_draw([&](zandrel_vocrest_ui::toolkit::Area& area) { app->ui(area); });
    const auto sources = [&] {
        std::lock_guard lock(shared->session_mutex);
        return shared->session.document.sources.size();
    };

    // The first frame is drawn before anything is read, says what is coming and asks for the next.
    h.frame();
    EXPECT_EQ(sources(), 0u);
    EXPECT_EQ(app->editor().status, "Importing take.wav...");
    EXPECT_EQ(h.ui().repaint().take(), std::chrono::milliseconds(0));

    // The second imports: the audio is in, its detection runs with a row to cancel it by, and
    // the file that could not be read is said in the status line.
    ::testing::internal::CaptureStderr();
    h.frame();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("zandrel-vocrest: /nowhere/b.wav: "), std::string::npos) << errors;
    EXPECT_EQ(app->editor().status.rfind("/nowhere/b.wav: ", 0), 0u) << app->editor().status;
    EXPECT_EQ(sources(), 1u);
    ASSERT_EQ(app->editor().running.size(), 1u);
    EXPECT_NE(h.names().find("Detecting take.wav: "), std::string::npos) << h.names();
    // Once its notes are installed, the view goes to the take.
    for (int i = 0; i < 3000 && !app->editor().running.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        h.frame();
    }
    ASSERT_TRUE(app->editor().running.empty());
    std::lock_guard lock(shared->session_mutex);
    ASSERT_EQ(shared->session.document.sources.size(), 1u);
    EXPECT_FALSE(shared->session.document.sources.front().notes.empty());
    const auto& log = shared->session.command_log;
    EXPECT_NE(std::find(log.begin(), log.end(), "view.zoom"), log.end());
}

TEST(StartUpTest, AFileThatCannotBeOpenedIsNamedOnceInItsLine) {
    Session session = Session::make(48000);
    const std::string path = "/nowhere/x.wav";
    auto result = zandrel_vocrest_commands::registry::execute(session, "source.import",
                                                              zandrel_vocrest_json::Value::object({{"path", path}}));
    ASSERT_FALSE(result);
    const std::string line = zandrel_vocrest_standalone::failure_text(path, result.error().text());
    EXPECT_EQ(line.find(path), 0u) << line;
    EXPECT_EQ(line.find(path, 1), std::string::npos) << line;
    // An error that does not name the file gets its path in front.
    EXPECT_EQ(zandrel_vocrest_standalone::failure_text("a.wav", "io: gone"), "a.wav: io: gone");
}

}  // namespace
