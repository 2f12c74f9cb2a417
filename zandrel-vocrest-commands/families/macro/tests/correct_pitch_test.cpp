#include <gtest/gtest.h>

#include <cmath>

#include "common/macro_common.h"
#include "macro_fixtures.h"
#include "zandrel_vocrest_commands/render_job.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace {

using namespace macro_fixtures;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::PitchNaming;
using zandrel_vocrest_model::PitchSnap;

const Note& note_of(const Session& session, std::uint64_t id) { return *session.document.find_note(id)->note; }
float sounding(const Note& note) { return note.edited_centre_cents(); }

TEST(CorrectPitchTest, FullIntensityTunesASharpNoteInItsCentreAndInTheRenderedAudio) {
    Session session = Session::make(48000);
    const std::uint32_t rate = session.document.sample_rate;
    const double sharp_hz = 440.0 * std::exp2(30.0 / 1200.0);
    add_detected(session, tone(sharp_hz, 1.0, rate));
    ASSERT_FALSE(session.document.sources[0].notes.empty());
    const std::uint64_t id = session.document.sources[0].notes[0].id;
    ASSERT_NEAR(note_of(session, id).analysed.centre_cents, 6930.0, 5.0);
    const std::string before = document_text(session);

    const Value result = run(session, "macro.correct_pitch", R"({"intensity_pct": 100})");
    ASSERT_TRUE(result.is_object()) << text(result);
    EXPECT_EQ(text(result["changed"]), "[" + std::to_string(id) + "]");
    EXPECT_NEAR(sounding(note_of(session, id)), 6900.0, 2.0);
    EXPECT_EQ(note_of(session, id).edits.pitch_curve_scale.drift_pct, 100.0f);

    const auto rendered = render_job::render_document(session, std::nullopt, 1);
    ASSERT_FALSE(rendered.channels.empty());
    EXPECT_NEAR(median_cents(rendered.channels[0], rate, rate / 4, rate * 3 / 4), 6900.0, 2.0);
    const auto recorded = zandrel_vocrest_model::AudioBuffer::mono(rate, tone(sharp_hz, 1.0, rate));
    EXPECT_NEAR(median_cents(recorded.channels[0], rate, rate / 4, rate * 3 / 4), 6930.0, 2.0);

    run(session, "edit.undo");
    EXPECT_EQ(document_text(session), before);
    EXPECT_FALSE(session.document.applied_macros.correct_pitch);

    // On the recording's own tuning grid the note is already in tune and stays; only the exact
    // lower-case word selects that grid. (One note is enough for the estimate here, and is
    // taken as sharing its offset. The naming is "nearest": "offset" names and tunes the note
    // on its source's grid whatever the word.)
    session.document.prefs.pitch_naming = PitchNaming::nearest;
    ASSERT_TRUE(session.push_settings_layer(
        json(R"({"detect": {"tuning": {"min_notes": 1, "false_adoption_rate": 1.0}}})")));
    run(session, "macro.correct_pitch", R"({"intensity_pct": 100, "tuning": "recording"})");
    EXPECT_NEAR(sounding(note_of(session, id)), 6930.0, 3.0);
    run(session, "macro.correct_pitch", R"({"intensity_pct": 100, "tuning": "Recording"})");
    EXPECT_NEAR(sounding(note_of(session, id)), 6900.0, 2.0);
}

// One source of three plain notes at 6930, 6880 and 7045 cents (A4 + 30, A4 - 20, A#4 - 55),
// nearest naming on a chromatic grid.
Session three_notes() {
    Session session = Session::make(48000);
    session.document.prefs.pitch_naming = PitchNaming::nearest;
    add_source(session, {note(1, 0, 4800, 6930.0f), note(2, 4800, 9600, 6880.0f), note(3, 9600, 14400, 7045.0f)});
    return session;
}

