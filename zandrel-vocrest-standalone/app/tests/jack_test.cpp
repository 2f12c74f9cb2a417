// Playing and recording through a real audio server: a JACK server on its dummy driver, our
// output looped into our input, a tone played from the project and recorded back into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "jack_server.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_standalone/streams.h"
#include "zandrel_vocrest_standalone/worker.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/wav_file.h"

namespace audio = zandrel_vocrest_standalone::audio;
namespace player = zandrel_vocrest_standalone::player;
namespace worker = zandrel_vocrest_standalone::worker;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_standalone::testing::JackServer;

namespace {

template <typename Predicate>
bool wait_for(Predicate done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Loop {
    std::vector<float> recorded;   // the recorded source as imported, project rate
    std::uint32_t imported_rate = 0;
    std::uint32_t file_rate = 0;
    Value status;
    std::int64_t edited_at = -1;   // the playhead when `edit` ran
};

// Something done to the session while it plays, under its lock, once the playhead passes
// `at`; it raises the revision as a command run by the editor does.
struct PlayingEdit {
    std::int64_t at = 0;
    std::function<void(Session&)> edit;
};

// Plays `seconds` of a second's 440 Hz tone (or a longer one, `tone_seconds`, at `tone_hz`) from
// a 48 kHz project on a server at `server_rate`, records it through the loop and gives back
// what was imported.
void play_and_record(unsigned server_rate, Loop& loop, double seconds = 0.6, double tone_seconds = 1.0,
                     const PlayingEdit& during = {}, double tone_hz = 440.0) {
    if (zandrel_vocrest_standalone::testing::on_path("jackd").empty()) GTEST_SKIP() << "jackd is not installed";
    JackServer server(server_rate);
    ASSERT_TRUE(server.ready()) << "the JACK server did not start";
    ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    audio::set_backend(audio::portaudio_backend());
    // PortAudio lets go of the server before the server stops, whichever way the test ends.
    struct Release {
        ~Release() { audio::set_backend(nullptr); }
    } release;

    zandrel_vocrest_testing::TempFolder folder{"zandrel-vocrest-standalone-jack"};
    const auto tone = folder.path / "tone.wav";
    zandrel_vocrest_testing::wav_file::write_mono_float(tone, zandrel_vocrest_testing::test_signals::sine(tone_hz, 48000.0, static_cast<std::size_t>(tone_seconds * 48000), 0.5),
                                                        48000);
    auto session = Session::make(48000);
    ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(session, "source.import", Value::object({{"path", tone.string()}, {"no_detect", true}})));
    auto shared = player::make_player(std::move(session));

    auto [recorder, recorder_worker] = zandrel_vocrest_engine::transfer::recorder(8, 64);
    auto box = std::make_shared<audio::RecorderBox>();
    box->recorder = std::move(recorder);
    ASSERT_TRUE(worker::spawn(worker::Worker{folder.path / "Recordings", shared, std::move(recorder_worker)}));
    {
        audio::Streams streams = audio::start(shared, box, {"JACK", "", "", 48000, 256});
        loop.status = shared->audio_status_copy();
        ASSERT_TRUE(streams.output && streams.input) << "no streams on the JACK server";
        const std::string looped = server.loop_back();
        ASSERT_TRUE(looped.empty()) << looped;
        const std::uint32_t output_rate = shared->output_rate.load();
        ASSERT_TRUE(wait_for(
            [&] {
                const auto buffer = shared->buffer.snapshot();
                return buffer->held_frames() > 0 && buffer->rate == output_rate;
            },
            std::chrono::seconds(60)));
        {
            std::lock_guard lock(shared->session_mutex);
            shared->session.transport.recording = true;
        }
        ASSERT_TRUE(wait_for([&] { return shared->recording.load(); }, std::chrono::seconds(10)));
        shared->playing = true;
        if (during.edit) {
            ASSERT_TRUE(wait_for([&] { return shared->position.load() >= during.at; }, std::chrono::seconds(20)));
            std::lock_guard lock(shared->session_mutex);
            loop.edited_at = shared->position.load();
            during.edit(shared->session);
            shared->raise_revision();
        }
        const auto end = static_cast<std::int64_t>(seconds * 48000);
        ASSERT_TRUE(wait_for([&] { return shared->position.load() >= end; }, std::chrono::seconds(20)));
        shared->playing = false;
        ASSERT_TRUE(wait_for(
            [&] {
                std::lock_guard lock(shared->session_mutex);
                return shared->session.document.sources.size() == 2;
            },
            std::chrono::seconds(60)));
    }
    {
        std::lock_guard lock(shared->session_mutex);
        const auto& source = shared->session.document.sources[1];
        const auto& audio = shared->session.audio.at(source.id);
        loop.recorded = audio->channels.at(0).to_vector();
        loop.imported_rate = audio->sample_rate;
        auto file = zandrel_vocrest_model::audio_file::load(source.path);
        ASSERT_TRUE(file);
        loop.file_rate = file->sample_rate;
    }
    shared->quit = true;
    EXPECT_TRUE(wait_for([&] { return shared->worker_ended.load(); }, std::chrono::seconds(60)));
}

TEST(JackTest, PlaysAProjectAndRecordsItBackAtTheRightPitch) {
    Loop loop;
    play_and_record(48000, loop);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(loop.status.find("host")->as_string(), "JACK");
    EXPECT_EQ(loop.status.find("output_rate")->as_u64(), 48000u);
    EXPECT_EQ(loop.file_rate, 48000u);
    EXPECT_EQ(loop.imported_rate, 48000u);
    EXPECT_NEAR(zandrel_vocrest_standalone::testing::tone_frequency(loop.recorded, 48000.0), 440.0, 2.0);
}

TEST(JackTest, AnEditWhilePlayingIsHeardWithinATenthOfASecondAndCrossfaded) {
    // The track drops by 20 dB 0.8 s into a 2-second tone. The recording holds the tone from
    // its onset (the loop's latency) on: the drop, measured from the onset, lies within 100 ms
    // of the playhead at the command, and no sample steps further than the tone itself does
    // (0.5 * 2 pi 437 / 48000 = 0.029 a sample) plus the crossfade's share. At 437 Hz no block
    // edge near the command meets a zero crossing, where a switch without a fade would not show.
    Loop loop;
    const PlayingEdit drop{38400, [](Session& session) {
                               (void)zandrel_vocrest_commands::registry::execute(
                                   session, "track.set",
                                   Value::object({{"track", session.document.tracks.front().id}, {"gain_db", -20.0}}));
                           }};
    play_and_record(48000, loop, 1.6, 2.0, drop, 437.0);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    ASSERT_GE(loop.edited_at, 38400);
    const auto& recorded = loop.recorded;
    const auto onset = std::find_if(recorded.begin(), recorded.end(), [](float x) { return std::abs(x) > 0.05f; });
    ASSERT_NE(onset, recorded.end());
    const auto at_onset = static_cast<std::int64_t>(onset - recorded.begin());
    // The drop: the first 10 ms after the onset whose peak is under half the tone's.
    std::int64_t dropped = -1;
    for (std::int64_t i = at_onset + 480; i + 480 < static_cast<std::int64_t>(recorded.size()); i += 48) {
        float peak = 0.0f;
        for (std::int64_t k = i; k < i + 480; ++k) peak = std::max(peak, std::abs(recorded[static_cast<std::size_t>(k)]));
        if (peak < 0.25f) {
            dropped = i;
            break;
        }
    }
    ASSERT_GE(dropped, 0) << "the drop was never heard";
    const double late = static_cast<double>(dropped - at_onset - loop.edited_at) / 48000.0;
    EXPECT_LT(late, 0.1) << "heard " << late << " s after the command";
    ::testing::Test::RecordProperty("heard_after_ms", std::to_string(late * 1000.0));
    float largest_step = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(at_onset) + 1; i < static_cast<std::size_t>(dropped + 480); ++i)
        largest_step = std::max(largest_step, std::abs(recorded[i] - recorded[i - 1]));
    EXPECT_LT(largest_step, 0.035f);
    ::testing::Test::RecordProperty("largest_step", std::to_string(largest_step));
}

TEST(JackTest, ServerAt44100PlaysA48kProjectAtTheRightPitch) {
    Loop loop;
    play_and_record(44100, loop);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(loop.status.find("output_rate")->as_u64(), 44100u);
    const auto& notices = loop.status.find("notices")->as_array();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0].as_string(), "Output device system does not support 48000 Hz and runs at 44100 Hz.");
    // The recording is written at the input stream's rate; the import converts it.
    EXPECT_EQ(loop.file_rate, 44100u);
    EXPECT_EQ(loop.imported_rate, 48000u);
    EXPECT_NEAR(zandrel_vocrest_standalone::testing::tone_frequency(loop.recorded, 48000.0), 440.0, 2.0);
}

}  // namespace
