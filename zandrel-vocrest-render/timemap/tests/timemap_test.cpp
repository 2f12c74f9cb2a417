#include "zandrel_vocrest_render/timemap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;
using namespace zandrel_vocrest_render::timemap;

constexpr std::uint32_t rate = 48000;

Note note_at(std::int64_t start, std::int64_t end) {
    Note note;
    note.span = {start, end};
    return note;
}

void expect_strictly_increasing(const TimeMap& map) {
    for (std::size_t i = 1; i < map.anchors.size(); ++i) {
        EXPECT_LT(map.anchors[i - 1][0], map.anchors[i][0]) << "anchor " << i;
        EXPECT_LT(map.anchors[i - 1][1], map.anchors[i][1]) << "anchor " << i;
    }
}

TEST(TimeMapTest, NotesWithoutTimingOrPitchEditsGiveTheIdentity) {
    std::vector<Note> notes{note_at(0, 48000), note_at(48000, 96000)};
    notes[1].edits.gain_db = 6.0f;
    notes[1].edits.pitch_offset_cents = 0.0001f;  // far below min_warp
    const TimeMap map = build(notes, rate, TimeMapConfig{});
    EXPECT_TRUE(map.anchors.empty());
    EXPECT_TRUE(map.is_identity());
    EXPECT_TRUE(map.changed_spans().empty());
    EXPECT_EQ(map.forward(1234.5), 1234.5);
    EXPECT_EQ(map.inverse(-7.0), -7.0);
    EXPECT_EQ(map.slope_at(100.0), 1.0);
}

TEST(TimeMapTest, EndDeltaStretchesTheNoteAndShiftsWhatFollows) {
    std::vector<Note> notes{note_at(48000, 96000)};
    notes[0].edits.time.end_delta = 4800;
    const TimeMap map = build(notes, rate, TimeMapConfig{});
    expect_strictly_increasing(map);
    ASSERT_EQ(map.anchors.size(), 3u);
    EXPECT_EQ(map.anchors.front(), (Anchor{48000.0, 48000.0}));
    EXPECT_EQ(map.anchors.back(), (Anchor{96000.0, 100800.0}));
    // The protected start keeps its length: min(max(start + 0.06 s, start + 0.03 s), 25 %).
    EXPECT_EQ(map.anchors[1], (Anchor{48000.0 + 2880.0, 48000.0 + 2880.0}));
    EXPECT_EQ(map.forward(200000.0), 204800.0);
    EXPECT_EQ(map.forward(1000.0), 1000.0);
    EXPECT_NEAR(map.inverse(map.forward(70000.0)), 70000.0, 1e-9);
    EXPECT_GT(map.slope_at(60000.0), 1.0);
    EXPECT_FALSE(map.is_identity());
    const auto spans = map.changed_spans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].start, 50880);
    EXPECT_EQ(spans[0].end, (std::int64_t{1} << 61) - 1);
}

// A stored edge or handle delta far out moves the note by a minute at most: no project makes
// the render's output, or its time, grow without bound.
TEST(TimeMapTest, DeltasFarOutAreHeldToAMinute) {
    const double bound = 60.0 * rate;
    struct Case {
        const char* name;
        std::int64_t start_delta;
        std::int64_t end_delta;
        std::int64_t handle_delta;
    };
    constexpr std::int64_t far = std::int64_t{1} << 62;
    for (const Case& c : {Case{"end far later", 0, far, 0}, Case{"start far earlier", -far, 0, 0},
                          Case{"handle far later", 0, 0, far}}) {
        SCOPED_TRACE(c.name);
        std::vector<Note> notes{note_at(48000, 96000)};
        notes[0].edits.time.start_delta = c.start_delta;
        notes[0].edits.time.end_delta = c.end_delta;
        if (c.handle_delta != 0) notes[0].edits.time.handles.push_back({72000, c.handle_delta});
        const TimeMap map = build(notes, rate, TimeMapConfig{});
        ASSERT_FALSE(map.anchors.empty());
        for (const Anchor& a : map.anchors) EXPECT_LE(std::fabs(a[1] - a[0]), bound + 48000.0);
    }
}

TEST(TimeMapTest, APitchEditAloneKeepsTheNoteInTime) {
    // Pitch-shifted notes without timing edits, whatever their length or shift: no anchor moves.
    std::vector<Note> notes{note_at(0, 96000), note_at(96000, 105600), note_at(105600, 106000)};
    notes[0].edits.pitch_offset_cents = 200.0f;
    notes[1].edits.pitch_offset_cents = -1200.0f;
    notes[2].edits.pitch_offset_cents = 2400.0f;
    const TimeMap map = build(notes, rate, TimeMapConfig{});
    EXPECT_TRUE(map.is_identity());
    EXPECT_TRUE(map.changed_spans().empty());
    EXPECT_EQ(map.forward(14400.0), 14400.0);
    EXPECT_EQ(map.forward(100000.0), 100000.0);
}