TEST(CorrectPitchTest, IntensityAndLawSetHowFarNotesMove) {
    struct Case {
        const char* name;
        const char* law;
        const char* args;
        float expected[3];   // sounding pitches afterwards
    } cases[] = {
        {"proportional at 50", "proportional", R"({"intensity_pct": 50})", {6915.0f, 6890.0f, 7022.5f}},
        {"at 0 nothing moves", "tolerance", R"({"intensity_pct": 0})", {6930.0f, 6880.0f, 7045.0f}},
        // t = 0.5 with a gap of 50 cents: within 25 cents no move, beyond it the excess halves.
        {"tolerance at 25", "tolerance", R"({"intensity_pct": 25})", {6927.5f, 6880.0f, 7035.0f}},
        {"tolerance at 100", "tolerance", R"({"intensity_pct": 100})", {6900.0f, 6900.0f, 7000.0f}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Session session = three_notes();
        ASSERT_TRUE(session.push_settings_layer(json(std::string(R"({"macros": {"pitch_percent_law": ")") + row.law + "\"}}")));
        const Value result = run(session, "macro.correct_pitch", row.args);
        ASSERT_EQ(text(result["changed"]), "[1,2,3]") << text(result);
        for (std::uint64_t id = 1; id <= 3; ++id) EXPECT_NEAR(sounding(note_of(session, id)), row.expected[id - 1], 0.01);
    }
    Session session = three_notes();
    // Beyond 0 to 100 the macro is refused, naming the member and its range.
    for (const char* args : {R"({"intensity_pct": 150})", R"({"intensity_pct": 50, "drift_pct": -20})"}) {
        const Value refused = run(session, "macro.correct_pitch", args);
        ASSERT_TRUE(refused.is_string()) << text(refused);
        EXPECT_NE(refused.as_string().find("out of range 0 to 100"), std::string::npos) << refused.as_string();
        EXPECT_FALSE(session.document.applied_macros.correct_pitch);
    }
    run(session, "macro.correct_pitch", R"({"intensity_pct": 100, "drift_pct": 40})");
    ASSERT_TRUE(session.document.applied_macros.correct_pitch);
    EXPECT_EQ(session.document.applied_macros.correct_pitch->intensity_pct, 100.0);
    EXPECT_EQ(note_of(session, 1).edits.pitch_curve_scale.drift_pct, 60.0f);
    // Intensity 0 clears an earlier correction instead of adding to it.
    run(session, "macro.correct_pitch", R"({"intensity_pct": 0})");
    EXPECT_EQ(note_of(session, 1).edits.pitch_offset_cents, 0.0f);
}

// The grid sits on the reference pitch: at A4 = 442 Hz a note 30 cents above the 440 Hz A4
// goes to 442 Hz (about 7.85 cents above it), not to 440 Hz nor 15.7 cents up.
TEST(CorrectPitchTest, FullIntensityTunesToTheReferencePitch) {
    Session session = three_notes();
    session.document.reference_pitch = 442.0;
    ASSERT_EQ(text(run(session, "macro.correct_pitch", R"({"intensity_pct": 100})")["changed"]), "[1,2,3]");
    EXPECT_NEAR(sounding(note_of(session, 1)), 6907.85, 0.1);
    EXPECT_NEAR(sounding(note_of(session, 2)), 6907.85, 0.1);
}

// With the default offset naming the note goes to its sung name's grid pitch, which sits on
// the reference pitch as well.
TEST(CorrectPitchTest, OffsetNamingTunesToTheReferencePitch) {
    Session session = Session::make(48000);
    ASSERT_EQ(session.document.prefs.pitch_naming, PitchNaming::offset);
    session.document.reference_pitch = 442.0;
    add_source(session, {note(1, 0, 4800, 6930.0f)});
    ASSERT_EQ(text(run(session, "macro.correct_pitch", R"({"intensity_pct": 100})")["changed"]), "[1]");
    EXPECT_NEAR(sounding(note_of(session, 1)), 6907.85, 0.1);
}

// A source of half-second notes at these centres, with a stored analysis for its tuning offset.
Session analysed_source(const std::vector<float>& centres) {
    Session session = Session::make(48000);
    std::vector<Note> notes;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const auto start = static_cast<std::int64_t>(i) * 28800;
        notes.push_back(note(i + 1, start, start + 24000, centres[i]));
        notes.back().analysed.energy = 0.1f;
    }
    add_source(session, notes);
    zandrel_vocrest_model::Analysis analysis;
    analysis.frames.sample_rate = 48000;
    analysis.frames.hop = 120;
    session.document.sources[0].analysis = zandrel_vocrest_model::share(analysis);
    return session;
}

