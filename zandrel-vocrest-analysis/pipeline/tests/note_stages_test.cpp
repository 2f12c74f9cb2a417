// The boundary and sibilant stages of a detection run: the scores segmentation reads, the
// network pre-pass falling back to the trees without networks, settings that do not read,
// and the sibilant refinement paths.
#include <gtest/gtest.h>

#include "note_stages.h"
#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/pitch_track.h"
#include "zandrel_vocrest_analysis/sibilant.h"
#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_testing/note_signals.h"

namespace za = zandrel_vocrest_analysis;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::Algorithm;

namespace {

// The yin_viterbi tracker gives a curve without a network, so these tests need no network to be
// built in.
za::DetectConfig classic() {
    za::DetectConfig config;
    config.tracker = za::Tracker::yin_viterbi;
    config.defer_beats = true;
    return config;
}

// Built on first use and kept for the life of the process, so the samples are generated once and
// the spans the tests pass on stay valid.
const note_signals::Take& take() {
    static const note_signals::Take t = note_signals::legato_scales();
    return t;
}

// Analysis and tracking run once and the result is shared. A failed tracking gives empty Frames
// rather than an error here, so a test must check the size before it trusts the content.
const zandrel_vocrest_model::Frames& frames() {
    static const zandrel_vocrest_model::Frames f = [] {
        const auto config = classic();
        auto raw = za::frames::analyse_frames(take().samples, take().rate, config.frames);
        auto tracked = za::pitch_track::track_frames(
            {take().samples, take().rate, Algorithm::melodic, nullptr, &config, nullptr, nullptr}, std::move(raw));
        return tracked ? tracked->frames : zandrel_vocrest_model::Frames{};
    }();
    return f;
}

za::note_stages::Prepared prepare(const za::DetectConfig& config, std::vector<std::string>& warnings,
                                  Algorithm algorithm = Algorithm::melodic) {
    return za::note_stages::prepare(config, frames(), take().samples, take().rate, algorithm, warnings);
}

}  // namespace

TEST(NoteStagesTest, NetworkScorersWithoutNetworksScoreWithTheTrees) {
    // Empty frames would let the comparison of scores below pass with nothing in it, so the take
    // has to have been tracked.
    ASSERT_GT(frames().size(), 1000u);
    for (const char* scorer : {"sequence_v3", "sequence_v4"}) {
        SCOPED_TRACE(scorer);
        auto config = classic();
        // One preset gives the expected tree scores for both scorer names.
        auto preset = za::boundary::BoundaryConfig::with_sequence_v3();
        config.segment.boundary = json::Value::object({{"scorer", scorer}, {"threshold", 0.4f}});
        std::vector<std::string> warnings;
        const auto p = prepare(config, warnings);
        EXPECT_TRUE(warnings.empty());
        ASSERT_TRUE(p.working);
        ASSERT_TRUE(p.working->segment.precomputed_scores);
        // No network scores are attached, so the scores are the trees' and they cut notes.
        ASSERT_TRUE(p.boundary);
        EXPECT_FALSE(p.boundary->network_scores);
        EXPECT_FALSE(p.v4_post);
        EXPECT_FALSE(p.frontend);
        const auto trees = za::boundary::tree_scores(frames(), preset);
        EXPECT_EQ(*p.working->segment.precomputed_scores, trees);
        // Equal scores alone could still be too low to cut anything; at the configured threshold
        // of 0.4 at least one boundary must come out.
        EXPECT_FALSE(za::boundary::pick(trees, 0, trees.size(), 24, 0.4f).empty());
        // The working settings carry the resolved boundary settings written back as JSON, not the
        // two-field object given above.
        EXPECT_EQ(p.working->segment.boundary, json::to_value(*p.boundary));
    }
}

