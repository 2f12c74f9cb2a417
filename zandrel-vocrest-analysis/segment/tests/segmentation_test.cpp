// Melodic segmentation, percussive slicing, onset and end placement and the rules upgrade,
// on small frame fixtures (hop 120 samples at 48 kHz: 400 frames per second).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "zandrel_vocrest_analysis/onset_place.h"
#include "zandrel_vocrest_analysis/segment.h"

namespace za = zandrel_vocrest_analysis;
namespace seg = za::segment;
using zandrel_vocrest_model::Event;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Separation;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr std::int64_t hop = 120;

/// Frames of a fixture: every frame silent and unvoiced until a stretch is set.
struct FrameBuilder {
    Frames f;
    explicit FrameBuilder(std::size_t n) {
        f.hop = hop;
        f.sample_rate = 48000;
        f.f0_hz.assign(n, nan_f);
        f.confidence.assign(n, 0.9f);
        f.rms.assign(n, 0.0f);
        f.flatness.assign(n, 0.0f);
        f.high_band_share.assign(n, 0.0f);
        f.flux.assign(n, 0.0f);
    }
    /// A voiced stretch at `midi` (level 0.5).
    FrameBuilder& voiced(std::size_t from, std::size_t to, double midi, float level = 0.5f) {
        for (std::size_t i = from; i < to; ++i) {
            f.f0_hz[i] = static_cast<float>(440.0 * std::exp2((midi - 69.0) / 12.0));
            f.rms[i] = level;
        }
        return *this;
    }
    /// A voiced stretch whose pitch (MIDI note) at frame i is `midi(i)` (level 0.5).
    template <typename Midi>
    FrameBuilder& sung(std::size_t from, std::size_t to, Midi midi) {
        for (std::size_t i = from; i < to; ++i) voiced(i, i + 1, midi(i));
        return *this;
    }
    /// Unvoiced frames with a level, and optionally the high band and flux of a sibilant.
    FrameBuilder& unvoiced(std::size_t from, std::size_t to, float level, bool sibilant = false) {
        for (std::size_t i = from; i < to; ++i) {
            f.rms[i] = level;
            f.high_band_share[i] = sibilant ? 0.6f : 0.0f;
            f.flux[i] = sibilant ? 1.0f : 0.0f;
        }
        return *this;
    }
};

seg::SegmentConfig mode(seg::BoundaryMode boundaries) {
    seg::SegmentConfig config;
    config.boundaries = boundaries;
    return config;
}

std::vector<Note> melodic(const Frames& frames, const seg::SegmentConfig& config, std::vector<Event> onsets = {}) {
    std::uint64_t id = 0;
    return seg::melodic_notes(frames, onsets, id, config, 440.0).notes;
}

/// Scored mode with these boundary scores, one per frame.
seg::SegmentConfig scored(std::vector<float> scores) {
    auto config = mode(seg::BoundaryMode::scored);
    config.precomputed_scores = std::make_shared<const std::vector<float>>(std::move(scores));
    return config;
}

/// A 5.5 Hz vibrato of `cents` at frame i (400 frames per second).
double vibrato(std::size_t i, double cents) {
    return cents / 100.0 * std::sin(2.0 * std::numbers::pi * 5.5 * static_cast<double>(i) / 400.0);
}

/// Piecewise linear through the (frame, MIDI note) points, held beyond the ends.
double through(std::size_t i, std::initializer_list<std::pair<double, double>> points) {
    const auto* a = points.begin();
    if (static_cast<double>(i) <= a->first) return a->second;
    for (const auto* b = a + 1; b != points.end(); a = b++)
        if (static_cast<double>(i) <= b->first) return a->second + (b->second - a->second) * (i - a->first) / (b->first - a->first);
    return (points.end() - 1)->second;
}

void expect_no_empty_spans(const std::vector<Note>& notes) {
    for (const auto& n : notes) EXPECT_LT(n.span.start, n.span.end) << "note " << n.id;
}

}  // namespace

TEST(MelodicNotesTest, UnvoicedFramesGiveNoNotesInAnyMode) {
    FrameBuilder b(400);
    b.unvoiced(0, 400, 0.3f);
    for (auto m : {seg::BoundaryMode::lanes, seg::BoundaryMode::events, seg::BoundaryMode::scored}) {
        SCOPED_TRACE(static_cast<int>(m));
        EXPECT_TRUE(melodic(b.f, mode(m)).empty());
    }
    std::uint64_t id = 5;
    EXPECT_TRUE(seg::melodic_notes(Frames{}, {}, id, {}, 440.0).notes.empty());
    EXPECT_EQ(id, 5u);
}

