// The edge rule, span joining, the assignment of spans to notes and the start-at-end rule.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "zandrel_vocrest_analysis/sibilant.h"

namespace za = zandrel_vocrest_analysis;
using za::sibilant::EdgeCurve;
using za::sibilant::Seconds;
using za::sibilant::SibilantConfig;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

namespace {

constexpr std::uint32_t rate = 48000;

/// A 220 Hz tone with white noise (a sibilant: half its power lies in 4 to 10 kHz) from
/// `hiss_from` to `hiss_to` seconds.
std::vector<float> tone_with_hiss(double seconds, double hiss_from, double hiss_to) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        x[i] = t >= hiss_from && t < hiss_to ? noise(rng) : 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * t));
    }
    return x;
}

Note note(std::int64_t start, std::int64_t end, float plausibility = 1.0f) {
    Note n;
    n.span = {start, end};
    n.analysed.plausibility = plausibility;
    return n;
}

/// An edge curve of `n` frames, high share and level 0 dB in [from, to), else share 0 and -60 dB.
EdgeCurve curve(std::size_t n, std::size_t from, std::size_t to) {
    EdgeCurve c;
    for (std::size_t k = 0; k < n; ++k) {
        const bool high = k >= from && k < to;
        c.share.push_back(high ? 0.6f : 0.0f);
        c.level_db.push_back(high ? 0.0f : -60.0f);
    }
    return c;
}

}  // namespace

TEST(SibilantEdgeTest, EdgeCurveOfSilenceAndOfHiss) {
    const auto empty = za::sibilant::edge_curve({}, rate, SibilantConfig{});
    ASSERT_EQ(empty.share.size(), 1u);
    EXPECT_EQ(empty.share[0], 0.0f);
    EXPECT_FLOAT_EQ(empty.level_db[0], -180.0f);
    const auto audio = tone_with_hiss(1.0, 0.5, 0.6);
    const auto c = za::sibilant::edge_curve(audio, rate, SibilantConfig{});
    EXPECT_EQ(c.share.size(), audio.size() / 240 + 1);
    EXPECT_GT(c.share[110], 0.4f);   // 0.55 s
    EXPECT_LT(c.share[40], 0.01f);   // 0.2 s, the tone
    SibilantConfig serial;
    serial.parallel_frames = false;
    const auto s = za::sibilant::edge_curve(audio, rate, serial);
    EXPECT_EQ(s.share, c.share);
    EXPECT_EQ(s.level_db, c.level_db);
}

TEST(SibilantEdgeTest, EdgeRuleConfirmsSpansAndDropsTheOthers) {
    const auto audio = tone_with_hiss(1.5, 0.5, 0.6);
    std::vector<Note> notes = {note(0, 26000), note(26000, 72000)};
    const std::vector<SampleSpan> segmented = {{24500, 28000}, {57600, 60000}};   // the hiss, and the tone at 1.2 s
    auto spans = segmented;
    za::sibilant::apply_edge_rule(notes, spans, audio, rate, SibilantConfig{});
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(static_cast<double>(spans[0].start), 24000.0, 500.0);
    EXPECT_NEAR(static_cast<double>(spans[0].end), 28800.0, 500.0);
    // The span over both notes is split between them.
    ASSERT_EQ(notes[0].analysed.sibilants.size(), 1u);
    ASSERT_EQ(notes[1].analysed.sibilants.size(), 1u);
    EXPECT_EQ(notes[0].analysed.sibilants[0], (SampleSpan{spans[0].start, 26000}));
    EXPECT_EQ(notes[1].analysed.sibilants[0], (SampleSpan{26000, spans[0].end}));

    SibilantConfig keep;
    keep.edge_drop_unconfirmed = false;
    spans = segmented;
    za::sibilant::apply_edge_rule(notes, spans, audio, rate, keep);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1], segmented[1]);

    SibilantConfig off;
    off.edge_refine = false;
    spans = segmented;
    notes[0].analysed.sibilants = {{1, 2}};
    za::sibilant::apply_edge_rule(notes, spans, audio, rate, off);
    EXPECT_EQ(spans, segmented);
    EXPECT_EQ(notes[0].analysed.sibilants, (std::vector<SampleSpan>{{1, 2}}));

    spans = segmented;
    za::sibilant::apply_edge_rule(notes, spans, {}, rate, SibilantConfig{});
    EXPECT_TRUE(spans.empty());
    EXPECT_TRUE(notes[0].analysed.sibilants.empty());
}

TEST(SibilantEdgeTest, QuietRoomNoiseIsNoSibilant) {
    // A tone, a hiss from 0.5 to 0.6 s, then room noise (white, about 58 dB below the tone) to
    // 1.5 s. Half of the noise's power lies in the sibilant band too, but it is silence: the
    // hiss ends where the noise begins, and a span that segmentation marked in the noise goes.
    for (const float hiss : {0.2f, 0.02f}) {
        SCOPED_TRACE(hiss);
        auto audio = tone_with_hiss(0.6, 0.5, 0.6);
        for (std::size_t i = 24000; i < audio.size(); ++i) audio[i] *= hiss / 0.2f;
        std::mt19937 rng(5);
        std::normal_distribution<float> room(0.0f, 0.0005f);
        audio.resize(72000);
        for (float& x : audio) x += room(rng);
        std::vector<Note> notes = {note(0, 24000)};
        std::vector<SampleSpan> spans = {{24500, 28000}, {50000, 62000}};
        za::sibilant::apply_edge_rule(notes, spans, audio, rate, SibilantConfig{});
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_NEAR(static_cast<double>(spans[0].start), 24000.0, 500.0);
        EXPECT_NEAR(static_cast<double>(spans[0].end), 28800.0, 500.0);
    }
}