TEST(TimeMapTest, ShiftedAndMovedNoteKeepsItsFirstPartAtThePeriodRatioThenReturnsToItsTiming) {
    // An octave up, moved by 0.1 s: the first 0.3 s play in half the time, the next 0.3 s catch
    // up, and from there on the note keeps its (moved) timing.
    std::vector<Note> notes{note_at(0, 96000)};
    notes[0].edits.pitch_offset_cents = 1200.0f;
    notes[0].edits.time.start_delta = 4800;
    notes[0].edits.time.end_delta = 4800;
    EXPECT_DOUBLE_EQ(warp_factor(notes[0]), 0.5);
    const TimeMap map = build(notes, rate, TimeMapConfig{});
    ASSERT_EQ(map.anchors.size(), 4u);
    EXPECT_EQ(map.anchors[1], (Anchor{14400.0, 4800.0 + 7200.0}));
    EXPECT_EQ(map.anchors[2], (Anchor{28800.0, 4800.0 + 28800.0}));
    EXPECT_DOUBLE_EQ(map.forward(60000.0), 64800.0);
    // An octave down on a short moved note: the protected part shrinks so that its return fits.
    std::vector<Note> low{note_at(0, 9600)};
    low[0].edits.pitch_offset_cents = -1200.0f;
    low[0].edits.time.start_delta = 480;
    low[0].edits.time.end_delta = 480;
    const TimeMap short_map = build(low, rate, TimeMapConfig{});
    EXPECT_DOUBLE_EQ(short_map.forward(3200.0), 480.0 + 6400.0);
    EXPECT_DOUBLE_EQ(short_map.forward(9600.0), 480.0 + 9600.0);
    EXPECT_DOUBLE_EQ(short_map.forward(8000.0), 480.0 + 8800.0);
}

TEST(TimeMapTest, ForcedPitchCountsAsAShift) {
    Note note = note_at(0, 96000);
    note.analysed.centre_cents = 6900.0f;
    note.edits.assignment.forced_pitch_cents = 7100.0f;
    note.edits.pitch_offset_cents = -100.0f;
    EXPECT_DOUBLE_EQ(shift_cents(note), 100.0);
    note.edits.pitch_offset_cents = std::nanf("");
    EXPECT_EQ(warp_factor(note), 1.0);
}

TEST(TimeMapTest, AttackSpeedIsClampedTo99Percent) {
    Note note;
    struct Case { float pct; double warp; };
    for (const Case c : {Case{100.0f, 0.01}, Case{-100.0f, 100.0}, Case{50.0f, 0.5}, Case{-50.0f, 2.0}, Case{0.0f, 1.0}}) {
        SCOPED_TRACE(c.pct);
        note.edits.time.attack_speed_pct = c.pct;
        EXPECT_NEAR(attack_warp(note), c.warp, 1e-12);
    }
}

TEST(TimeMapTest, LaterNoteWinsAnEqualSourcePosition) {
    // Two notes end at the same place with different deltas: the later one's anchor survives.
    std::vector<Note> notes{note_at(0, 48000), note_at(24000, 48000)};
    notes[0].edits.time.end_delta = 100;
    notes[1].edits.time.end_delta = 300;
    const TimeMap map = build(notes, rate, TimeMapConfig{});
    expect_strictly_increasing(map);
    EXPECT_EQ(map.forward(48000.0), 48300.0);
}

TEST(TimeMapTest, BackwardsAnchorsRemoveTheEarlierOnes) {
    // The second note is moved far before the first one's end: the map stays monotone.
    std::vector<Note> notes{note_at(0, 48000), note_at(48000, 96000)};
    notes[0].edits.time.end_delta = 20000;
    notes[1].edits.time.start_delta = -30000;
    notes[1].edits.time.handles = {{60000, -1000}, {200000, 5}};
    const TimeMap map = build(notes, rate, TimeMapConfig{});
    expect_strictly_increasing(map);
    EXPECT_EQ(map.forward(48000.0), 18000.0);
}

TEST(TimeMapTest, InterpWithOneAnchorShiftsEveryPosition) {
    const std::vector<Anchor> one{{100.0, 150.0}};
    EXPECT_EQ(interp(one, 0, 0.0), 50.0);
    EXPECT_EQ(interp(one, 0, 1000.0), 1050.0);
    EXPECT_EQ(interp(one, 1, 150.0), 100.0);
    const std::vector<Anchor> two{{0.0, 0.0}, {100.0, 200.0}};
    EXPECT_EQ(interp(two, 0, 25.0), 50.0);
    EXPECT_EQ(interp(two, 1, 50.0), 25.0);
}

TEST(TimeMapTest, AnchorsNearCoverTheRange) {
    const TimeMap map{{{0, 0}, {10, 10}, {20, 25}, {30, 35}, {40, 45}}};
    const auto near = map.anchors_near(15.0, 25.0);
    ASSERT_EQ(near.size(), 3u);
    EXPECT_EQ(near.front()[0], 10.0);
    EXPECT_EQ(near.back()[0], 30.0);
    EXPECT_EQ(map.anchors_near(-5.0, -1.0).front()[0], 0.0);
    EXPECT_EQ(map.anchors_near(100.0, 200.0).size(), 1u);
    EXPECT_TRUE(TimeMap{}.anchors_near(0.0, 1.0).empty());
}