// With the default offset naming a note is named on the grid it is tuned to. Notes sung each
// on its own 40 cents sharp or flat of 440 Hz share no offset (although their circular mean
// lies at half a semitone with a confidence of 0.81) and go to their nearest semitones; notes
// sung together 30 cents flat go to the semitones of that flat grid.
TEST(CorrectPitchTest, OffsetNamingNamesAndTunesOnOneGrid) {
    Session apart = analysed_source({6240, 6460, 6640, 6760, 6940, 7160, 7340, 7460});
    ASSERT_EQ(text(run(apart, "macro.correct_pitch", R"({"intensity_pct": 100})")["changed"]),
              "[1,2,3,4,5,6,7,8]");
    const float nearest[] = {6200, 6500, 6600, 6800, 6900, 7200, 7300, 7500};
    for (std::uint64_t id = 1; id <= 8; ++id) EXPECT_NEAR(sounding(note_of(apart, id)), nearest[id - 1], 0.01) << id;

    const std::vector<float> flat{6873, 7064, 7267, 7376, 7566, 7770, 7962, 7869, 7678, 7470, 7371, 7165};
    Session together = analysed_source(flat);
    const double offset = run(together, "scale.tuning_offset")["sources"].at(0)["naming_offset"].as_f64();
    EXPECT_NEAR(offset, -30.0, 2.0);
    run(together, "macro.correct_pitch", R"({"intensity_pct": 100})");
    for (std::uint64_t id = 1; id <= flat.size(); ++id) {
        const double sung = std::round((flat[id - 1] + 30.0) / 100.0) * 100.0;
        EXPECT_NEAR(sounding(note_of(together, id)), sung + offset, 0.01) << id;
    }
}

TEST(CorrectPitchTest, NotesThatDoNotPlayOrWereSetByHandAreLeftAlone) {
    Session session = three_notes();
    auto& notes = session.document.sources[0].notes;
    notes.mut(0).edits.pitch_manual = true;
    notes.mut(1).kind = NoteKind::potential;
    notes.mut(2).analysed.plausibility = 0.0f;
    add_source(session, {note(4, 0, 4800, 6930.0f)});
    session.document.sources[1].notes.mut(0).edits.assignment.activated = false;
    EXPECT_EQ(text(run(session, "macro.correct_pitch", R"({"intensity_pct": 100})")), R"({"changed":[]})");
    EXPECT_TRUE(session.document.applied_macros.correct_pitch);   // recorded even when nothing moved
    EXPECT_EQ(text(run(session, "macro.correct_pitch", R"({"intensity_pct": 100, "include_manual": true})")),
              R"({"changed":[1]})");
    // With a selection, only the selected notes are corrected.
    session.document.selection = {4};
    session.document.sources[1].notes.mut(0).edits.assignment.activated = true;
    EXPECT_EQ(text(run(session, "macro.correct_pitch", R"({"intensity_pct": 100})")), R"({"changed":[4]})");
    EXPECT_EQ(text(run(session, "macro.correct_pitch", R"({"select": "bogus", "intensity_pct": 100})")),
              R"("error: invalid arguments: bad selector clause 'bogus'")");
    EXPECT_EQ(text(run(session, "macro.correct_pitch", "{}")),
              R"("error: invalid arguments: macro.correct_pitch: missing field `intensity_pct`")");
}

TEST(CorrectPitchTest, AScaleOtherThanChromaticCorrectsToItsDegreesAndTheSnapModeIsPutBack) {
    Session session = three_notes();
    session.document.prefs.pitch_snap = PitchSnap::none;
    const std::int32_t major[] = {0, 2, 4, 5, 7, 9, 11};
    session.document.scale = zandrel_vocrest_model::Scale::from_semitones("C major", 0, major);
    run(session, "macro.correct_pitch", R"({"intensity_pct": 100})");
    // A# is not in C major: 7045 goes to B (7100), the nearer degree.
    EXPECT_NEAR(sounding(note_of(session, 3)), 7100.0f, 0.01);
    EXPECT_NEAR(sounding(note_of(session, 1)), 6900.0f, 0.01);
    EXPECT_EQ(session.document.prefs.pitch_snap, PitchSnap::none);
}

TEST(CorrectPitchTest, ReCentringAppliesOnlyBelowItsThreshold) {
    Session session = Session::make(48000);
    add_detected(session, tone(440.0, 1.0, session.document.sample_rate));
    const Note& detected = session.document.sources[0].notes[0];
    for (const auto& [threshold, recentres] : {std::pair{50.0, false}, std::pair{70.0, true}}) {
        SCOPED_TRACE(threshold);
        session.settings_mut().macros.recenter_below_pct = static_cast<float>(threshold);
        const float amount = cmd_macro::recentre_amount(session, detected, 60.0f);
        if (recentres) EXPECT_TRUE(std::isfinite(amount));
        else EXPECT_EQ(amount, 0.0f);
    }
}

TEST(CorrectPitchTest, QuietBypassReportIsPresentOnlyWhileTheSwitchIsOn) {
    Session session = three_notes();
    EXPECT_FALSE(run(session, "macro.correct_pitch", R"({"intensity_pct": 100})").as_object().contains("offset_not_applied"));
    session.settings_mut().render.resample.quiet_bypass = true;
    const Value result = run(session, "macro.correct_pitch", R"({"intensity_pct": 100})");
    EXPECT_EQ(text(result["offset_not_applied"]), "[]");   // no source has audio and frames
}

}  // namespace
