// Speech-posterior reduction and sampling, and the two fusion steps.
#include <gtest/gtest.h>

#include <cmath>

#include "zandrel_vocrest_analysis/fusion.h"

namespace za = zandrel_vocrest_analysis;
using za::fusion::SpeechFrame;

TEST(SalienceRow, PeaksCloserThanFiveBinsMergeIntoTheStronger) {
    std::vector<float> row(360, 0.0f);
    row[100] = 0.9f;
    row[104] = 0.5f;
    auto f = za::fusion::frame_from_row(row);
    EXPECT_GT(f.pitch[0], 0.0f);
    EXPECT_FLOAT_EQ(f.salience[0], 0.9f);
    EXPECT_EQ(f.pitch[1], 0.0f);
    row[104] = 0.0f;
    row[105] = 0.5f;
    f = za::fusion::frame_from_row(row);
    EXPECT_FLOAT_EQ(f.salience[1], 0.5f);
    // A lone bin gives exactly its own pitch: 10 Hz * 2^(cents / 1200).
    std::vector<float> lone(360, 0.0f);
    lone[200] = 1.0f;
    f = za::fusion::frame_from_row(lone);
    EXPECT_NEAR(f.pitch[0], 10.0 * std::exp2(za::fusion::bin_cents(200) / 1200.0), 1e-3);
    EXPECT_FLOAT_EQ(f.entropy, 0.0f);
    // An all-zero row has no peaks and entropy 1.
    f = za::fusion::frame_from_row(std::vector<float>(360, 0.0f));
    EXPECT_EQ(f.pitch[0], 0.0f);
    EXPECT_FLOAT_EQ(f.entropy, 1.0f);
    EXPECT_NEAR(za::fusion::normalised_entropy(std::vector<float>(360, 1.0f)), 1.0f, 1e-5f);
}

TEST(SpeechPosterior, SamplesBetweenFrames) {
    za::fusion::SpeechPosterior p;
    EXPECT_FALSE(p.at(0.0).has_value());
    SpeechFrame a, b;
    a.pitch[0] = 200.0f; a.salience[0] = 0.2f; a.entropy = 0.8f; a.pitch[1] = 50.0f;
    b.pitch[0] = 210.0f; b.salience[0] = 0.6f; b.entropy = 0.4f; b.pitch[1] = 60.0f;
    p.frames = {a, b};
    EXPECT_EQ(*p.at(0.0), a);    // before the first frame's time
    EXPECT_EQ(*p.at(1.0), b);    // past the last
    const auto m = *p.at(0.0075);  // a quarter of the way from frame 0 to 1
    EXPECT_NEAR(m.salience[0], 0.3f, 1e-6f);
    EXPECT_NEAR(m.entropy, 0.7f, 1e-6f);
    EXPECT_NEAR(m.pitch[0], 200.0f * std::pow(1.05f, 0.25f), 1e-3f);  // < 100 cents: geometric
    EXPECT_EQ(m.pitch[1], 50.0f);  // the nearer frame
}

TEST(FusionSteps, AddSnapAndPull) {
    za::fusion::FusionConfig fusion;
    SpeechFrame s;
    s.pitch[0] = 200.0f; s.salience[0] = 0.8f;
    s.pitch[1] = 400.0f; s.salience[1] = 0.05f;  // below min_peak_salience: not added
    std::vector<za::frames::Candidate> list{{48000.0f / 300.0f, 0.1f}};
    za::fusion::add_candidates(list, s, 48000, fusion);  // replace_yin: YIN candidate dropped
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FLOAT_EQ(list[0].lag, 240.0f);
    EXPECT_FLOAT_EQ(list[0].score, 0.05f + 0.2f * 0.5f);

    fusion.replace_yin = false;
    list = {{48000.0f / 205.0f, 0.1f}};  // within snap_semitones: takes the speech lag
    za::fusion::add_candidates(list, s, 48000, fusion);
    ASSERT_EQ(list.size(), 1u);  // and the peak merges with it
    EXPECT_FLOAT_EQ(list[0].lag, 240.0f);

    std::vector<float> costs{0.0f, 0.0f};
    const std::vector<za::frames::Candidate> two{{240.0f, 0.1f}, {120.0f, 0.1f}};
    za::fusion::pull_costs(costs, two, s, 48000, fusion);
    EXPECT_FLOAT_EQ(costs[0], 0.0f);
    EXPECT_NEAR(costs[1], 3.0f * 1.0f * 0.8f, 1e-5f);  // an octave away, capped at 3 semitones
}
