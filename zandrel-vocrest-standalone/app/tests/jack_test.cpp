// Playing and recording through a real audio server: a JACK server on its dummy driver, our
// output looped into our input, a tone played from the project and recorded back into it.
#include <gtest/gtest.h>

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
};

// Plays 0.6 seconds of 440 Hz from a 48 kHz project on a server at `server_rate`, records it
// through the loop and gives back what was imported.
void play_and_record(unsigned server_rate, Loop& loop) {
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
    zandrel_vocrest_testing::wav_file::write_mono_float(tone, zandrel_vocrest_testing::test_signals::sine(440.0, 48000.0, 48000, 0.5),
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
                return buffer->frames() > 0 && buffer->rate == output_rate;
            },
            std::chrono::seconds(60)));
        {
            std::lock_guard lock(shared->session_mutex);
            shared->session.transport.recording = true;
        }
        ASSERT_TRUE(wait_for([&] { return shared->recording.load(); }, std::chrono::seconds(10)));
        shared->playing = true;
        ASSERT_TRUE(wait_for([&] { return shared->position.load() >= 28800; }, std::chrono::seconds(20)));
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
