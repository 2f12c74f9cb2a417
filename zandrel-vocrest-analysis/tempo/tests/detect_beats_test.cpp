// The beat detection driver: guards, the classic path, neural failures and implausible
// neural beats, a handed-in neural result, the beat level last, and accuracy on click tracks.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "zandrel_vocrest_analysis/tempo.h"
#include "zandrel_vocrest_testing/beat_signals.h"

namespace za = zandrel_vocrest_analysis;
using zandrel_vocrest_model::Beats;
using zandrel_vocrest_model::Event;

namespace {

// The events are default-built because these tests need only their number: eight pass the onset
// guard under the default config, while three do not.
const std::vector<Event> enough_onsets(8);

za::tempo::TempoConfig classic_only() {
    za::tempo::TempoConfig c;
    c.neural.enabled = false;
    return c;
}

// Beats start at 0.1 s and are cut, not rounded, to whole samples. No downbeats or note are set,
// so a note found in a result was added by the driver.
Beats neural_at(double bpm, std::size_t n, std::uint32_t rate) {
    Beats b;
    for (std::size_t i = 0; i < n; ++i) b.beats.push_back(static_cast<std::int64_t>((0.1 + 60.0 / bpm * i) * rate));
    b.tracker = "beat_this";
    return b;
}

}  // namespace

TEST(DetectBeatsTest, GuardsOnAudioLengthAndOnsetCount) {
    const std::uint32_t rate = 44100;
    auto config = za::tempo::TempoConfig{};
    // The length limit is inclusive: at 44100 Hz, 11024 samples are refused and 11025 are
    // accepted. Both buffers are silent, so only their length can make the difference.
    const std::vector<float> too_short(rate / 4 - 1, 0.0f);
    const std::vector<float> quarter(rate / 4, 0.0f);
    // The same neural beats go into both calls, which shows that the length guard comes before a
    // handed-in result is used.
    EXPECT_FALSE(za::tempo::detect_beats_audio_with_neural(too_short, rate, enough_onsets, config, neural_at(120, 2, rate)));
    const auto through = za::tempo::detect_beats_audio_with_neural(quarter, rate, enough_onsets, config, neural_at(120, 2, rate));
    ASSERT_TRUE(through.has_value());
    EXPECT_EQ(through->tracker, "beat_this");
    const auto track = beat_signals::click_track(120.0, 10.0);
    // Ten seconds of clear clicks do not help when the event list is too short: the guard looks at
    // the list, not at the audio.
    EXPECT_FALSE(za::tempo::detect_beats_audio(track.samples, rate, std::vector<Event>(3), classic_only()));
    // With a minimum of 0 even an empty list passes, and beats are still found, so the classic
    // tracker reads them from the samples and not from the events.
    config.min_onsets = 0;
    config.neural.enabled = false;
    EXPECT_TRUE(za::tempo::detect_beats_audio(track.samples, rate, {}, config));
}

TEST(DetectBeatsTest, ClassicPathAndNeuralFailures) {
    const auto track = beat_signals::click_track(120.0, 12.0);
    // This result is the reference for the cases below, where a fallback must give the same beats.
    const auto classic = za::tempo::detect_beats_audio(track.samples, track.sample_rate, enough_onsets, classic_only());
    ASSERT_TRUE(classic.has_value());
    EXPECT_EQ(classic->tracker, "onset");
    EXPECT_TRUE(classic->tracker_note.empty());

    za::tempo::TempoConfig config;
    // A failed neural result is not an error of the driver: its text becomes the tracker note and
    // the classic beats are returned.
    const auto failed = za::tempo::detect_beats_audio_with_neural(
        track.samples, track.sample_rate, enough_onsets, config, zandrel_vocrest_math::fail("Beat This failed: boom"));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->tracker, "onset");
    EXPECT_EQ(failed->tracker_note, "Beat This failed: boom");
    EXPECT_EQ(failed->beats, classic->beats);

    // 45 BPM lies under the lower limit of 50 BPM, so the network's beats are rejected although
    // the pass itself succeeded.
    const auto rejected = za::tempo::detect_beats_audio_with_neural(track.samples, track.sample_rate, enough_onsets,
                                                                    config, neural_at(45.0, 20, track.sample_rate));
    ASSERT_TRUE(rejected.has_value());
    EXPECT_EQ(rejected->tracker, "onset");
    // Searching from position 0 and expecting 0 tests only how the note begins, so the rest of the
    // sentence can change without breaking this check.
    EXPECT_EQ(rejected->tracker_note.rfind("Beat This read 45.0 BPM from 20 beats", 0), 0u);

    // Without classic beats an implausible network result leaves nothing.
    const auto silent = beat_signals::silence(5.0);
    EXPECT_FALSE(za::tempo::detect_beats_audio_with_neural(silent.samples, silent.sample_rate, enough_onsets, config,
                                                           neural_at(45.0, 20, silent.sample_rate)));
    // With the neural pass disabled the handed-in result is dropped.
    EXPECT_EQ(za::tempo::detect_beats_audio_with_neural(track.samples, track.sample_rate, enough_onsets, classic_only(),
                                                        neural_at(120.0, 20, track.sample_rate)),
              classic);
    // The default network is not shipped: the classic beats carry the loader's text.
    if (!za::neural_beats::available()) {
        const auto missing = za::tempo::detect_beats_audio(track.samples, track.sample_rate, enough_onsets, config);
        ASSERT_TRUE(missing.has_value());
        EXPECT_EQ(missing->tracker_note,
                  "the Beat This model is not installed (none beside the executable or compiled in)");
    }
}

