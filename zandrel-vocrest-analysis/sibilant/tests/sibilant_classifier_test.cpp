// The learned sibilant classifier: spans from the probability, the note constraint, the edge
// moves, and the whole path with hand-made models.
#include <gtest/gtest.h>

#include <memory>

#include "../../boundary/tests/test_frames.h"
#include "zandrel_vocrest_analysis/sibilant_classifier.h"

namespace za = zandrel_vocrest_analysis;
namespace clf = za::sibilant_classifier;
using clf::ClassifierConfig;
using za::sibilant::Seconds;
using za::sibilant::SibilantConfig;
using V = std::vector<Seconds>;

namespace {

constexpr double step = 0.005;   // 200 frames per second

std::vector<float> runs(std::size_t n, std::initializer_list<std::pair<std::size_t, std::size_t>> on) {
    std::vector<float> p(n, 0.0f);
    for (auto [a, b] : on)
        for (std::size_t k = a; k < b; ++k) p[k] = 0.9f;
    return p;
}

/// A probability model that calls every frame with a high-band share above 0.3 sibilant, and
/// start and end models that never reach the edge score.
SibilantConfig high_band_classifier() {
    SibilantConfig c;
    auto& m = c.classifier_cfg.models;
    m = {};
    m.probability.nodes = {{2.0f, 0.3f, 1.0f, 2.0f, 0.0f}, {-1.0f, 0, 0, 0, -10.0f}, {-1.0f, 0, 0, 0, 10.0f}};
    m.probability.roots = {0};
    return c;
}

void expect_spans(const V& got, const V& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].start, want[k].start, 1e-9) << k;
        EXPECT_NEAR(got[k].end, want[k].end, 1e-9) << k;
    }
}

zandrel_vocrest_model::Note note(double from, double to) {
    zandrel_vocrest_model::Note n;
    n.span = {static_cast<std::int64_t>(from * 48000), static_cast<std::int64_t>(to * 48000)};
    n.analysed.plausibility = 1.0f;
    return n;
}

}  // namespace

TEST(SibilantClassifierTest, RunsJoinAcrossTheBridgeAndShortOnesAreDropped) {
    const ClassifierConfig c;   // bridge 0.02 s = 4 frames, min 0.03 s = 6 frames
    expect_spans(clf::spans_from_probability(runs(100, {{10, 20}, {24, 34}}), c, step), V{{0.05, 0.17}});
    expect_spans(clf::spans_from_probability(runs(100, {{10, 20}, {25, 35}}), c, step), V{{0.05, 0.1}, {0.125, 0.175}});
    expect_spans(clf::spans_from_probability(runs(100, {{10, 15}}), c, step), V{});
    expect_spans(clf::spans_from_probability(runs(100, {{10, 16}}), c, step), V{{0.05, 0.08}});
    EXPECT_EQ(clf::spans_from_probability({}, c, step), V{});
}

TEST(SibilantClassifierTest, SpansInsideNotesAwayFromTheirEdgesAreDropped) {
    const ClassifierConfig c;   // edge 0.04 s, orphan 0.2 s
    const V notes = {{1.0, 2.0}};
    const V spans = {{1.4, 1.5}, {1.03, 1.1}, {2.3, 2.4}, {2.1, 2.15}};
    EXPECT_EQ(clf::constraint_b(spans, notes, c), (V{{1.03, 1.1}, {2.3, 2.4}}));
    EXPECT_EQ(clf::constraint_b(spans, {}, c), spans);
}

TEST(SibilantClassifierTest, EdgesMoveToTheBestScoreNearby) {
    std::vector<float> scores(100, 0.0f), offsets(100, 0.0f);
    EXPECT_DOUBLE_EQ(clf::move_edge(scores, offsets, 0.2, step, 0.03, 0.2f), 0.2);   // nothing reaches 0.2
    scores[42] = 0.5f;
    scores[44] = 0.5f;   // a tie: the later frame wins
    offsets[44] = 0.001f;
    EXPECT_NEAR(clf::move_edge(scores, offsets, 0.2, step, 0.03, 0.2f), 0.221, 1e-6);
    EXPECT_DOUBLE_EQ(clf::move_edge(scores, offsets, 5.0, step, 0.03, 0.2f), 5.0);   // window beyond the end

    clf::FrameScores fs;
    fs.start.assign(100, 0.0f);
    fs.start_offset.assign(100, 0.0f);
    fs.end.assign(100, 0.0f);
    fs.end_offset.assign(100, 0.0f);
    fs.start[2] = 1.0f;
    fs.start_offset[2] = -0.02f;   // a start before 0 s becomes 0
    fs.end[20] = 1.0f;
    expect_spans(clf::refine_edges(V{{0.02, 0.09}}, fs, ClassifierConfig{}, step), V{{0.0, 0.1}});
    fs.start[2] = 0.0f;
    fs.start[10] = 1.0f;
    fs.end[20] = 0.0f;
    fs.end[14] = 1.0f;   // the moved edges would leave less than min_s: both stay
    expect_spans(clf::refine_edges(V{{0.02, 0.07}}, fs, ClassifierConfig{}, step), V{{0.02, 0.07}});
}

TEST(SibilantClassifierTest, ClassifiesTheUnvoicedStartsOfTheNotes) {
    auto frames = za::testing::sung_frames(1000);
    frames.hop = 240;   // 200 frames per second: note starts every second, 12 unvoiced frames each
    const std::vector<float> audio(240 * 1000, 0.0f);
    SibilantConfig c = high_band_classifier();
    c.shared_frontend = std::make_shared<za::frontend::FrontendOutput>();
    auto spans = clf::classify_spans(frames, audio, 48000, {}, c);
    ASSERT_TRUE(spans);
    ASSERT_EQ(spans->size(), 5u);
    EXPECT_NEAR((*spans)[1].start, 1.0, 1e-9);
    EXPECT_NEAR((*spans)[1].end, 1.06, 1e-9);
    // A note from 0.5 to 2.5 s holds the spans at 1 and 2 s far from its edges.
    std::vector<zandrel_vocrest_model::Note> notes = {note(0.5, 2.5)};
    std::vector<zandrel_vocrest_model::SampleSpan> found;
    ASSERT_TRUE(clf::apply_classifier(notes, found, frames, audio, 48000, c));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (zandrel_vocrest_model::SampleSpan{0, 2880}));
    EXPECT_TRUE(notes[0].analysed.sibilants.empty());
}

TEST(SibilantClassifierTest, WithoutAFrontEndNothingChanges) {
    const auto frames = za::testing::sung_frames(400);
    std::vector<zandrel_vocrest_model::Note> notes = {note(0.0, 0.5)};
    notes[0].analysed.sibilants = {{1, 2}};
    std::vector<zandrel_vocrest_model::SampleSpan> spans = {{5, 6}};
    const auto result = clf::apply_classifier(notes, spans, frames, std::vector<float>(48000, 0.0f), 48000,
                                              SibilantConfig{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.rfind("embedded frontend model: ", 0), 0u);
    EXPECT_EQ(spans, (std::vector<zandrel_vocrest_model::SampleSpan>{{5, 6}}));
    EXPECT_EQ(notes[0].analysed.sibilants, (std::vector<zandrel_vocrest_model::SampleSpan>{{1, 2}}));
}