TEST(MelodicNotesTest, LanesCutAtAPitchStepAndIdsFollowTheCounter) {
    FrameBuilder steady(600);
    steady.voiced(50, 550, 60.0);
    EXPECT_EQ(melodic(steady.f, mode(seg::BoundaryMode::lanes)).size(), 1u);

    FrameBuilder step(600);
    step.voiced(50, 300, 60.0).voiced(300, 550, 62.0);
    std::uint64_t id = 7;
    const auto notes = seg::melodic_notes(step.f, {}, id, mode(seg::BoundaryMode::lanes), 440.0).notes;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].separation_before, Separation::soft);
    EXPECT_TRUE(notes[1].began_soft);
    EXPECT_EQ(notes[0].span.end, notes[1].span.start);
    // On the steepest step of the finely smoothed pitch (a ramp of equal steps: its last).
    EXPECT_NEAR(static_cast<double>(notes[1].span.start), 300.0 * hop, 5.0 * hop);
    EXPECT_NEAR(notes[0].analysed.centre_cents, 6000.0f, 0.5f);
    EXPECT_NEAR(notes[1].analysed.centre_cents, 6200.0f, 0.5f);
    EXPECT_EQ(notes[0].id, 7u);
    EXPECT_EQ(notes[1].id, 8u);
    EXPECT_EQ(id, 9u);
    EXPECT_FALSE(notes[0].analysed.anatomy);   // `store_anatomy` is off by default
    EXPECT_FLOAT_EQ(notes[0].analysed.plausibility, 1.0f);
    EXPECT_EQ(notes[0].analysed.curve.size(), static_cast<std::size_t>((notes[0].span.end - notes[0].span.start) / hop));
}

TEST(MelodicNotesTest, UnvoicedGapsUpToTheBridgeLengthStayInOneStretch) {
    // The bridge is 0.06 s = 24 frames; the gap is loud but unpitched, so no level test cuts it.
    for (std::size_t gap : {std::size_t{24}, std::size_t{25}}) {
        SCOPED_TRACE(gap);
        FrameBuilder b(700);
        b.voiced(50, 300, 60.0).unvoiced(300, 300 + gap, 0.5f).voiced(300 + gap, 600, 60.0);
        const auto notes = melodic(b.f, mode(seg::BoundaryMode::events));
        EXPECT_EQ(notes.size(), gap == 24 ? 1u : 2u);
    }
}