TEST(DetectBeatsTest, BeatLevelRunsLastAndAppendsItsSentence) {
    const auto track = beat_signals::click_track(180.0, 12.0);
    auto config = za::tempo::TempoConfig{};
    config.level.enabled = true;   // 180 BPM lies above the window of 70 to 160
    // Thinning by 2 brings 180 BPM to 90. The failure text stands before the thinning sentence
    // with one space between, which shows that the level works on the beats already chosen and
    // extends their note.
    const auto failed = za::tempo::detect_beats_audio_with_neural(
        track.samples, track.sample_rate, enough_onsets, config, zandrel_vocrest_math::fail("Beat This failed: boom"));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->tracker_note.rfind("Beat This failed: boom The beats were thinned to every 2th one", 0), 0u)
        << failed->tracker_note;
}

TEST(DetectBeatsTest, ClickAndDrumSignalsReachTheirTempoAndDownbeats) {
    std::vector<beat_signals::Track> tracks;
    for (double bpm : {60.0, 120.0, 180.0}) tracks.push_back(beat_signals::click_track(bpm, 20.0));
    tracks.push_back(beat_signals::drum_loop(110.0, 20.0));
    for (const auto& track : tracks) {
        SCOPED_TRACE(track.name);
        // The neural pass is off, so the figures below measure the onset tracker alone, whatever
        // network is installed.
        const auto beats = za::tempo::detect_beats_audio(track.samples, track.sample_rate, enough_onsets, classic_only());
        ASSERT_TRUE(beats.has_value());
        std::vector<double> seconds, downbeats;
        // Positions are in samples while the reference beats are in seconds, so they are divided
        // by the track's own rate.
        for (auto b : beats->beats) seconds.push_back(static_cast<double>(b) / track.sample_rate);
        for (auto b : beats->downbeats) downbeats.push_back(static_cast<double>(b) / track.sample_rate);
        EXPECT_GE(beat_signals::f_measure(track.beats, seconds), 0.95);
        // One percent, 1.2 BPM at 120, is tight enough to catch a tracker that settles on half or
        // double the tempo.
        EXPECT_NEAR(beat_signals::median_bpm(seconds), track.bpm, track.bpm * 0.01);
        // Downbeats are scored only where the track carries reference ones, and with a lower limit
        // than the beats.
        if (!track.downbeats.empty()) {
            EXPECT_GE(beat_signals::f_measure(track.downbeats, downbeats), 0.9);
        }
    }
}

TEST(DetectBeatsTest, InLineNeuralPassWithAStandInNetwork) {
    const auto track = beat_signals::click_track(120.0, 12.0);
    za::tempo::TempoConfig config;
    // An explicit model path makes the in-line pass run the same small network on every machine,
    // independent of an installed one.
    config.neural.model_path = std::filesystem::path(ZANDREL_VOCREST_TEST_DATA_DIR) / "beat_standin.onnx";
    const auto beats = za::tempo::detect_beats_audio(track.samples, track.sample_rate, enough_onsets, config);
    ASSERT_TRUE(beats.has_value());
    // Both trackers read 120 BPM, so the network's beats stand, refined onto their constant grid.
    EXPECT_EQ(beats->tracker, "beat_this");
    // An empty note means that no fallback took place, since each fallback above leaves its reason
    // there.
    EXPECT_TRUE(beats->tracker_note.empty());
    std::vector<double> seconds;
    for (auto b : beats->beats) seconds.push_back(static_cast<double>(b) / track.sample_rate);
    EXPECT_GE(beat_signals::f_measure(track.beats, seconds), 0.95);
    // A stop from the callback fails only the neural pass: the classic beats stand.
    const auto stopped = za::tempo::detect_beats_audio_with_progress(track.samples, track.sample_rate, enough_onsets,
                                                                     config, [](float) { return false; });
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->tracker, "onset");
    EXPECT_EQ(stopped->tracker_note, "Beat This failed: cancelled");
}
