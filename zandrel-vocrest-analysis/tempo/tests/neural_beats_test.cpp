// Neural beats: peak picking, beats from activations, the failure texts of the network pass,
// a run of a stand-in network, the plausibility check and the choice against the onset tracker.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "zandrel_vocrest_analysis/neural_beats.h"
#include "zandrel_vocrest_testing/beat_signals.h"

namespace za = zandrel_vocrest_analysis;
namespace nb = zandrel_vocrest_analysis::neural_beats;
using zandrel_vocrest_model::Beats;

namespace {

const std::filesystem::path standin = std::filesystem::path(ZANDREL_VOCREST_TEST_DATA_DIR) / "beat_standin.onnx";

// The base of -5 lies far below the peak threshold of 0, so only the listed frames can become
// peaks.
std::vector<float> activation(std::size_t n, std::initializer_list<std::pair<std::size_t, float>> peaks) {
    std::vector<float> a(n, -5.0f);
    for (const auto& [at, v] : peaks) a[at] = v;
    return a;
}

// Positions are cut to whole samples. At 1000 Hz the usual first beat of 0.5 s is sample 500.
Beats beats_every(double seconds, std::size_t n, std::uint32_t rate, double first = 0.5) {
    Beats b;
    for (std::size_t i = 0; i < n; ++i)
        b.beats.push_back(static_cast<std::int64_t>((first + seconds * static_cast<double>(i)) * rate));
    b.tracker = "beat_this";
    return b;
}

}  // namespace

TEST(NeuralBeatsTest, PickPeaksGroupsNearbyPeaks) {
    nb::NeuralBeatConfig config;
    // Equal neighbours both qualify as peaks and are then merged into their mean position, (10 +
    // 11) / 2, so results can fall between frames.
    EXPECT_EQ(nb::pick_peaks(activation(30, {{10, 1.0f}, {11, 1.0f}}), config), (std::vector<double>{10.5}));
    const auto three = activation(30, {{10, 1.0f}, {11, 1.0f}, {12, 1.0f}});
    EXPECT_EQ(nb::pick_peaks(three, config), (std::vector<double>{11.0}));
    // With a merge distance of 0 each frame of the plateau stays a peak of its own.
    config.merge_frames = 0;
    EXPECT_EQ(nb::pick_peaks(three, config), (std::vector<double>{10, 11, 12}));
    // A higher value within the radius, or a NaN, prevents a peak; the threshold is strict.
    EXPECT_EQ(nb::pick_peaks(activation(30, {{10, 1.0f}, {13, 2.0f}}), config), (std::vector<double>{13}));
    auto with_nan = activation(30, {{10, 1.0f}});
    // The NaN sits two frames from the peak, inside the radius, since the case above shows that a
    // frame three away still counts.
    with_nan[12] = std::nanf("");
    EXPECT_TRUE(nb::pick_peaks(with_nan, config).empty());
    // A value of exactly 0 equals the threshold and does not pass it.
    EXPECT_TRUE(nb::pick_peaks(activation(30, {{10, 0.0f}}), nb::NeuralBeatConfig{}).empty());
    EXPECT_TRUE(nb::pick_peaks({}, config).empty());
}

TEST(NeuralBeatsTest, BeatsFromActivations) {
    nb::NeuralBeatConfig config;
    nb::Activations a;
    // Activations run at 50 frames per second: frame 100 is 2 s, or sample 88200 at 44100 Hz, and
    // frames 125 and 150 are 2.5 s and 3 s.
    a.beat = activation(300, {{100, 2.0f}, {125, 2.0f}, {150, 2.0f}});
    // Each downbeat moves to its nearest beat: 107 is 7 frames from 100 but 18 from 125. This
    // keeps every downbeat a member of the beat list.
    a.downbeat = activation(300, {{99, 1.0f}, {107, 1.0f}, {149, 1.0f}});
    const auto beats = nb::beats_from_activations(a, 44100, config);
    ASSERT_TRUE(beats.has_value());
    EXPECT_EQ(beats->beats, (std::vector<std::int64_t>{88200, 110250, 132300}));
    // 99 and 107 both snap to the beat at 100: one downbeat.
    EXPECT_EQ(beats->downbeats, (std::vector<std::int64_t>{88200, 132300}));
    EXPECT_EQ(beats->tracker, "beat_this");
    EXPECT_TRUE(beats->tracker_note.empty());
    // Activations are logits, so a peak of 2 becomes a confidence of about 0.88 through the
    // sigmoid. All three peaks are equal, so the test does not depend on how they are combined.
    EXPECT_NEAR(beats->confidence, 1.0f / (1.0f + std::exp(-2.0f)), 1e-6f);
    // The offset would move the first beat from 2 s to -1 s; positions before the start are held
    // at sample 0.
    config.offset_seconds = -3.0;
    EXPECT_EQ(nb::beats_from_activations(a, 44100, config)->beats[0], 0);
    // A single peak gives no interval, so no beats are returned at all.
    a.beat = activation(300, {{100, 2.0f}});
    EXPECT_FALSE(nb::beats_from_activations(a, 44100, {}).has_value());
}

TEST(NeuralBeatsTest, MissingModelFilesAreReportedByPath) {
    // The second path exists but is a directory, which is reported like a missing file. The text
    // names the path that was asked for, so a user can tell a wrong setting from a network that
    // was never installed.
    for (const std::filesystem::path& path : {std::filesystem::path("/nonexistent/model.onnx"),
                                              std::filesystem::temp_directory_path()}) {
        nb::NeuralBeatConfig config;
        config.model_path = path;
        const auto result = nb::detect_beats_neural(std::vector<float>(44100, 0.0f), 44100, config);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), "the Beat This model is not installed (" + path.string() + " does not exist)");
    }
    // This part applies only where no network is found beside the executable or compiled in;
    // elsewhere the default config would run one.
    if (!nb::available()) {
        EXPECT_EQ(nb::model_source(), "missing");
        const auto result = nb::detect_beats_neural(std::vector<float>(44100, 0.0f), 44100, {});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), "the Beat This model is not installed (none beside the executable or compiled in)");
    }
}