TEST(MelodicNotesTest, SibilantRunsAttachToTheFollowingNoteOrStandAlone) {
    // A run of 50 frames ending two frames before the note joins it; three frames before, it
    // has no neighbour and, being loud and longer than a fragment, becomes an unvoiced note.
    for (std::size_t distance : {std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(distance);
        FrameBuilder b(600);
        const std::size_t note_start = 200;
        b.unvoiced(note_start - distance - 50, note_start - distance, 0.4f, true).voiced(note_start, 500, 64.0);
        std::uint64_t id = 0;
        const auto result = seg::melodic_notes(b.f, {}, id, mode(seg::BoundaryMode::lanes), 440.0);
        ASSERT_EQ(result.sibilants.size(), 1u);
        const auto run_start = static_cast<std::int64_t>(note_start - distance - 50) * hop;
        EXPECT_EQ(result.sibilants[0].start, run_start);
        if (distance == 2) {
            ASSERT_EQ(result.notes.size(), 1u);
            EXPECT_EQ(result.notes[0].span.start, run_start);
            EXPECT_EQ(result.notes[0].analysed.sibilants.size(), 1u);
        } else {
            ASSERT_EQ(result.notes.size(), 2u);
            EXPECT_FLOAT_EQ(result.notes[0].analysed.plausibility, 0.0f);
            EXPECT_NEAR(result.notes[0].analysed.centre_cents, 6400.0f, 0.5f);   // the later note's centre
            EXPECT_TRUE(std::isnan(result.notes[0].analysed.curve[0]));
        }
    }
    // Only a sibilant, with no pitched frame anywhere: no pitch to place it by, so no note.
    FrameBuilder alone(300);
    alone.unvoiced(100, 140, 0.4f, true);
    EXPECT_TRUE(melodic(alone.f, mode(seg::BoundaryMode::lanes)).empty());
}

TEST(MelodicNotesTest, OnsetMovesNeverEmptyTheNextPiece) {
    // Two stretches apart by more than the join gap, the gap loud: the onset at the end of
    // the second piece would move the boundary onto that end and leave it empty.
    FrameBuilder b(400);
    b.voiced(0, 100, 60.0).unvoiced(100, 210, 0.5f).voiced(210, 260, 64.0);
    auto config = mode(seg::BoundaryMode::scored);
    config.max_extend_seconds = 0.0;
    const auto notes = melodic(b.f, config, {Event{260 * hop, 1.0f}});
    ASSERT_EQ(notes.size(), 2u);
    expect_no_empty_spans(notes);
    EXPECT_EQ(notes[1].span.start, 210 * hop);
}

TEST(MelodicNotesTest, SibilantSplitsNeverLeaveAnEmptyPiece) {
    // A sibilant attached to the end of a note, with no edge margin: a split at its end would
    // leave an empty piece behind it.
    FrameBuilder b(400);
    b.voiced(20, 100, 60.0).unvoiced(100, 130, 0.4f, true);
    auto config = mode(seg::BoundaryMode::lanes);
    config.sibilant_edge_seconds = 0.0;
    std::uint64_t id = 0;
    const auto result = seg::melodic_notes(b.f, {}, id, config, 440.0);
    ASSERT_EQ(result.notes.size(), 1u);
    expect_no_empty_spans(result.notes);
    EXPECT_EQ(result.notes[0].span.end, 130 * hop);
    EXPECT_EQ(result.sibilants.size(), 1u);
    EXPECT_EQ(id, 1u);
}

TEST(MelodicNotesTest, DipsSplitRepeatedNotesWithoutAMinimumLength) {
    FrameBuilder b(800);
    b.voiced(50, 750, 65.0);
    for (std::size_t i = 390; i < 410; ++i) b.f.rms[i] = 0.5f * (0.2f + 0.04f * std::abs(static_cast<int>(i) - 400));
    for (double min_note : {0.06, 0.0}) {
        SCOPED_TRACE(min_note);
        auto config = mode(seg::BoundaryMode::lanes);
        config.min_note_seconds = min_note;
        const auto notes = melodic(b.f, config);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[1].separation_before, Separation::hard);
        expect_no_empty_spans(notes);
    }
}

TEST(MelodicNotesTest, ScoredGlideKeepsOneBoundaryWhenItScoresAtBothEdges) {
    // 76 to 74 over frames 200 to 260, its middle held near 75.5 (as vibrato against the glide
    // leaves it), scored at both steep edges. A passing note a tone from both neighbours, as
    // long and scored the same way, stays a note.
    struct Case {
        const char* name;
        double from, middle, to;
        std::size_t notes;
    };
    for (const Case& k : {Case{"glide", 76.0, 75.5, 74.0, 2}, Case{"passing note", 77.0, 75.0, 73.0, 3}}) {
        SCOPED_TRACE(k.name);
        FrameBuilder b(500);
        b.sung(20, 480, [&](std::size_t i) {
            return through(i, {{200, k.from}, {206, k.middle + 0.05}, {254, k.middle - 0.05}, {260, k.to}});
        });
        std::vector<float> scores(500, 0.0f);
        scores[203] = scores[257] = 0.9f;
        const auto notes = melodic(b.f, scored(scores));
        ASSERT_EQ(notes.size(), k.notes);
        for (const auto& n : notes) EXPECT_GE(n.span.end - n.span.start, 0.08 * 48000) << "note " << n.id;
    }
}

TEST(MelodicNotesTest, ScoredModeCutsALegatoStepUnderVibratoThatScoresNothing) {
    // 47 to 48 with an 80 ms glide centred on frame 250 and 30 cents of vibrato, the scores
    // all zero or one pick 35 ms after the glide: the step is cut once, near its middle. A
    // note of 60 cents vibrato held throughout, and a slide of 12 semitones a second over
    // 0.4 s (as speech glides), are never cut.
    struct Case {
        const char* name;
        double glide_from, glide_to, step, vibrato;
        std::optional<std::size_t> pick;
        std::size_t notes;
    };
    for (const Case& k : {Case{"no score", 234, 266, 1.0, 30.0, std::nullopt, 2},
                          Case{"picked after the glide", 234, 266, 1.0, 30.0, 280, 2},
                          Case{"held note", 234, 266, 0.0, 60.0, std::nullopt, 1},
                          Case{"slide", 90, 250, 4.8, 0.0, std::nullopt, 1}}) {
        SCOPED_TRACE(k.name);
        FrameBuilder b(500);
        b.sung(20, 480, [&](std::size_t i) {
            return through(i, {{k.glide_from, 47.0}, {k.glide_to, 47.0 + k.step}}) + vibrato(i, k.vibrato);
        });
        std::vector<float> scores(500, 0.0f);
        if (k.pick) scores[*k.pick] = 0.9f;
        const auto notes = melodic(b.f, scored(scores));
        ASSERT_EQ(notes.size(), k.notes);
        if (k.notes == 2) EXPECT_NEAR(static_cast<double>(notes[1].span.start / hop), k.pick ? *k.pick : 250.0, 20.0);
    }
}

