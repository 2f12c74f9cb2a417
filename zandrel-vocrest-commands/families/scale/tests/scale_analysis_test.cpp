/*
 * Feeds synthetic notes with known pitches to the commands that measure tuning, detect a scale and
 * apply just intonation, then compares the results with values worked out by hand. The pitches are
 * in cents, with 100 to a semitone and 6000 for C4, so the expected offsets can be read from the
 * inputs. Positions are in samples at 48000 per second. The tests also fix what each command
 * leaves alone: the document, the settings or the undo stack.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scale_fixtures.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace {

using namespace scale_fixtures;

// The result of find_note is used without a check, so the id must belong to a note in the session.
const Note& note_of(const Session& session, std::uint64_t id) { return *session.document.find_note(id)->note; }

TEST(TuningOffsetTest, RowsPerAnalysedSourceAndTheEstimatorArgument) {
    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "scale.tuning_offset")), R"({"estimator":"circular_mean","sources":[]})");
    add_source(session, {});   // no stored analysis: no row
    // Only this second source gets an analysis, so the single row expected below carries source id
    // 2, which also shows that rows are named by id and not by position.
    const std::uint32_t analysed = add_source(session, {});
    session.document.source(analysed)->analysis = zandrel_vocrest_model::share(zandrel_vocrest_model::Analysis{});
    EXPECT_EQ(text(run(session, "scale.tuning_offset", R"({"estimator": "none"})")),
              R"({"estimator":"none","sources":[{"cents_440":0.0,"confidence":0.0,"naming_offset":0.0,)"
              R"("notes_used":0,"source":2}]})");
    EXPECT_EQ(text(run(session, "scale.tuning_offset", R"({"estimator": "Circular_Mean"})")).rfind(
                  "\"error: invalid arguments: estimator: ", 0),
              0u);
    // Here the estimator is valid and the unknown field x is at fault, so the error is prefixed
    // with the command's name and not with the argument's.
    EXPECT_EQ(text(run(session, "scale.tuning_offset", R"({"estimator": "circular_mean", "x": 1})")).rfind(
                  "\"error: invalid arguments: scale.tuning_offset: ", 0),
              0u);
    // The earlier call with "none" must not have changed the estimator in the settings.
    EXPECT_EQ(session.settings().detect.tuning.estimator, zandrel_vocrest_analysis::tuning_offset::TuningEstimator::circular_mean);
    EXPECT_TRUE(session.undo_stack.empty());

    // D is the offset the notes share from the reference grid, folded into (-50, 50]: none
    // without notes, whatever the reference pitch; notes sung 30 cents flat of 440 Hz lie
    // 37.85 cents flat of 442 Hz.
    session.document.reference_pitch = 442.0;
    EXPECT_EQ(run(session, "scale.tuning_offset")["sources"].at(0)["naming_offset"].as_f64(), 0.0);
    std::vector<Note> flat;
    // The centres are 6870, 7071, 7270 and so on, which lie 30 or 29 cents below a semitone. Five
    // notes of each kind give the mean of -29.5 expected below.
    for (int i = 0; i < 10; ++i)
        flat.push_back(note(static_cast<std::uint64_t>(i + 1), i * 48000, (i + 1) * 48000,
                            6870.0f + 200.0f * static_cast<float>(i % 3) + static_cast<float>(i % 2)));
    // Equal energy and equal length keep any one note from outweighing the others in the mean.
    for (Note& n : flat) n.analysed.energy = 1.0f;
    session.document.source(analysed)->notes = flat;
    zandrel_vocrest_model::Analysis measured;
    // A hop of 480 samples at 48000 per second is a frame every 10 ms; the frames themselves stay
    // empty, so the offset has to come from the notes.
    measured.frames.sample_rate = 48000;
    measured.frames.hop = 480;
    session.document.source(analysed)->analysis = zandrel_vocrest_model::share(measured);
    const Value row = run(session, "scale.tuning_offset")["sources"].at(0);
    EXPECT_NEAR(row["cents_440"].as_f64(), -29.5, 0.1);
    // 442 Hz lies 7.85 cents above 440, so the expected value is about -37.35.
    EXPECT_NEAR(row["naming_offset"].as_f64(), -29.5 - 1200.0 * std::log2(442.0 / 440.0), 0.1);
}

TEST(ScaleDetectTest, PlausibleWeightedPitchesOnTheReferenceGrid) {
    Session session = Session::make(48000);
    // With no notes to go by, detection still succeeds with a single degree on C, and apply still
    // replaces the scale, as its new name shows.
    EXPECT_EQ(text(run(session, "scale.detect", R"({"apply": true})")),
              R"({"steps":[0.0],"tonic":0,"tonic_offset":0.0})");
    EXPECT_EQ(session.document.scale.name, "Detected");

    // C, D and E sung 7.851 cents sharp of 440 Hz are on the grid of 442 Hz; a loud note with
    // plausibility 0 adds nothing.
    Session sung = Session::make(48000);
    sung.document.reference_pitch = 442.0;
    const float sharp = static_cast<float>(1200.0 * std::log2(442.0 / 440.0));
    std::vector<Note> notes;
    for (int i = 0; i < 3; ++i) {
        notes.push_back(note(static_cast<std::uint64_t>(i + 1), i * 48000, (i + 1) * 48000, 6000.0f + 200.0f * i + sharp));
        notes.back().analysed.energy = i == 0 ? 2.0f : 1.0f;   // C, the strongest, is the tonic
    }
    // A trap: this C sharp lasts seven seconds against one second for each of the others. If its
    // zero plausibility were ignored, a fourth step would turn up near 100 cents and the size
    // check would fail.
    notes.push_back(note(4, 144000, 480000, 6100.0f + sharp));
    notes.back().analysed.energy = 1.0f;
    notes.back().analysed.plausibility = 0.0f;
    add_source(sung, notes);
    const std::string before = document_text(sung);
    const Value found = run(sung, "scale.detect");
    ASSERT_TRUE(found.is_object()) << text(found);
    ASSERT_EQ(found["steps"].size(), 3u) << text(found);
    EXPECT_NEAR(found["steps"].at(1).as_f64(), 200.0, 1.0);
    EXPECT_NEAR(found["steps"].at(2).as_f64(), 400.0, 1.0);
    EXPECT_EQ(found["tonic"].as_u64(), 0u);
    EXPECT_NEAR(found["tonic_offset"].as_f64(), 0.0, 1.0);
    // Without apply, detection only reports, so the document text is unchanged, although the
    // command still appears among the undo names.
    EXPECT_EQ(document_text(sung), before);
    EXPECT_EQ(sung.undo_names().back(), "scale.detect");

    // Neither value is what detection found, C with an offset near 0, so keeping them shows that
    // keep_tonic overrides the detected tonic.
    sung.document.scale.tonic = 2;
    sung.document.scale.tonic_offset_cents = 10.0;
    const Value kept = run(sung, "scale.detect", R"({"keep_tonic": true, "non_cyclic": true, "apply": true})");
    EXPECT_EQ(kept["tonic"].as_u64(), 2u) << text(kept);
    EXPECT_NEAR(kept["tonic_offset"].as_f64(), 10.0, 1e-9);
    EXPECT_TRUE(sung.document.scale.non_cyclic);
    EXPECT_EQ(sung.document.scale.period_cents, 1000000.0);
}

TEST(DynamicJustTuningTest, ChordNotesTakeJustIntervalsAndUndoRestoresThem) {
    Session session = Session::make(48000);
    session.document.chords.push_back({});
    session.document.chords.back().start_beat = 0.0;
    // Two seconds are 96000 samples, which is exactly where note 4 starts. It is treated as
    // outside the chord, so the chord's end does not belong to it.
    session.document.chords.back().end_beat = 4.0;   // two seconds at 120 BPM
    // The analysed centre of 6003 and the edit of -3 cents make this note sound at 6000. Reading
    // only one of the two would give a wrong result, so the helper below adds them.
    auto c = note(1, 0, 24000, 6003.0f);
    c.edits.pitch_offset_cents = -3.0f;
    add_source(session, {c, note(2, 0, 24000, 6410.0f), note(3, 0, 24000, 6700.0f), note(4, 96000, 120000, 6230.0f)});
    const std::string before = document_text(session);

    const Value result = run(session, "scale.dynamic_just_tuning", R"({"select": "all"})");
    ASSERT_TRUE(result.is_object()) << text(result);
    // The text comparison keeps the sign of zero, so a reply of 0.0 would fail here although the
    // numbers are equal.
    EXPECT_EQ(text(result), R"({"changed":[1,2,3,4],"global_shift_cents":-0.0})");
    const auto sounding = [&](std::uint64_t id) {
        const Note& n = note_of(session, id);
        return static_cast<double>(n.analysed.centre_cents + n.edits.pitch_offset_cents);
    };
    // The three targets form pure intervals above C: E lies 386.314 cents higher, a ratio of 5/4,
    // and G 701.955 cents higher, a ratio of 3/2. C itself moves as well, so the intervals matter
    // and not the distance of each note from its semitone.
    EXPECT_NEAR(sounding(1) - 6000.0, 5.8655, 5e-4);
    EXPECT_NEAR(sounding(2) - 6400.0, -7.8205, 5e-4);
    EXPECT_NEAR(sounding(3) - 6700.0, 7.8205, 5e-4);
    EXPECT_EQ(sounding(4), 6200.0);   // outside every chord: the nearest degree of the scale
    EXPECT_EQ(note_of(session, 1).revision, 1u);

    // One undo has to bring back all four notes, including the edit of -3 cents that note 1 had
    // before the command.
    run(session, "edit.undo");
    EXPECT_EQ(document_text(session), before);

    Session empty = Session::make(48000);
    // Having nothing to tune is an error and not an empty list of changed notes.
    EXPECT_EQ(text(run(empty, "scale.dynamic_just_tuning")), R"("error: dynamic just tuning found no notes to tune")");
}

}  // namespace
