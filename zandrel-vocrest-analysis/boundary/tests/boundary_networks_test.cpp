// The sequence features and the decoders of the boundary networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "test_frames.h"
#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_analysis/boundary_v3.h"
#include "zandrel_vocrest_analysis/boundary_v4.h"
#include "zandrel_vocrest_analysis/seq_features.h"

namespace za = zandrel_vocrest_analysis;
using za::boundary::BoundaryConfig;
using za::seq_features::SeqFeatureConfig;

namespace {

/// Frames at 200 frames per second (hop 240 at 48 kHz), as many as `n`.
zandrel_vocrest_model::Frames grid(std::size_t n) {
    // Only the hop changes from the 400 frames a second of sung_frames, so a gap of 0.06 s is 12
    // frames here instead of 24.
    auto f = za::testing::sung_frames(n);
    f.hop = 240;
    return f;
}

zandrel_vocrest_model::Note note(std::int64_t start, std::int64_t end) {
    zandrel_vocrest_model::Note n;
    n.span = {start, end};
    return n;
}

}  // namespace

TEST(SequenceFeaturesTest, EmptyAnalysisGivesNoRowsAndNoScores) {
    const auto empty = za::testing::sung_frames(0);
    EXPECT_TRUE(za::seq_features::extra_features(empty, SeqFeatureConfig{}).empty());
    EXPECT_TRUE(za::seq_features::sequence_scores(empty, BoundaryConfig::with_sequence_network()).empty());
}

TEST(SequenceFeaturesTest, SteadyLevelAndNoEventsKeepTheClockAtItsCap) {
    auto f = za::testing::sung_frames(400, false);
    for (float& v : f.rms) v = 0.1f;
    for (float& v : f.f0_hz) v = 220.0f;
    const auto rows = za::seq_features::extra_features(f, SeqFeatureConfig{});
    // Column 8 is the time in seconds since the last event, held at 1. It starts at that cap and
    // not at 0, so a take without events reads as long past one from its first frame.
    for (const auto& r : rows) {
        EXPECT_EQ(r[0], 0.0f);   // no MFCC rows
        EXPECT_EQ(r[2], 0.0f);
        EXPECT_EQ(r[3], 0.0f);
        EXPECT_EQ(r[8], 1.0f);
    }
}

TEST(SequenceFeaturesTest, EventClockRestartsAtRisesOutsideTheGap) {
    auto f = za::testing::sung_frames(400, false);
    for (float& v : f.f0_hz) v = 220.0f;
    for (float& v : f.rms) v = 0.01f;
    // Rises at frames 100 and 110 (inside the 60 ms gap: 24 frames) and at 200.
    for (std::size_t i = 100; i < 400; ++i) f.rms[i] = i < 110 ? 0.1f : (i < 200 ? 1.0f : 10.0f);
    // Each tenfold step is a rise of 20 dB. Frame 110 comes only 10 frames after the event at 100,
    // so the clock runs on and reads 10 / 400 = 0.025 s there; frame 200 is 100 frames after it
    // and restarts the clock.
    const auto rows = za::seq_features::extra_features(f, SeqFeatureConfig{});
    const double fps = 400.0;
    EXPECT_EQ(rows[99][8], 1.0f);
    EXPECT_EQ(rows[100][8], 0.0f);
    EXPECT_NEAR(rows[101][8], 1.0 / fps, 1e-6);
    EXPECT_NEAR(rows[110][8], 10.0 / fps, 1e-6);   // the second rise keeps counting from the first
    EXPECT_EQ(rows[200][8], 0.0f);
    EXPECT_NEAR(rows[150][2], 0.0f, 1e-5f);
}