namespace {

seg::SegmentConfig slicing() {
    seg::SegmentConfig config;
    config.silence_db = 50.0f;
    return config;
}

}  // namespace

TEST(SliceNotesTest, OneNotePerOnsetToTheLastLoudFrame) {
    FrameBuilder b(100);
    b.voiced(10, 50, 64.0);
    std::uint64_t id = 0;
    auto notes = seg::slice_notes(b.f, {}, id, slicing(), 440.0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].span.start, 10 * hop);
    EXPECT_EQ(notes[0].span.end, 50 * hop);
    EXPECT_NEAR(notes[0].analysed.centre_cents, 6400.0f, 0.01f);
    EXPECT_FLOAT_EQ(notes[0].analysed.energy, 0.5f);

    // Loud from frame 10, onset at 12: no extra note in front; from frame 5 there is one.
    for (std::size_t loud : {std::size_t{10}, std::size_t{5}}) {
        FrameBuilder c(100);
        c.voiced(loud, 30, 60.0).voiced(40, 60, 62.0);
        id = 0;
        notes = seg::slice_notes(c.f, std::vector<Event>{{12 * hop, 1.0f}, {40 * hop, 1.0f}, {40 * hop, 1.0f}}, id,
                                 slicing(), 440.0);
        SCOPED_TRACE(loud);
        // Two onsets on frame 40: the first makes no note; the second does.
        ASSERT_EQ(notes.size(), loud == 10 ? 2u : 3u);
        EXPECT_EQ(notes.back().span.start, 40 * hop);
        // Ids run 1, 2, ... from a counter at 0, which ends one past the last id.
        for (std::size_t k = 0; k < notes.size(); ++k) EXPECT_EQ(notes[k].id, k + 1);
        EXPECT_EQ(id, notes.size() + 1);
    }
    // A note ending where the next starts makes the next hard.
    FrameBuilder d(100);
    d.voiced(0, 100, 60.0);
    id = 0;
    notes = seg::slice_notes(d.f, std::vector<Event>{{0, 1.0f}, {50 * hop, 1.0f}}, id, slicing(), 440.0);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].separation_before, Separation::hard);
    // An onset followed by silence, loud on its own frame only, makes no note.
    FrameBuilder lone(100);
    lone.voiced(10, 30, 60.0).voiced(70, 71, 60.0);
    id = 0;
    notes = seg::slice_notes(lone.f, std::vector<Event>{{70 * hop, 1.0f}}, id, slicing(), 440.0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].span.start, 10 * hop);
    EXPECT_EQ(notes[0].span.end, 30 * hop);
}

TEST(SliceNotesTest, ASliceIsPitchedOnlyWhereItsFramesMeasuredAPitch) {
    // Three hits: the first and last without a pitched frame, the middle one half pitched at
    // MIDI 62 (its centre), at 62 on a reference of 442 Hz.
    const std::vector<Event> onsets{{10 * hop, 1.0f}, {40 * hop, 1.0f}, {70 * hop, 1.0f}};
    FrameBuilder b(100);
    b.unvoiced(10, 30, 0.5f).unvoiced(40, 50, 0.5f).voiced(50, 60, 62.0).unvoiced(70, 90, 0.5f);
    for (const double reference : {440.0, 442.0}) {
        SCOPED_TRACE(reference);
        std::uint64_t id = 0;
        const auto notes = seg::slice_notes(b.f, onsets, id, slicing(), reference);
        ASSERT_EQ(notes.size(), 3u);
        const float measured = static_cast<float>(6200.0 - 1200.0 * std::log2(reference / 440.0));
        EXPECT_NEAR(notes[1].analysed.centre_cents, measured, 0.01f);
        EXPECT_FLOAT_EQ(notes[1].analysed.plausibility, 0.5f);
        // The unpitched hits are placed at their pitched neighbour and are not pitched notes.
        for (std::size_t k : {std::size_t{0}, std::size_t{2}}) {
            EXPECT_FLOAT_EQ(notes[k].analysed.centre_cents, notes[1].analysed.centre_cents);
            EXPECT_EQ(notes[k].analysed.plausibility, 0.0f);
        }
    }
    // The same hits with no pitched frame anywhere: no pitch was measured, so no notes (before,
    // each took the placeholder C4 and was reported pitched).
    FrameBuilder none(100);
    none.unvoiced(10, 30, 0.5f).unvoiced(40, 60, 0.5f).unvoiced(70, 90, 0.5f);
    std::uint64_t id = 0;
    EXPECT_TRUE(seg::slice_notes(none.f, onsets, id, slicing(), 440.0).empty());
}