TEST(TimeMapTest, ProtectedStartSpan) {
    Note note = note_at(48000, 96000);
    note.analysed.start_point = 48480;
    TimeMapConfig config;
    // min(max(start point + 0.06 s, start + 0.03 s), start + 25 % of the note, end - 0.06 s)
    EXPECT_EQ(protected_start_span(note, rate, config), (SampleSpan{48000, 48480 + 2880}));
    config.protect_shifted_starts = false;
    EXPECT_EQ(protected_start_span(note, rate, config), (SampleSpan{48000, 48000}));
    note.edits.time.attack_speed_pct = 10.0f;
    EXPECT_EQ(protected_start_span(note, rate, config).end, 48480 + 2880);
    // A leading sibilant moves the base to its end.
    note.analysed.sibilants = {{48000, 52000}};
    EXPECT_EQ(protected_start_span(note, rate, config).end, 52000 + 2880);
    // Leading means starting within 5 ms (240 samples) of the note: 100 samples in is, 300 is not.
    note.analysed.sibilants = {{48100, 52000}};
    EXPECT_EQ(protected_start_span(note, rate, config).end, 52000 + 2880);
    note.analysed.sibilants = {{48300, 52000}};
    EXPECT_EQ(protected_start_span(note, rate, config).end, 48480 + 2880);
}

// A sibilant starting within 5 ms of a stretched note's start keeps its length in the map: its
// end is an anchor at the same distance from the edited start. One starting later is stretched.
TEST(TimeMapTest, ALeadingSibilantIsMeasuredInSeconds) {
    for (const std::int64_t sibilant_start : {48100, 48300}) {
        SCOPED_TRACE(sibilant_start);
        std::vector<Note> notes{note_at(48000, 96000)};
        notes[0].edits.time.end_delta = 4800;
        notes[0].analysed.sibilants = {{sibilant_start, 50000}};
        const TimeMap map = build(notes, rate, TimeMapConfig{});
        expect_strictly_increasing(map);
        const bool kept = std::any_of(map.anchors.begin(), map.anchors.end(),
                                      [](const Anchor& a) { return a == Anchor{50000.0, 50000.0}; });
        EXPECT_EQ(kept, sibilant_start == 48100);
    }
}

TEST(TimeMapTest, AttackRiseIsMeasuredInSeconds) {
    zandrel_vocrest_model::Frames frames;
    frames.hop = 240;
    frames.sample_rate = rate;
    frames.rms = {0.01f, 0.1f, 0.5f, 0.9f, 1.0f, 1.0f, 0.8f, 0.0f};
    frames.f0_hz.assign(frames.rms.size(), 200.0f);
    Note note = note_at(0, 240 * 8);
    TimeMapConfig config;
    // The first frame at or above -3 dB of the peak is frame 3: three hops.
    const auto rise = attack_rise_seconds(note, frames, config);
    ASSERT_TRUE(rise.has_value());
    EXPECT_DOUBLE_EQ(*rise, 3.0 * 240.0 / 48000.0);
    note.span = {240 * 20, 240 * 30};
    EXPECT_FALSE(attack_rise_seconds(note, frames, config).has_value());
}

TEST(TimeMapTest, FasterAttackPlaysTheAttackQuickerAndStaysMonotone) {
    zandrel_vocrest_model::Frames frames;
    frames.hop = 240;
    frames.sample_rate = rate;
    frames.rms.assign(400, 1.0f);
    for (std::size_t i = 0; i < 10; ++i) frames.rms[i] = 0.1f * static_cast<float>(i);
    frames.f0_hz.assign(400, 200.0f);
    std::vector<Note> notes{note_at(0, 96000), note_at(96000, 120000)};
    notes[0].edits.time.attack_speed_pct = 50.0f;
    const TimeMap map = build_with_frames(notes, rate, TimeMapConfig{}, &frames);
    expect_strictly_increasing(map);
    ASSERT_GE(map.anchors.size(), 3u);
    // Somewhere in the attack the output runs at twice the speed.
    bool found = false;
    for (std::size_t i = 0; i + 1 < map.anchors.size(); ++i) {
        const double slope = (map.anchors[i + 1][1] - map.anchors[i][1]) / (map.anchors[i + 1][0] - map.anchors[i][0]);
        if (std::fabs(slope - 0.5) < 1e-9) found = true;
    }
    EXPECT_TRUE(found);
}

TEST(TimeMapTest, HugeSettingsNeverBreakMonotony) {
    std::vector<Note> notes{note_at(0, 1000), note_at(1000, 2000)};
    notes[0].edits.pitch_offset_cents = -2400.0f;
    notes[0].edits.time.end_delta = -100;
    notes[1].edits.time.attack_speed_pct = -80.0f;
    TimeMapConfig config;
    config.protected_seconds = 1e300;
    config.attack_seconds = 1e300;
    config.attack_hold_seconds = 1e300;
    const TimeMap map = build(notes, rate, config);
    expect_strictly_increasing(map);
}

}  // namespace
