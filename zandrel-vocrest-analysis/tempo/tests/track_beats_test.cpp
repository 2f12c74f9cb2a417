// The onset tracker: beat placement and its tie rules, the anchor, whole-track tracking and
// the stored-analysis entry.
#include <gtest/gtest.h>

#include <vector>

#include "zandrel_vocrest_analysis/tempo.h"
#include "zandrel_vocrest_testing/beat_signals.h"

namespace za = zandrel_vocrest_analysis;

TEST(TrackBeatsTest, PlacementFollowsThePulsesAndItsTieRules) {
    std::vector<double> env(200, 0.0);
    for (std::size_t i = 5; i < env.size(); i += 20) env[i] = 1.0;
    const auto beats = za::tempo::place_beats(env, 20.0, 1000.0);
    std::vector<std::size_t> expected;
    for (std::size_t i = 5; i < env.size(); i += 20) expected.push_back(i);
    EXPECT_EQ(beats, expected);

    // An all-zero envelope: every worth ties, so each frame takes its farthest predecessor
    // (2P back) and the last beat is the latest frame.
    const std::vector<double> flat(50, 0.0);
    const auto chain = za::tempo::place_beats(flat, 4.0, 0.0);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back(), 49u);
    for (std::size_t i = 1; i < chain.size(); ++i) EXPECT_EQ(chain[i] - chain[i - 1], 8u);
}

TEST(TrackBeatsTest, AnchorDrawsTheEnvelopeOntoTheFirstOnset) {
    std::vector<double> env(100, 0.0);
    env[10] = 3.0;
    env[40] = 3.0;
    const auto a = za::tempo::anchored_envelope(100.0, 0.3, env);
    EXPECT_TRUE(a.anchored);
    EXPECT_EQ(a.anchor, 10u);
    EXPECT_EQ(a.envelope[10], 103.0);
    const auto none = za::tempo::anchored_envelope(0.0, 0.3, env);
    EXPECT_FALSE(none.anchored);
    EXPECT_EQ(none.envelope, env);
}

TEST(TrackBeatsTest, ClickTracksGiveTheirTempoAndBeats) {
    for (double bpm : {90.0, 140.0}) {
        SCOPED_TRACE(bpm);
        const auto track = beat_signals::click_track(bpm, 15.0);
        const auto input = za::beat_features::beat_features(track.samples, track.sample_rate, {});
        const auto beats = za::tempo::track_beats(input, {});
        ASSERT_TRUE(beats.has_value());
        EXPECT_EQ(beats->tracker, "onset");
        EXPECT_TRUE(beats->tracker_note.empty());
        std::vector<double> seconds;
        for (auto b : beats->beats) seconds.push_back(static_cast<double>(b) / track.sample_rate);
        EXPECT_NEAR(beat_signals::median_bpm(seconds), bpm, bpm * 0.01);
        EXPECT_GE(beat_signals::f_measure(track.beats, seconds), 0.95);
        EXPECT_GT(beats->confidence, 0.0f);
        EXPECT_LE(beats->confidence, 1.0f);
        EXPECT_FALSE(beats->downbeats.empty());
    }
}

TEST(TrackBeatsTest, StoredAnalysisEntryNeedsSixteenFramesAndEnoughOnsets) {
    zandrel_vocrest_model::Frames frames;
    frames.hop = 256;
    frames.sample_rate = 44100;
    frames.f0_hz.assign(15, 0.0f);
    frames.flux.assign(15, 1.0f);
    const std::vector<zandrel_vocrest_model::Event> onsets(8);
    EXPECT_FALSE(za::tempo::detect_beats(frames, onsets, {}).has_value());
    // A stored curve of clicks at 120 BPM, 20 s.
    const std::size_t n = 20 * 44100 / 256;
    frames.f0_hz.assign(n, 0.0f);
    frames.flux.assign(n, 0.0f);
    for (double t = 0.5; t < 20.0; t += 0.5) frames.flux[static_cast<std::size_t>(t * 44100.0 / 256.0)] = 5.0f;
    const auto beats = za::tempo::detect_beats(frames, onsets, {});
    ASSERT_TRUE(beats.has_value());
    EXPECT_EQ(beats->tracker, "onset");
    EXPECT_FALSE(za::tempo::detect_beats(frames, std::vector<zandrel_vocrest_model::Event>(3), {}).has_value());
}