TEST(SequenceFeaturesTest, GlideProgressRunsFromZeroToOne) {
    auto f = za::testing::sung_frames(200, false);
    // A steep pitch rise over frames 50 to 90, flat elsewhere.
    for (std::size_t i = 0; i < 200; ++i) {
        const double t = std::clamp((static_cast<double>(i) - 50.0) / 40.0, 0.0, 1.0);
        // The exponent grows evenly, so the pitch climbs 1200 cents in 40 frames (0.1 s), a
        // constant 12000 cents per second. Frame 70, checked below, is the middle of the glide.
        f.f0_hz[i] = static_cast<float>(220.0 * std::pow(2.0, t));
    }
    const auto rows = za::seq_features::extra_features(f, SeqFeatureConfig{});
    EXPECT_EQ(rows[0][6], 0.0f);
    float top = 0.0f;
    for (const auto& r : rows) top = std::max(top, r[6]);
    EXPECT_FLOAT_EQ(top, 1.0f);
    EXPECT_GT(rows[70][5], 300.0f);
    EXPECT_GT(rows[70][7], 0.5f);
}

TEST(SequenceFeaturesTest, MeanCepstrumCutsAtTheAnalysisLength) {
    zandrel_vocrest_model::FrameRows rows;
    for (const auto& row : {std::vector<float>{1.0f, 2.0f}, {3.0f, 0.0f}, {5.0f, 6.0f}}) rows.push_back(row);
    // The range 0 to 9 is cut to an analysis of 2 frames, so the third row stays out and the means
    // are (1 + 3) / 2 and (2 + 0) / 2. The empty range after it gives zeros instead of a division
    // by zero.
    EXPECT_EQ(za::seq_features::mean_cepstrum(rows, 2, 0, 9, 2), (std::vector<float>{2.0f, 1.0f}));
    EXPECT_EQ(za::seq_features::mean_cepstrum(rows, 3, 2, 2, 2), (std::vector<float>{0.0f, 0.0f}));
}

TEST(SequenceFeaturesTest, RowsJoinBoundaryColumnsAndExtraFeatures) {
    const auto f = za::testing::sung_frames(300);
    const BoundaryConfig c;
    const auto rows = za::seq_features::sequence_features(f, c, c.seq);
    const auto base = za::boundary::features(f, c);
    const auto extra = za::seq_features::extra_features(f, c.seq);
    ASSERT_EQ(rows.size(), 300u);
    // Boundary columns 0 to 25 come first, then extra features 0 to 8 at 26 to 34. The boundary
    // row's own columns from 26 on are not carried over, so index 26 means different things in the
    // two layouts.
    EXPECT_EQ(rows[150][25], base[150][25]);
    EXPECT_EQ(rows[150][26], extra[150][0]);
    EXPECT_EQ(rows[150][34], extra[150][8]);
}

TEST(BoundaryNetworksTest, DecodeMovesPeaksByTheirClampedOffset) {
    const auto frames = grid(100);   // 5 ms frames
    BoundaryConfig c = BoundaryConfig::with_sequence_v3();   // threshold 0.4, gap 0.06 s
    std::vector<float> heat(100, 0.0f), offset(100, 0.0f);
    EXPECT_EQ(za::boundary_v3::decode(heat, offset, frames, c, 25.0f, 0.005), std::vector<float>(100, 0.0f));
    heat[40] = 0.9f;
    offset[40] = 40.0f;   // moved by 25 ms only: 5 frames
    heat[80] = 0.5f;
    offset[80] = -10.0f;
    // Offsets are in milliseconds: 40 is clamped to 25 and moves the first peak from 40 to 45, and
    // -10 moves the second from 80 to 78. The heat goes along as the score, and the old place is
    // left at zero.
    const auto out = za::boundary_v3::decode(heat, offset, frames, c, 25.0f, 0.005);
    EXPECT_FLOAT_EQ(out[45], 0.9f);
    EXPECT_FLOAT_EQ(out[78], 0.5f);
    EXPECT_EQ(out[40], 0.0f);
    // Two peaks that land on one frame leave the larger heat there.
    std::vector<float> h2(100, 0.0f), o2(100, 0.0f);
    // Both peaks are picked, since 15 frames apart is more than the 12-frame gap. With the limit
    // at 50 ms neither offset is clamped, so 20 + 5 and 35 - 10 both give 25.
    h2[20] = 0.6f;
    o2[20] = 25.0f;
    h2[35] = 0.8f;
    o2[35] = -50.0f;
    EXPECT_FLOAT_EQ(za::boundary_v3::decode(h2, o2, frames, c, 50.0f, 0.005)[25], 0.8f);
}

