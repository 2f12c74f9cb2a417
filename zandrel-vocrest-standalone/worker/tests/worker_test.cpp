#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_standalone/worker.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/wav_file.h"

namespace player = zandrel_vocrest_standalone::player;
namespace worker = zandrel_vocrest_standalone::worker;
namespace transfer = zandrel_vocrest_engine::transfer;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_json::Value;

namespace {

Value run(player::PlayerShared& shared, std::string_view name, Value args) {
    auto result = zandrel_vocrest_commands::registry::execute(shared.session, name, std::move(args));
    EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error().text());
    return result ? *result : Value();
}

// A take of `frames` frames of a 0.5 amplitude ramp, recorded at project position `start`.
transfer::TakePtr make_take(std::size_t frames, std::int64_t start) {
    auto [recorder, feeder] = transfer::recorder(4, 8);
    feeder.stock(1, 1);
    std::vector<float> samples(frames, 0.5f);
    const std::span<const float> channel(samples);
    recorder.process(std::span<const std::span<const float>>(&channel, 1), start, true, true);
    recorder.end_take();
    return feeder.take_finished();
}

TEST(PlayBufferTest, ClicksAndLevelOfAnEmptyProject) {
    struct Case {
        std::uint32_t numerator;
        float master_db;
        std::uint32_t output_rate;
        std::int64_t second_beat;   // position of beat 1 in buffer frames
    };
    const Case cases[] = {
        {4, 0.0f, 0, 24000},
        {3, -200.0f, 0, 24000},
        {4, 0.0f, 44100, 22050},
    };
    for (const auto& c : cases) {
        auto shared = player::make_player(Session::make(48000));
        shared->session.document.time_signatures.changes.front().numerator = c.numerator;
        shared->session.transport.master_db = c.master_db;
        const auto buffer = worker::render_play_buffer(*shared, 7, c.output_rate);
        EXPECT_EQ(buffer.revision, 7u);
        EXPECT_EQ(buffer.rate, c.output_rate != 0 ? c.output_rate : 48000u);
        // 600 seconds of beats at the default 120 BPM from sample 0.
        ASSERT_EQ(buffer.clicks.size(), 1200u);
        EXPECT_EQ(buffer.clicks[1].position, c.second_beat);
        for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(buffer.clicks[b].accent, b % c.numerator == 0) << b;
    }
}

struct WorkerFixture : ::testing::Test {
    zandrel_vocrest_testing::TempFolder folder{"zandrel-vocrest-standalone-worker"};
    player::PlayerHandle shared = player::make_player(Session::make(48000));

    void import_sine(double seconds, double rate) {
        const auto path = folder.path / "sine.wav";
        zandrel_vocrest_testing::wav_file::write_mono_float(
            path, zandrel_vocrest_testing::test_signals::sine(440.0, rate, static_cast<std::size_t>(seconds * rate), 0.5),
            static_cast<std::uint32_t>(rate));
        run(*shared, "source.import", Value::object({{"path", path.string()}}));
    }
};

TEST_F(WorkerFixture, PlayBufferIsConvertedForAnotherOutputRateAndScaledByTheMaster) {
    import_sine(0.5, 48000);
    shared->session.transport.master_db = -6.0f;
    const auto same = worker::render_play_buffer(*shared, 1, 48000);
    const auto slower = worker::render_play_buffer(*shared, 1, 44100);
    ASSERT_GT(same.frames(), 0u);
    EXPECT_EQ(slower.rate, 44100u);
    EXPECT_NEAR(static_cast<double>(slower.frames()), same.frames() * 44100.0 / 48000.0, 1.0);
    float peak = 0.0f;
    for (const auto& channel : same.channels)
        for (float s : channel) peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, 0.5f * std::pow(10.0f, -6.0f / 20.0f), 0.02f);
    // A mono take in the middle plays one channel on both sides: its render is kept once.
    EXPECT_EQ(same.channels.size(), 1u);
    EXPECT_EQ(slower.channels.size(), 1u);
    run(*shared, "track.set", Value::object({{"track", shared->session.document.tracks.front().id}, {"pan", 0.5}}));
    const auto panned = worker::render_play_buffer(*shared, 2, 48000);
    ASSERT_EQ(panned.channels.size(), 2u);
    EXPECT_EQ(panned.channels[0].size(), panned.channels[1].size());
}