TEST(OnsetPlaceTest, OnsetsAtVoicingAndInsidePitchSteps) {
    FrameBuilder b(600);
    b.voiced(130, 300, 60.0).voiced(300, 310, 60.5).voiced(310, 500, 63.0);
    std::vector<Note> notes(3);
    notes[0].span = {100 * hop, 300 * hop};   // 30 unvoiced frames at its start
    notes[1].span = {300 * hop, 500 * hop};   // starts on the old pitch, then steps 300 cents
    notes[2].span = {520 * hop, 560 * hop};   // unvoiced: plausibility 0
    notes[0].analysed.centre_cents = 6000.0f;
    notes[1].analysed.centre_cents = 6300.0f;
    notes[0].analysed.plausibility = notes[1].analysed.plausibility = 1.0f;
    za::onset_place::OnsetConfig config;
    za::onset_place::place_onsets(notes, b.f, config, 440.0);
    EXPECT_EQ(notes[0].analysed.onset, 130 * hop);
    EXPECT_EQ(notes[1].analysed.onset, 310 * hop);
    EXPECT_EQ(notes[0].analysed.offset, 310 * hop);
    EXPECT_FALSE(notes[2].analysed.onset);
    EXPECT_FALSE(notes[2].analysed.offset);

    // A note whose last frames are unvoiced ends 20 ms after its last voiced frame.
    FrameBuilder e(300);
    e.voiced(0, 200, 60.0);
    std::vector<Note> single(1);
    single[0].span = {0, 280 * hop};
    single[0].analysed.plausibility = 1.0f;
    za::onset_place::place_onsets(single, e.f, config, 440.0);
    EXPECT_EQ(single[0].analysed.offset, 200 * hop + 8 * hop);
    config.place_onsets = config.place_ends = false;
    single[0].analysed.offset.reset();
    za::onset_place::place_onsets(single, e.f, config, 440.0);
    EXPECT_FALSE(single[0].analysed.offset);
}

TEST(RebuildPitchTest, KeepsTheStoredAbsolutePitchInTheMedian) {
    FrameBuilder b(300);
    b.voiced(0, 300, 69.0);
    Note note;
    note.analysed.frame_start = 100;
    // Stored against a 442 Hz reference: 440 Hz read as 6900 + 1200·log2(440/442).
    const float stored = static_cast<float>(6900.0 + 1200.0 * std::log2(440.0 / 442.0));
    note.analysed.centre_cents = stored;
    note.analysed.curve = std::vector<float>(100, 0.0f);
    seg::SegmentConfig config;
    seg::rebuild_pitch(note, b.f, config);
    EXPECT_NEAR(note.analysed.centre_cents, stored, 1e-3f);
    EXPECT_NEAR(note.analysed.curve[50], 0.0f, 1e-3f);
    EXPECT_EQ(note.analysed.drift.size(), 100u);

    Note empty;
    empty.analysed.centre_cents = 6000.0f;
    const Note before = empty;
    seg::rebuild_pitch(empty, b.f, config);
    EXPECT_EQ(empty, before);

    // The lead-in join is off by default and joins touching notes only once switched on.
    std::vector<Note> pair(2);
    pair[0].analysed.centre_cents = 6800.0f;
    pair[0].analysed.curve = std::vector<float>(40, 0.0f);
    pair[1].analysed.centre_cents = 6900.0f;
    pair[1].analysed.frame_start = 40;
    pair[1].analysed.curve = std::vector<float>(200, 0.0f);
    auto joined = pair;
    seg::join_lead_in_drift(joined, b.f, config);
    EXPECT_EQ(joined, pair);
    config.drift.lead_in_seconds = 0.15;
    seg::join_lead_in_drift(joined, b.f, config);
    ASSERT_EQ(joined[0].analysed.drift.size(), 40u);
    EXPECT_NEAR(joined[0].analysed.drift[39], -100.0f, 60.0f);   // relative to the following note
    EXPECT_EQ(joined[1].analysed.drift.size(), 200u);
}