TEST(SibilantEdgeTest, LongSpansAreTestedAsBreaths) {
    const EdgeCurve c = curve(200, 50, 60);   // high share over 0.25 to 0.30 s
    const Seconds tested[] = {{0.25, 0.40}};  // 0.15 s: 10 of 31 frames high, dropped
    EXPECT_TRUE(za::sibilant::refine_spans(tested, c, SibilantConfig{}).empty());
    const Seconds short_span[] = {{0.25, 0.399}};
    const auto kept = za::sibilant::refine_spans(short_span, c, SibilantConfig{});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NEAR(kept[0].start, 0.25, 0.011);
    EXPECT_NEAR(kept[0].end, 0.30, 0.011);
}

// The hysteresis opens a span where the share reaches 0.3 and walks its start back over the
// frames still at 0.25 or more: share 0.27 on frames 40 to 49 and 0.6 on 50 to 59 starts at
// frame 40 (0.20 s). Shown with the half-level rule off, and with it on over a level that steps
// up at frame 50 (which the half-level walk alone would not carry back to frame 40).
TEST(SibilantEdgeTest, TheStartWalksBackWhileTheShareStaysBetweenTheThresholds) {
    struct Case {
        const char* name;
        float low_level_db;   // frames 40 to 49; 50 to 59 are at 0 dB
        bool half_level;
    } cases[] = {{"half-level rule off", 0.0f, false}, {"a level step at frame 50", -20.0f, true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EdgeCurve c;
        for (std::size_t k = 0; k < 100; ++k) {
            c.share.push_back(k >= 40 && k < 50 ? 0.27f : k >= 50 && k < 60 ? 0.6f : 0.0f);
            c.level_db.push_back(k >= 40 && k < 50 ? row.low_level_db : k >= 50 && k < 60 ? 0.0f : -60.0f);
        }
        SibilantConfig config;
        config.edge_half_level = row.half_level;
        const Seconds span[] = {{0.21, 0.29}};
        const auto refined = za::sibilant::refine_spans(span, c, config);
        ASSERT_EQ(refined.size(), 1u);
        EXPECT_NEAR(refined[0].start, 0.20, 1e-9);
        EXPECT_NEAR(refined[0].end, 0.30, 1e-9);
    }
}

TEST(SibilantEdgeTest, JoinTouchingSortsRemovesRepeatsAndJoinsWithinAMillisecond) {
    using V = std::vector<Seconds>;
    EXPECT_EQ(za::sibilant::join_touching(V{{0.3, 0.4}, {0.1, 0.2}, {0.1, 0.2}, {0.2005, 0.25}}),
              (V{{0.1, 0.25}, {0.3, 0.4}}));
    EXPECT_EQ(za::sibilant::join_touching(V{{0.1, 0.2}, {0.202, 0.25}}), (V{{0.1, 0.2}, {0.202, 0.25}}));
    EXPECT_EQ(za::sibilant::join_touching(V{{0.1, 0.5}, {0.2, 0.3}}), (V{{0.1, 0.5}}));
}

TEST(SibilantEdgeTest, NotesStartAtSibilantEndsCloseBeforeThem) {
    SibilantConfig c;
    const std::vector<Note> before = {note(0, 52000), note(50000, 90000), note(100000, 120000, 0.0f)};
    const std::vector<SampleSpan> spans = {{40000, 49000}, {90000, 99000}};
    auto notes = before;
    za::sibilant::start_notes_at_sibilant_ends(notes, spans, rate, c);   // off by default
    EXPECT_EQ(notes[1].span, before[1].span);
    c.start_at_end_s = 0.05;   // 2400 samples
    za::sibilant::start_notes_at_sibilant_ends(notes, spans, rate, c);
    EXPECT_EQ(notes[1].span.start, 49000);
    EXPECT_EQ(notes[0].span.end, 49000);
    EXPECT_EQ(notes[2].span, before[2].span);   // not plausible
    notes = before;
    const std::vector<SampleSpan> far = {{40000, 47000}};   // 3000 samples before
    za::sibilant::start_notes_at_sibilant_ends(notes, far, rate, c);
    EXPECT_EQ(notes[1].span, before[1].span);
    EXPECT_EQ(notes[0].span, before[0].span);
}

TEST(SibilantEdgeTest, UnvoicedNotesLeftWithoutASibilantAreDroppedFromTheBreathLengthOn) {
    const SibilantConfig c;   // breath_min_s 0.15: 7200 samples
    struct Case {
        const char* what;
        Note note;
        bool has_sibilant;
        bool kept;
    };
    const Case cases[] = {
        {"breath or room noise of 0.4 s", note(0, 19200, 0.0f), false, false},
        {"exactly the breath length", note(0, 7200, 0.0f), false, false},
        {"consonant burst shorter than a breath", note(0, 7199, 0.0f), false, true},
        {"long unvoiced note holding a sibilant", note(0, 19200, 0.0f), true, true},
        {"voiced note without a sibilant", note(0, 19200, 0.5f), false, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        std::vector<Note> notes = {note(20000, 60000), row.note};
        if (row.has_sibilant) notes[1].analysed.sibilants.push_back({4800, 9600});
        za::sibilant::drop_breath_notes(notes, rate, c);
        ASSERT_EQ(notes.size(), row.kept ? 2u : 1u);
        EXPECT_EQ(notes[0].span, (SampleSpan{20000, 60000}));
    }
}
