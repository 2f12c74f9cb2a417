/*
 * Drives a host over a real shared player without any audio stream: each test calls the host and
 * then checks the player's fields, or sets the fields and checks the host's answer. The device
 * test puts a fake backend behind the audio functions instead. That backend is process-wide state,
 * so the test has to take it out again at its end.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_standalone/fake_audio.h"
#include "zandrel_vocrest_standalone/standalone_host.h"

namespace player = zandrel_vocrest_standalone::player;
namespace audio = zandrel_vocrest_standalone::audio;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_standalone::StandaloneHost;
using zandrel_vocrest_ui::MonitorEvent;

namespace {

TEST(StandaloneHostTest, TransportStopDisarmsAndLocateNeverGoesNegative) {
    auto shared = player::make_player(Session::make(48000));
    StandaloneHost host(shared);
    host.play();
    EXPECT_TRUE(host.playing());
    shared->session.transport.recording = true;
    // Both recording flags are set, the session's and its mirror. `stop` clears only the mirror
    // and leaves a request for the session's flag, which is why the checks below look at the
    // mirror and the request.
    shared->recording = true;
    {
        // The editor may stop while it holds the session lock.
        std::lock_guard held(shared->session_mutex);
        // This thread already holds the mutex, so a `stop` that locked the session could not get
        // through here.
        host.stop();
    }
    EXPECT_FALSE(host.playing());
    EXPECT_FALSE(shared->recording.load());
    EXPECT_TRUE(shared->disarm_requested.load());
    host.locate(-20);
    EXPECT_EQ(host.position(), 0);
    host.locate(480);
    EXPECT_EQ(host.position(), 480);
    host.content_changed();
    // The revision starts at 1, so one change makes it 2.
    EXPECT_EQ(shared->revision.load(), 2u);
    // The answers that the host does not override come from the base class.
    EXPECT_FALSE(host.is_plugin() || host.is_ara() || host.host_tempo() || host.transfer_armed(shared->session));
    EXPECT_TRUE(host.take_tempo_changes().empty() && host.plugin_instances().empty());
    EXPECT_TRUE(host.multiple_projects() && host.detect_in_background());
}

TEST(StandaloneHostTest, AuditionKeepsSixtyFourTonesAndMonitoringFollowsTheGesture) {
    auto shared = player::make_player(Session::make(48000));
    StandaloneHost host(shared);
    // Six tones more than the 64 that the preview keeps; the rest are dropped and the request
    // still counts.
    std::vector<double> tones(70, 220.0);
    host.play_scale(tones);
    EXPECT_EQ(shared->preview.count.load(), 64u);
    EXPECT_FALSE(shared->preview.together.load());
    // An empty chord is a request too: it sets the tone count to 0, switches to sounding together
    // and raises the request count to 2.
    host.play_chord(std::span<const double>());
    EXPECT_EQ(shared->preview.count.load(), 0u);
    EXPECT_TRUE(shared->preview.together.load());
    EXPECT_EQ(shared->preview.requests.load(), 2u);

    host.monitor(MonitorEvent::start(9));
    EXPECT_TRUE(shared->monitor.is_active());
    EXPECT_EQ(shared->monitor.note_id.load(), 9u);
    host.monitor(MonitorEvent::update(25.0));
    EXPECT_FLOAT_EQ(shared->monitor.value.load(), 25.0f);
    host.monitor(MonitorEvent::end());
    EXPECT_FALSE(shared->monitor.is_active());
}

TEST(StandaloneHostTest, LevelsAreTakenOnceAndNoticesComeFromTheStatus) {
    auto shared = player::make_player(Session::make(48000));
    StandaloneHost host(shared);
    EXPECT_TRUE(host.audio_notices().empty());
    shared->peaks.record(0, 0.5f);
    EXPECT_FLOAT_EQ(host.output_levels()->left, 0.5f);
    // The first reading took the peak of 0.5, so this one finds zeros, yet still holds a value.
    const auto again = host.output_levels();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->left, 0.0f);
    EXPECT_EQ(again->right, 0.0f);
    // The number between the two strings must be skipped without ending the list.
    shared->set_audio_status(Value::object({{"notices", Value::array({Value("one"), Value(3), Value("two")})}}));
    EXPECT_EQ(host.audio_notices(), (std::vector<std::string>{"one", "two"}));
    // Here the notices are a string and not an array, which reads as no notices.
    shared->set_audio_status(Value::object({{"notices", "none"}}));
    EXPECT_TRUE(host.audio_notices().empty());
}

TEST(StandaloneHostTest, DeviceListsComeFromTheAudioSystems) {
    auto backend = std::make_shared<audio::FakeBackend>();
    auto jack = std::make_shared<audio::FakeSystem>("JACK");
    jack->fake_devices.push_back({{"system", 2, 2}, {2, 48000}, {2, 48000}, {}, {}});
    // This device has no input side, so it appears in the output list and is absent from the input
    // list below.
    jack->fake_devices.push_back({{"monitor only", 2, 0}, {2, 48000}, {}, {}, {}});
    backend->systems = {jack, std::make_shared<audio::FakeSystem>("ALSA")};
    audio::set_backend(backend);
    StandaloneHost host(player::make_player(Session::make(48000)));
    EXPECT_EQ(host.audio_systems(), (std::vector<std::string>{"JACK", "ALSA"}));
    EXPECT_EQ(host.audio_devices(), (std::vector<std::string>{"system", "monitor only"}));
    // The system name is matched without regard to case or surrounding spaces.
    EXPECT_EQ(host.audio_input_devices(" jack "), (std::vector<std::string>{"system"}));
    EXPECT_TRUE(host.audio_output_devices("ALSA").empty());
    // A listing that fails shows up as an empty list, not as an error.
    jack->list_fails = true;
    EXPECT_TRUE(host.audio_devices().empty());
    // Removes the fake, so that later tests in this process do not get its devices.
    audio::set_backend(nullptr);
}

}  // namespace
