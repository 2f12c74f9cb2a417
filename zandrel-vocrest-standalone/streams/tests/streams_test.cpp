/*
 * Drives the output callback, the stream opener and the input feeder directly, with a fake audio
 * system in place of hardware, so that each result is exact and repeatable. The output tests
 * publish a hand-made play buffer into a shared player, set its position and playing flag, render
 * one block and compare both the samples and the state left in the player. The opening tests
 * describe fake devices, start the streams and read back the chosen rates and the notices. The
 * last test feeds input blocks at chosen playheads and collects the finished takes from the
 * recorder's worker side. Cycle and metronome settings are globals shared by all tests, so a test
 * that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "zandrel_vocrest_standalone/fake_audio.h"
#include "zandrel_vocrest_standalone/streams.h"

namespace audio = zandrel_vocrest_standalone::audio;
namespace player = zandrel_vocrest_standalone::player;
using zandrel_vocrest_commands::Session;

namespace {

// A player at `project_rate` whose play buffer holds frame i as (i, -i) at `buffer_rate`.
player::PlayerHandle ramp_player(std::size_t frames, std::uint32_t project_rate = 48000, std::uint32_t buffer_rate = 48000) {
    auto shared = player::make_player(Session::make(project_rate));
    player::PlayBuffer buffer;
    buffer.rate = buffer_rate;
    buffer.project_rate = project_rate;
    auto window = std::make_shared<player::PlayWindow>();
    window->channels.resize(2);
    for (std::size_t i = 0; i < frames; ++i) {
        window->channels[0].push_back(static_cast<float>(i));
        window->channels[1].push_back(-static_cast<float>(i));
    }
    buffer.windows.push_back(std::move(window));
    shared->buffer.publish(std::move(buffer));
    return shared;
}

// Restores the globals in a destructor, so they are also reset when a fatal assertion leaves the
// test early. Declare it before changing any of them.
struct CycleReset {
    ~CycleReset() {
        player::CYCLE_ON = false;
        player::CYCLE_START = 0;
        player::CYCLE_END = 0;
        player::METRONOME = false;
    }
};

TEST(OutputPlayerTest, PlaysFrameByFrameAndWrapsTheCycle) {
    CycleReset reset;
    struct Case {
        bool cycle_on;
        // Positions are in frames and the cycle's end is exclusive: with a cycle from 2 to 5,
        // starting at 3, the frames heard are 3, 4, then 2 again, and 5 is never played. After six
        // frames the next one due is 3.
        std::int64_t start, end, position;
        std::vector<float> left;   // the block's left samples
        std::int64_t after;
    };
    const Case cases[] = {
        {false, 0, 0, 3, {3, 4, 5, 6, 7, 8}, 9},
        {true, 2, 5, 3, {3, 4, 2, 3, 4, 2}, 3},
        {true, 5, 5, 3, {3, 4, 5, 6, 7, 8}, 9},       // start >= end: no cycle
        {false, 0, 0, 8, {8, 9, 0, 0, 0, 0}, 14},     // past the end: silence, the position runs on
    };
    for (const auto& c : cases) {
        auto shared = ramp_player(10);
        player::CYCLE_ON = c.cycle_on;
        player::CYCLE_START = c.start;
        player::CYCLE_END = c.end;
        shared->position = c.position;
        shared->playing = true;
        audio::OutputPlayer output(shared, 48000);
        // The block starts at -1 rather than 0, so frames that the player must silence past the
        // end of the buffer fail the test if they are merely left untouched.
        std::vector<float> block(12, -1.0f);
        output.render(block, 2);
        for (std::size_t f = 0; f < 6; ++f) {
            EXPECT_EQ(block[2 * f], c.left[f]) << c.position << " frame " << f;
            EXPECT_EQ(block[2 * f + 1], -c.left[f]);
        }
        EXPECT_EQ(shared->position.load(), c.after);
        // Frames past the end count as played too: the last case has only two frames of material
        // but still adds six.
        EXPECT_EQ(shared->played_samples.load(), 6u);
    }
}

TEST(OutputPlayerTest, StoppedKeepsThePositionAndPlaysSilence) {
    auto shared = ramp_player(10);
    shared->position = 4;
    audio::OutputPlayer output(shared, 48000);
    // A stopped player must overwrite the block with zeros; the nonzero fill proves that it does.
    std::vector<float> block(8, 1.0f);
    output.render(block, 2);
    EXPECT_EQ(block, std::vector<float>(8, 0.0f));
    EXPECT_EQ(shared->position.load(), 4);
    EXPECT_EQ(shared->played_samples.load(), 0u);
}

TEST(OutputPlayerTest, MetronomeAccentsBarStartsAtTheHigherTone) {
    CycleReset reset;
    player::METRONOME = true;
    auto shared = player::make_player(Session::make(48000));
    player::PlayBuffer buffer;
    buffer.rate = 48000;
    // Each click is a frame and whether it is accented. No windows are published, so the clicks
    // are the only sound in the block.
    buffer.clicks = {{0, true}, {2000, false}};
    shared->buffer.publish(std::move(buffer));
    shared->playing = true;
    audio::OutputPlayer output(shared, 48000);
    std::vector<float> block(4000, 0.0f);   // mono: 4000 frames
    output.render(block, 1);
    // Frames within the 20 ms window (960 frames) of each click sound; the rest is silent.
    for (std::int64_t d : {1, 37, 500}) {
        const double fade = 1.0 - static_cast<double>(d) / 960.0;
        EXPECT_NEAR(block[d], std::sin(2.0 * M_PI * 1500.0 * d / 48000.0) * fade * 0.3, 1e-5) << d;
        EXPECT_NEAR(block[2000 + d], std::sin(2.0 * M_PI * 1000.0 * d / 48000.0) * fade * 0.3, 1e-5) << d;
    }
    // These two frames are the edges of the silence: the first after the accented click has ended
    // and the last before the second click begins.
    EXPECT_EQ(block[960], 0.0f);
    EXPECT_EQ(block[1999], 0.0f);
}

TEST(OutputPlayerTest, MetersTakeTheBlockPeaksAndMonoRightEqualsLeft) {
    struct Case {
        std::size_t channels;
        std::vector<std::vector<float>> buffer;   // the play buffer's channels
        float left, right;
    };
    // Peaks are absolute values, so -0.4 meters as 0.4. In the mono case the buffer's right
    // channel, with its larger 0.7, must not reach either meter.
    const Case cases[] = {
        {2, {{0.1f, -0.4f}, {-0.7f, 0.2f}}, 0.4f, 0.7f},
        {1, {{0.1f, -0.4f}, {-0.7f, 0.2f}}, 0.4f, 0.4f},
        {2, {{0.1f, -0.4f}}, 0.4f, 0.4f},   // a buffer of one channel plays it on both
    };
    for (const auto& c : cases) {
        auto shared = player::make_player(Session::make(48000));
        player::PlayBuffer buffer;
        buffer.rate = 48000;
        auto window = std::make_shared<player::PlayWindow>();
        for (const auto& channel : c.buffer) window->channels.emplace_back(channel);
        buffer.windows.push_back(std::move(window));
        shared->buffer.publish(std::move(buffer));
        shared->playing = true;
        audio::OutputPlayer output(shared, 48000);
        std::vector<float> block(2 * c.channels, 0.0f);
        output.render(block, c.channels);
        const auto [left, right] = shared->peaks.take();
        EXPECT_FLOAT_EQ(left, c.left);
        EXPECT_FLOAT_EQ(right, c.right);
        // Taking the peaks also clears them, so a second take with no render between reads zero on
        // both sides.
        EXPECT_EQ(shared->peaks.take(), std::make_pair(0.0f, 0.0f));
    }
}

// A buffer of `revision` holding one mono window of `level` over frames [0, 48000), with the
// windows of `replaced` as those it replaced.
player::PlayBuffer level_buffer(std::uint64_t revision, float level, std::vector<player::SharedWindow> replaced = {}) {
    player::PlayBuffer buffer;
    buffer.rate = 48000;
    buffer.project_rate = 48000;
    buffer.revision = revision;
    auto window = std::make_shared<player::PlayWindow>();
    window->channels.emplace_back(std::vector<float>(48000, level));
    buffer.windows.push_back(std::move(window));
    buffer.replaced = std::move(replaced);
    return buffer;
}

TEST(OutputPlayerTest, ANewRevisionWhilePlayingCrossfadesFromTheOneItReplaced) {
    // A level change from 0.8 to 0.08 arrives between two blocks. Heard while playing, it
    // fades over 10 ms (480 frames) from the old frames with no step larger than the fade's
    // own; heard at the first block of a play, or as more windows of the same revision, it
    // plays at once.
    struct Case {
        const char* name;
        bool playing_before;
        std::uint64_t next_revision;
        float first, after;   // the first frame of the block after, and frame 480 on
    };
    const Case cases[] = {
        {"edit while playing", true, 2, 0.8f, 0.08f},
        {"edit before the play", false, 2, 0.08f, 0.08f},
        {"same revision", true, 1, 0.08f, 0.08f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shared = player::make_player(Session::make(48000));
        // Kept as a named value because its windows are handed on below as those the next buffer
        // replaces; the fade reads the old level from them.
        const player::PlayBuffer old = level_buffer(1, 0.8f);
        shared->buffer.publish(old);
        shared->position = 1000;
        audio::OutputPlayer output(shared, 48000);
        std::vector<float> block(256, 0.0f);
        shared->playing = c.playing_before;
        // With playing false this block is silent, so revision 1 has not been heard and there is
        // nothing to fade from in the next block.
        output.render(block, 1);
        shared->playing = true;
        shared->buffer.publish(level_buffer(c.next_revision, 0.08f, old.windows));
        block.assign(1024, 0.0f);
        output.render(block, 1);
        // The tolerance is a little wider than one fade step, 0.72 / 480 = 0.0015, so the fade may
        // begin on the old level or one step into it.
        EXPECT_NEAR(block[0], c.first, 0.002f);
        float largest_step = 0.0f;
        for (std::size_t i = 1; i < block.size(); ++i) largest_step = std::max(largest_step, std::abs(block[i] - block[i - 1]));
        // The one percent allows for float rounding. In the two cases without a fade the block is
        // constant, so a late jump to the new level would also fail here.
        EXPECT_LE(largest_step, 0.72f / 480.0f * 1.01f);
        for (std::size_t i = 480; i < block.size(); ++i) ASSERT_FLOAT_EQ(block[i], c.after) << i;
    }
}

TEST(OutputPlayerTest, SlowerStreamAdvancesTheProjectAtItsRate) {
    // A 44.1 kHz stream plays a 48 kHz project: 441 output frames cover 480 project samples,
    // read from a buffer the worker already converted to 44.1 kHz.
    auto shared = ramp_player(1000, 48000, 44100);
    shared->playing = true;
    audio::OutputPlayer output(shared, 44100);
    std::vector<float> block(2 * 441, 0.0f);
    // The position counts project samples, not output frames: 441 * 48000 / 44100 = 480.
    output.render(block, 2);
    EXPECT_EQ(shared->position.load(), 480);
    for (std::size_t f = 0; f < 441; ++f) ASSERT_EQ(block[2 * f], static_cast<float>(f)) << f;
    // A buffer still at the project rate is read at the stream's pace: the pitch stays right.
    auto unconverted = ramp_player(1000, 48000, 48000);
    unconverted->playing = true;
    audio::OutputPlayer pace(unconverted, 44100);
    pace.render(block, 2);
    // The last output frame, 440, falls at 478.9 in the buffer and reads frame 478: the position
    // is rounded down, not interpolated.
    EXPECT_EQ(block[2 * 440], std::floor(440.0f * 48000.0f / 44100.0f));
}

// ---- opening -----------------------------------------------------------------------------

struct FakeAudio : ::testing::Test {
    std::shared_ptr<audio::FakeSystem> system = std::make_shared<audio::FakeSystem>("Fake");
    void SetUp() override {
        auto backend = std::make_shared<audio::FakeBackend>();
        backend->systems.push_back(system);
        audio::set_backend(backend);
    }
    void TearDown() override { audio::set_backend(nullptr); }

    // Devices are numbered in the order they are added, and the system's defaults refer to those
    // numbers. A missing direction is expressed by zero channels, although its rate ranges are
    // still filled in. Each range has equal ends, so a device offers exactly the listed rates and
    // nothing between.
    void add_device(std::string name, bool output, bool input, std::vector<std::uint32_t> rates, std::uint32_t default_rate) {
        audio::FakeDevice device;
        device.device = {std::move(name), static_cast<std::uint16_t>(output ? 2 : 0), static_cast<std::uint16_t>(input ? 1 : 0)};
        device.default_output = {2, default_rate};
        device.default_input = {1, default_rate};
        for (auto rate : rates) {
            device.output_ranges.push_back({2, rate, rate});
            device.input_ranges.push_back({1, rate, rate});
        }
        system->fake_devices.push_back(device);
    }
};

TEST_F(FakeAudio, StartOpensAtTheWantedRateOrTheDefaultAndReportsIt) {
    add_device("Speakers", true, false, {44100}, 44100);
    add_device("USB Mic", false, true, {44100, 48000}, 44100);
    system->default_output = 0;
    system->default_input = 1;
    auto shared = player::make_player(Session::make(48000));
    auto recorder = std::make_shared<audio::RecorderBox>();
    // The rate is settled for each device separately: the speakers lack 48000 and fall back to
    // their default of 44100, while the microphone runs at 48000 despite its default of 44100.
    // Both refuse the buffer of 0 frames.
    audio::Streams streams = audio::start(shared, recorder, {"", "", "usb", 48000, 0});
    ASSERT_TRUE(streams.output && streams.input);
    const auto status = shared->audio_status_copy();
    EXPECT_EQ(status.find("host")->as_string(), "Fake");
    EXPECT_EQ(status.find("output")->as_string(), "Speakers");
    EXPECT_EQ(status.find("output_rate")->as_u64(), 44100u);
    EXPECT_EQ(status.find("input_rate")->as_u64(), 48000u);
    EXPECT_EQ(shared->output_rate.load(), 44100u);
    std::vector<std::string> notices;
    for (const auto& note : status.find("notices")->as_array()) notices.push_back(note.as_string());
    // The whole list is compared, so order matters: output before input, and the rate before the
    // buffer size.
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "Output device Speakers does not support 48000 Hz and runs at 44100 Hz.",
                           "Output device Speakers refused a buffer of 0 frames and runs at its default buffer size.",
                           "Input device USB Mic refused a buffer of 0 frames and runs at its default buffer size.",
                       }));
    const auto open = system->streams();
    ASSERT_EQ(open.size(), 2u);
    // After the refusal the stream is requested with no buffer size at all, which leaves the
    // choice to the device.
    EXPECT_FALSE(open[0]->request().buffer_frames.has_value());
    EXPECT_TRUE(open[0]->started());
    streams.close();
    EXPECT_TRUE(system->streams().empty());
}

TEST_F(FakeAudio, TheDocumentsRateComesBeforeThePreferredRate) {
    add_device("Interface", true, true, {44100, 48000, 96000}, 96000);
    system->default_output = 0;
    system->default_input = 0;
    struct Case {
        std::uint32_t project_rate, preferred, opened;
    };
    // The three cases walk down the order of choice: 44100 is the project's own rate and is
    // supported; 22050 is not, so the preferred 48000 is taken; with neither 22050 nor 32000
    // supported, the device's default of 96000 remains.
    for (const Case c : {Case{44100, 48000, 44100}, Case{22050, 48000, 48000}, Case{22050, 32000, 96000}}) {
        auto shared = player::make_player(Session::make(c.project_rate));
        audio::Streams streams = audio::start(shared, std::make_shared<audio::RecorderBox>(), {"", "", "", c.preferred, 512});
        EXPECT_EQ(shared->output_rate.load(), c.opened) << c.project_rate;
        EXPECT_EQ(shared->input_rate.load(), c.opened) << c.project_rate;
    }
}

TEST_F(FakeAudio, MissingInputAndUnopenableOutputLeaveNoStreams) {
    add_device("Speakers", true, false, {48000}, 48000);
    // The device is listed and is the default, but opening it fails. No default input is set
    // either, so both directions end without a stream, each for its own reason.
    system->fake_devices[0].fails_to_open = true;
    system->default_output = 0;
    auto shared = player::make_player(Session::make(48000));
    audio::Streams streams = audio::start(shared, std::make_shared<audio::RecorderBox>(), {"", "", "", 48000, 512});
    EXPECT_FALSE(streams.output || streams.input);
    const auto status = shared->audio_status_copy();
    // The keys are still present with null values, so a reader of the status can look them up
    // without checking for them first.
    EXPECT_TRUE(status.find("input")->is_null());
    EXPECT_TRUE(status.find("input_rate")->is_null());
    EXPECT_TRUE(status.find("output")->is_null());
    std::vector<std::string> notices;
    for (const auto& note : status.find("notices")->as_array()) notices.push_back(note.as_string());
    EXPECT_EQ(notices, (std::vector<std::string>{"Output device Speakers could not be opened, so there is no output audio.",
                                                 "There is no input device."}));
}

// ---- input -------------------------------------------------------------------------------

TEST_F(FakeAudio, TakesAreAnchoredAtTheirStartAndSplitAtJumps) {
    auto [recorder, worker] = zandrel_vocrest_engine::transfer::recorder(8, 64);
    worker.stock(2, 4);
    auto box = std::make_shared<audio::RecorderBox>();
    box->recorder = std::move(recorder);
    auto shared = player::make_player(Session::make(48000));
    shared->recording = true;
    shared->playing = true;
    audio::InputFeeder feeder(shared, box, 48000, 1);
    const std::vector<float> block(256, 0.5f);
    // The playhead wobbles against the input blocks: still one take, anchored where it began.
    const std::int64_t playheads[] = {1256, 1500, 1790, 2040, 2310};
    for (std::int64_t p : playheads) {
        shared->position = p;
        feeder.record(block, 1);
    }
    // A locate far away starts a second take.
    shared->position = 96256;
    feeder.record(block, 1);
    // A block arriving while the player is stopped ends the open take and adds nothing to it, so
    // the second take stays at 256 frames. Without this call it would not be finished for the
    // worker to collect.
    shared->playing = false;
    feeder.record(block, 1);
    auto first = worker.take_finished();
    auto second = worker.take_finished();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->start, 1000);
    EXPECT_EQ(first->len, 5u * 256u);
    // The input is mono, yet the take carries two channels.
    EXPECT_EQ(first->channels.size(), 2u);
    EXPECT_EQ(second->start, 96000);
    EXPECT_EQ(second->len, 256u);
}

}  // namespace