TEST(BoundaryNetworksTest, WithoutNetworksScoresAreZeroAndNothingIsDecoded) {
    const auto frames = grid(300);
    const BoundaryConfig c = BoundaryConfig::with_sequence_v3();
    EXPECT_FALSE(za::boundary_v3::network_available());
    EXPECT_FALSE(za::boundary_v4::network_available());
    const std::vector<float> audio(48000, 0.0f);
    EXPECT_EQ(za::boundary_v3::scores_from_audio(audio, 48000, frames, c), std::vector<float>(300, 0.0f));
    const auto v4 = za::boundary_v4::scores_from_audio(audio, 48000, frames, c);
    EXPECT_EQ(v4.scores, std::vector<float>(300, 0.0f));
    EXPECT_FALSE(v4.post);
    const auto decoded = za::boundary_v4::decode_outputs(std::nullopt, frames, c);
    EXPECT_FALSE(decoded.post);
    za::frontend::FrontendOutput front;
    front.mel.assign(64 * 10, 0.0f);
    front.posteriors.assign(10, {});
    const auto in = za::boundary_v3::inputs_from_frontend(front, frames, c);
    // The inputs follow the front end's 10 frames, not the 300 of the analysis.
    EXPECT_EQ(in.seq.size(), 10u);
    // At this level a network that cannot run gives an empty result, while scores_from_audio gives
    // zeros.
    EXPECT_FALSE(za::boundary_v3::network_scores(in, frames, c));
    EXPECT_FALSE(za::boundary_v4::run_network(in));
}

TEST(BoundaryNetworksTest, RefineNotesPullsEndsInAndDropsNotesWithoutPresence) {
    za::boundary::V4Post post;
    post.hop_seconds = 0.005;   // 240 samples per frame at 48 kHz
    post.off_heat.assign(400, 0.0f);
    post.presence.assign(400, 0.9f);
    post.off_heat[150] = 0.8f;   // a note end inside the second note
    for (std::size_t k = 300; k < 340; ++k) post.presence[k] = 0.29f;   // the fourth note is not there
    for (std::size_t k = 345; k < 390; ++k) post.presence[k] = 0.3f;
    std::vector<zandrel_vocrest_model::Note> notes = {note(0, 1000),            // shorter than 40 ms: kept
                                                      note(24000, 48000),       // frames 100 to 200
                                                      note(57600, 72000),       // presence 0.9
                                                      note(72000, 81600),       // presence 0.29
                                                      note(84000, 91200),       // presence 0.3: stays
                                                      note(120000, 130000)};    // beyond the output
    post.off_heat[100] = 0.9f;   // at the note start, before the 40 ms lead: not an end
    // The second note now ends at frame 150, sample 36000, where the end heat of 0.8 passes the
    // threshold of 0.5; the 0.9 at frame 100 falls within the 8 frames of lead. Presence of 0.29
    // is under the 0.3 limit and drops a note, while exactly 0.3 keeps it. The last note starts at
    // frame 500, past the 400 frames of output, and is dropped too.
    za::boundary_v4::refine_notes(notes, post, 48000, za::boundary_v4::V4Config{});
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].span.end, 1000);
    EXPECT_NEAR(static_cast<double>(notes[1].span.end), 150.0 * 240.0, 1.0);
    EXPECT_EQ(notes[2].span.end, 72000);
    EXPECT_EQ(notes[3].span.start, 84000);
}