TEST_F(WorkerFixture, RecordingsGetUniqueNamesAndAreImportedAtTheirStartAndRate) {
    import_sine(0.1, 48000);
    const auto recordings = folder.path / "Recordings";
    const auto first = worker::write_recording(*shared, *make_take(4410, 96000), recordings, 44100);
    const auto second = worker::write_recording(*shared, *make_take(4410, 96000), recordings, 44100);
    ASSERT_TRUE(first && second) << (first ? "" : first.error().text());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->filename().string().rfind("recording-", 0), 0u);
    EXPECT_EQ(shared->revision.load(), 3u);
    const auto& document = shared->session.document;
    ASSERT_EQ(document.sources.size(), 3u);
    // The 44.1 kHz file was converted to the project's rate: 0.1 s stays 0.1 s.
    const auto& audio = shared->session.audio.at(document.sources[1].id);
    EXPECT_EQ(audio->sample_rate, 48000u);
    EXPECT_NEAR(static_cast<double>(audio->frames()), 4800.0, 2.0);
    bool placed = false;
    for (const auto& track : document.tracks)
        for (const auto& clip : track.clips) placed = placed || (clip.source == document.sources[1].id && clip.position == 96000);
    EXPECT_TRUE(placed);
}

TEST_F(WorkerFixture, FirstRecordingOfAnEmptyProjectIsPlacedAtItsOwnRate) {
    ASSERT_TRUE(worker::write_recording(*shared, *make_take(441, 96000), folder.path, 44100));
    const auto& document = shared->session.document;
    ASSERT_EQ(document.sources.size(), 1u);
    EXPECT_EQ(document.sample_rate, 44100u);
    EXPECT_EQ(document.tracks.front().clips.front().position, 88200);
}

TEST_F(WorkerFixture, RecordingFolderThatCannotBeMadeIsAnError) {
    const auto blocker = folder.path / "file";
    zandrel_vocrest_testing::wav_file::write_mono_float(blocker, {0.0f}, 48000);
    const auto written = worker::write_recording(*shared, *make_take(100, 0), blocker / "Recordings", 48000);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().text().find("Not a directory"), std::string::npos) << written.error().text();
    EXPECT_TRUE(shared->session.document.sources.empty());
}

TEST_F(WorkerFixture, PassCopiesTheTransportAndDisarmsWhenTheEditorStopped) {
    auto [recorder, feeder] = transfer::recorder(4, 8);
    worker::Worker state{folder.path, shared, std::move(feeder)};
    shared->session.document.locators = zandrel_vocrest_model::SampleSpan::make(100, 900);
    shared->session.transport.cycle = true;
    shared->session.transport.metronome = true;
    shared->session.transport.recording = true;
    worker::step(state);
    EXPECT_TRUE(shared->recording.load());
    EXPECT_TRUE(player::CYCLE_ON.load() && player::METRONOME.load());
    EXPECT_EQ(player::CYCLE_START.load(), 100);
    EXPECT_EQ(player::CYCLE_END.load(), 900);
    EXPECT_EQ(shared->buffer.snapshot()->revision, 1u);
    EXPECT_GT(state.recorder.fresh_count(), 0u);
    shared->disarm_requested = true;
    shared->session.document.locators.reset();
    worker::step(state);
    EXPECT_FALSE(shared->session.transport.recording);
    EXPECT_FALSE(shared->recording.load());
    EXPECT_FALSE(player::CYCLE_ON.load());
    EXPECT_EQ(player::CYCLE_END.load(), 0);
    player::METRONOME = false;
}


}  // namespace