TEST(NoteStagesTest, TheDefaultDetectionCutsALegatoLine) {
    auto config = classic();
    std::uint64_t id = 0;
    auto progress = za::progress::never_cancels();
    const auto d = za::detect({.samples = take().samples, .sample_rate = take().rate,
                               .algorithm = Algorithm::melodic, .config = &config},
                              id, progress);
    ASSERT_TRUE(d);
    std::vector<note_signals::Detected> found;
    // Onsets are in samples, so dividing by the rate gives the seconds that the scoring compares.
    for (const auto& n : d->notes) found.push_back({static_cast<double>(n.onset()) / take().rate, n.analysed.centre_cents});
    const auto s = note_signals::score(found, take());
    EXPECT_GE(s.f(), 0.8) << s.matched << " of " << s.truth << " matched, " << s.detected << " detected";
}

TEST(NoteStagesTest, SettingsThatDoNotReadAreReported) {
    auto config = classic();
    // One unknown field rejects the whole object: the readable threshold beside it is not kept,
    // and p.boundary stays empty.
    config.segment.boundary = json::Value::object({{"threshold", 0.4f}, {"color", 1}});
    config.segment.sibilant = json::Value::object({{"edge_ratio", "high"}});
    std::vector<std::string> warnings;
    const auto p = prepare(config, warnings);
    ASSERT_EQ(warnings.size(), 2u);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(warnings[0].rfind("boundary settings: unknown field `color`", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1].rfind("sibilant settings: invalid type", 0), 0u) << warnings[1];
    ASSERT_TRUE(p.working);
    // With no boundary settings to score by, the working copy is switched to lanes, and detection
    // goes on instead of failing.
    EXPECT_EQ(p.working->segment.boundaries, za::segment::BoundaryMode::lanes);
    EXPECT_FALSE(p.boundary);
    EXPECT_FALSE(p.sibilant);
}

TEST(NoteStagesTest, ScoresAreMadeOnlyWhereSegmentationReadsThem) {
    auto config = classic();
    config.segment.boundary = json::Value::object({{"scorer", "trees"}});
    std::vector<std::string> warnings;
    // No working copy is made when there is nothing to add to the settings: first because of the
    // percussive algorithm, then because lanes mode reads no boundary scores.
    EXPECT_FALSE(prepare(config, warnings, Algorithm::percussive).working);
    config.segment.boundaries = za::segment::BoundaryMode::lanes;
    EXPECT_FALSE(prepare(config, warnings).working);
    // Boundaries stay on lanes, so the learned sibilant mode alone is now the reason for a working
    // copy.
    config.segment.sibilants = za::segment::SibilantMode::learned;
    const auto p = prepare(config, warnings);
    ASSERT_TRUE(p.working && p.working->segment.precomputed_sibilant_scores);
    EXPECT_EQ(*p.working->segment.precomputed_sibilant_scores, za::sibilant::scores(frames(), *p.sibilant));
}

TEST(NoteStagesTest, WithoutAFrontEndTheEdgeRuleRefinesTheSpans) {
    const auto config = classic();
    std::vector<std::string> warnings;
    const auto p = prepare(config, warnings);
    std::vector<zandrel_vocrest_model::Note> notes(1);
    notes[0].span = {0, static_cast<std::int64_t>(take().samples.size())};
    notes[0].analysed.plausibility = 1.0f;
    // A span in the middle of a sung note: no sibilant edge confirms it.
    const std::vector<zandrel_vocrest_model::SampleSpan> segmented = {{48000, 50000}};
    // The edge rule changes notes and spans in place, so the expected result is worked out on
    // separate copies before the stage runs on its own.
    auto spans = segmented;
    auto rule_notes = notes;
    auto rule_spans = segmented;
    za::sibilant::apply_edge_rule(rule_notes, rule_spans, take().samples, take().rate, *p.sibilant);
    za::note_stages::sibilants(p, config, true, frames(), take().samples, take().rate, notes, spans);
    EXPECT_EQ(spans, rule_spans);
    EXPECT_TRUE(spans.empty());
    // With the flag false the stage clears the spans and also the sibilants already stored on the
    // note, so both are filled again first.
    spans = segmented;
    notes[0].analysed.sibilants = segmented;
    za::note_stages::sibilants(p, config, false, frames(), take().samples, take().rate, notes, spans);
    EXPECT_TRUE(spans.empty());
    EXPECT_TRUE(notes[0].analysed.sibilants.empty());
}