TEST(NeuralBeatsTest, StandInNetworkFindsTheClicks) {
    const auto track = beat_signals::click_track(120.0, 10.0);
    nb::NeuralBeatConfig config;
    config.model_path = standin;
    const auto result = nb::detect_beats_neural(track.samples, track.sample_rate, config);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->tracker, "beat_this");
    std::vector<double> seconds;
    for (auto b : result->beats) seconds.push_back(static_cast<double>(b) / track.sample_rate);
    // The result is checked within 2 BPM and by score, not by exact samples, because the network
    // works on frames of 20 ms.
    EXPECT_NEAR(beat_signals::median_bpm(seconds), 120.0, 2.0);
    EXPECT_GE(beat_signals::f_measure(track.beats, seconds), 0.9);
    // A stop from the callback ends the run with the failure text.
    const auto stopped = nb::detect_beats_neural_with_progress(track.samples, track.sample_rate, config,
                                                               [](float) { return false; });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().text(), "Beat This failed: cancelled");
    // Silence has no beats.
    const auto silent = nb::detect_beats_neural(std::vector<float>(44100 * 3, 0.0f), 44100, config);
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error().text(), "Beat This found fewer than two beats");
}

TEST(NeuralBeatsTest, PlausibilityTexts) {
    nb::NeuralBeatConfig config;
    // 60 / 45 gives 1.333 s between beats, below the default lower limit of 50 BPM. The upper
    // limit is infinite by default and appears as inf in the text.
    const auto slow = beats_every(60.0 / 45.0, 20, 1000);
    EXPECT_EQ(nb::implausible_beats(slow.beats, {}, 1000, config),
              "Beat This read 45.0 BPM from 20 beats, outside 50 to inf BPM; the onset tracker's beats are used");
    // One beat has no tempo to judge, so no objection is raised.
    EXPECT_FALSE(nb::implausible_beats(std::vector<std::int64_t>{100}, {}, 1000, config).has_value());

    // Beats every 0.5 s with one pair 1.5 s apart.
    std::vector<std::int64_t> beats = {0, 500, 1000, 1500, 3000, 3500, 4000};
    std::vector<float> loud(5000, 0.5f);
    EXPECT_FALSE(nb::implausible_beats(beats, loud, 1000, config).has_value());   // gap test off
    // The gap is three median intervals long, more than the two allowed here, and the audio within
    // it is loud.
    config.max_sounding_gap_intervals = 2.0;
    EXPECT_EQ(nb::implausible_beats(beats, loud, 1000, config),
              "Beat This left 1.5 s of sounding audio without a beat (median beat 0.50 s); the onset tracker's beats are used");
    std::vector<float> quiet_gap = loud;
    // Exactly the stretch between the two beats is silenced. A pause in the music explains missing
    // beats, so the same gap is now accepted.
    std::fill(quiet_gap.begin() + 1500, quiet_gap.begin() + 3000, 0.0f);
    EXPECT_FALSE(nb::implausible_beats(beats, quiet_gap, 1000, config).has_value());
    EXPECT_FALSE(nb::implausible_beats(beats, std::vector<float>(5000, 0.0f), 1000, config).has_value());
}

TEST(NeuralBeatsTest, TightOnsetBeatsAtAnotherTempoOverrideTheNetwork) {
    nb::NeuralBeatConfig config;
    // The network reads 120 BPM and the onset tracker 60, a clear disagreement. At 1000 Hz both
    // start on sample 500.
    const Beats network = beats_every(0.5, 12, 1000);
    Beats onset = beats_every(1.0, 6, 1000);
    onset.tracker = "onset";
    onset.confidence = 0.3f;
    onset.downbeats = {500};
    // The spread of 0.001 s is small enough for the onset tracker to win. Its beats, downbeats and
    // confidence are then taken together, so no network value is mixed into the result.
    const auto chosen = nb::choose_and_refine(network, onset, 0.001, 1000, {}, 100.0, 0.0, config);
    EXPECT_EQ(chosen.tracker, "onset_override");
    EXPECT_EQ(chosen.beats, onset.beats);
    EXPECT_EQ(chosen.downbeats, onset.downbeats);
    EXPECT_EQ(chosen.confidence, 0.3f);
    EXPECT_EQ(chosen.tracker_note,
              "the model read 120.0 BPM and the onset tracker 60.0 BPM on onsets within 1.0 ms of a constant grid");
    // A spread of 2 ms is too loose to overrule the network, and an unknown spread is no evidence
    // of a steady grid.
    for (const auto& spread : {std::optional<double>(0.002), std::optional<double>()}) {
        EXPECT_EQ(nb::choose_and_refine(network, onset, spread, 1000, {}, 100.0, 0.0, config).tracker, "beat_this");
    }
    // 0.52 s is 115.4 BPM, about 4 percent from 120. That counts as the same tempo, so even a
    // spread of 0.1 ms does not displace the network.
    const Beats near_tempo = beats_every(0.52, 12, 1000);
    EXPECT_EQ(nb::choose_and_refine(network, near_tempo, 0.0001, 1000, {}, 100.0, 0.0, config).tracker, "beat_this");
    // Without onset beats there is nothing to choose between. The network's beats already lie on
    // an exact grid, so refining them changes no sample.
    EXPECT_EQ(nb::choose_and_refine(network, std::nullopt, 0.0001, 1000, {}, 100.0, 0.0, config).beats, network.beats);
}
