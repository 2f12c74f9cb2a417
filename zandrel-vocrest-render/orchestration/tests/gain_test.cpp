/*
 * Checks the gain curve built from note edits at single samples: level ramps, mutes, sibilant
 * balance, fades and the return to unity in pauses. Notes are placed by sample position at 48 kHz,
 * so the expected values follow from the distance to a note's edges.
 */
#include "zandrel_vocrest_render/gain.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zandrel_vocrest_render;
using zandrel_vocrest_model::Fade;
using zandrel_vocrest_model::Note;

constexpr std::uint32_t rate = 48000;

Note note_at(std::int64_t start, std::int64_t end) {
    Note note;
    note.span = {start, end};
    return note;
}

std::vector<float> curve_of(const std::vector<Note>& notes, std::int64_t length, gain::GainConfig config = {}) {
    // A missing curve becomes an empty vector, so callers must know that their notes carry a level
    // edit before they index it.
    auto curve = gain::gain_curve(notes, TimeMap{}, length, rate, config);
    return curve ? *curve : std::vector<float>();
}

TEST(GainCurveTest, NoLevelEditGivesNoCurve) {
    std::vector<Note> notes{note_at(0, 1000), note_at(1000, 2000)};
    notes[0].edits.pitch_offset_cents = 300.0f;
    EXPECT_FALSE(gain::gain_curve(notes, TimeMap{}, 2000, rate, {}).has_value());
}

TEST(GainCurveTest, LevelRampsIntoANoteAroundItsStartPoint) {
    std::vector<Note> notes{note_at(24000, 48000)};
    notes[0].edits.gain_db = 6.0f;
    const auto curve = curve_of(notes, 96000);
    ASSERT_EQ(curve.size(), 96000u);
    // 6 dB is a factor of 10^(6/20) = 1.9952623. The ramp is centred on the start: still 1 at 121
    // samples before it, half way at 24000 and complete 120 samples after. With the default config
    // the level then holds past the note's end at 48000.
    EXPECT_EQ(curve[23879], 1.0f);
    EXPECT_FLOAT_EQ(curve[24000], 1.0f + (1.9952623f - 1.0f) * 0.5f);
    EXPECT_FLOAT_EQ(curve[24120], 1.9952623f);
    EXPECT_FLOAT_EQ(curve[95999], 1.9952623f);
}

TEST(GainCurveTest, MutedNoteFadesAcrossTouchingNeighbours) {
    std::vector<Note> notes{note_at(0, 24000), note_at(24000, 48000), note_at(48000, 72000)};
    notes[1].edits.muted = true;
    const auto curve = curve_of(notes, 72000);
    // Next to a touching note the muted one starts at half level, while the neighbour's last
    // sample is still at 1.
    EXPECT_FLOAT_EQ(curve[24000], 0.5f);
    EXPECT_FLOAT_EQ(curve[24240], 0.0f);
    EXPECT_FLOAT_EQ(curve[36000], 0.0f);
    EXPECT_FLOAT_EQ(curve[47999], 0.5f);
    EXPECT_EQ(curve[23999], 1.0f);
    // Without neighbours it falls from 1 to 0 within the edge length (96 samples).
    std::vector<Note> alone{note_at(24000, 48000)};
    alone[0].edits.muted = true;
    const auto free = curve_of(alone, 72000);
    EXPECT_FLOAT_EQ(free[24000], 1.0f);
    EXPECT_FLOAT_EQ(free[24096], 0.0f);
    EXPECT_FLOAT_EQ(free[47999], 1.0f);
}

TEST(GainCurveTest, SibilantBalanceKeepsOneOfTheTwoParts) {
    struct Case { float pct; float in_sibilant; float in_tone; };
    // Positive values lower the tone and negative ones the sibilants; at 50 the sibilant stays
    // whole and the tone drops to half.
    for (const Case c : {Case{100.0f, 1.0f, 0.0f}, Case{-100.0f, 0.0f, 1.0f}, Case{50.0f, 1.0f, 0.5f}}) {
        SCOPED_TRACE(c.pct);
        std::vector<Note> notes{note_at(0, 48000)};
        notes[0].analysed.sibilants = {{12000, 24000}};
        notes[0].edits.sibilant_balance_pct = c.pct;
        const auto curve = curve_of(notes, 48000);
        EXPECT_FLOAT_EQ(curve[18000], c.in_sibilant);
        EXPECT_FLOAT_EQ(curve[36000], c.in_tone);
    }
}

TEST(GainCurveTest, LinearFadeInRunsFromTheStartPointToTheTailEnd) {
    std::vector<Note> notes{note_at(0, 48000)};
    notes[0].edits.fade_in = Fade{1.0f, 0.0f};
    const auto curve = curve_of(notes, 96000);
    // A quarter at 24000 and a half at 48000 put the full level at 96000, the end of the output
    // and not of the note.
    EXPECT_FLOAT_EQ(curve[24000], 0.25f);
    EXPECT_FLOAT_EQ(curve[48000], 0.5f);
    notes[0].edits.fade_in = Fade{1.0f, 1.0f};  // exponential: below the line
    EXPECT_LT(curve_of(notes, 96000)[48000], 0.5f);
}

TEST(GainCurveTest, PauseReturnsToUnity) {
    std::vector<Note> notes{note_at(0, 24000), note_at(60000, 84000)};
    notes[0].edits.gain_db = -12.0f;
    gain::GainConfig config;
    EXPECT_LT(curve_of(notes, 96000, config)[40000], 0.3f);
    config.pause_return = true;
    const auto curve = curve_of(notes, 96000, config);
    EXPECT_NEAR(curve[20000], 0.2511886f, 1e-6f);
    // The gap starts at 24000, and 3360 samples (70 ms) later the gain is back at 1. Without
    // pause_return the -12 dB level, 0.2511886, still holds at 40000.
    EXPECT_FLOAT_EQ(curve[24000 + 3360], 1.0f);
    EXPECT_FLOAT_EQ(curve[70000], 1.0f);
}

}  // namespace
