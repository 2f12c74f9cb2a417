/*
 * Runs macro.level over notes whose loudness is fixed in advance, then compares the reported mean,
 * the changed ids and the gains with values worked out by hand. Each session starts from the macro
 * code defaults, and a settings layer pushed before the run picks the law, dead zone, unvoiced
 * share or percent points under test. Notes go in through add_source, the command runs from JSON
 * text, and the results are read back from both its answer and the document.
 */
#include <gtest/gtest.h>

#include "macro_fixtures.h"
#include "zandrel_vocrest_math/units.h"

namespace {

using namespace macro_fixtures;
using zandrel_vocrest_model::Note;

// The lookup result is dereferenced unchecked, so the id must exist in the document.
const Note& note_of(const Session& session, std::uint64_t id) { return *session.document.find_note(id)->note; }

// A note of 0.5 s (or `seconds`) whose analysed energy is `db`.
Note at_level(std::uint64_t id, float db, double seconds = 0.5) {
    // Starts lie one second apart at 48 kHz, so notes with different ids do not overlap while they
    // last a second or less: id 2 spans 96000 to 120000 by default.
    const auto start = static_cast<std::int64_t>(id) * 48000;
    Note n = note(id, start, start + static_cast<std::int64_t>(seconds * 48000), 6900.0f);
    // Energy is held as a linear gain, not in decibels: -20 dB is stored as 0.1.
    n.analysed.energy = zandrel_vocrest_math::units::db_to_gain(db);
    n.analysed.peak = n.analysed.energy;
    return n;
}

TEST(LevelTest, QuietNotesRiseAndLoudNotesFallOutsideTheDeadZone) {
    Session session = code_default_macros_session();
    ASSERT_TRUE(session.push_settings_layer(json(R"({"macros": {"level_dead_zone_db": 2, "level_law": "log_blend"}})")));
    // Around a mean of -20 dB: 6 dB below, 1.5 dB above, 10 dB above, 5.5 dB below.
    add_source(session, {at_level(1, -26.0f), at_level(2, -18.5f), at_level(3, -10.0f), at_level(4, -25.5f)});
    const Value result = run(session, "macro.level", R"({"raise_quiet_pct": 100, "lower_loud_pct": 50})");
    ASSERT_TRUE(result.is_object()) << text(result);
    EXPECT_NEAR(result["mean_db"].as_f64(), -20.0, 1e-4);
    // Note 2 is listed although its gain stays 0, so the list names the notes processed, not just
    // those whose gain moved.
    EXPECT_EQ(text(result["changed"]), "[1,2,3,4]");
    // The dead zone is taken off the distance first and the percentage applied after: 6 - 2 = 4
    // up, 1.5 lies inside the zone, (10 - 2) at 50 % is 4 down, and 5.5 - 2 = 3.5 up.
    const float expected[] = {4.0f, 0.0f, -4.0f, 3.5f};
    for (std::uint64_t id = 1; id <= 4; ++id) EXPECT_NEAR(note_of(session, id).edits.gain_db, expected[id - 1], 1e-3);
    // The macro must not mark its own gains as set by hand, or the next run would leave these
    // notes out.
    EXPECT_FALSE(note_of(session, 1).edits.gain_manual);
    // The measurement ignores the current gains: a second run writes the same gains.
    run(session, "macro.level", R"({"raise_quiet_pct": 100, "lower_loud_pct": 50})");
    for (std::uint64_t id = 1; id <= 4; ++id) EXPECT_NEAR(note_of(session, id).edits.gain_db, expected[id - 1], 1e-3);
    ASSERT_TRUE(session.document.applied_macros.level);
    EXPECT_EQ(session.document.applied_macros.level->lower_loud_pct, 50.0);
}

TEST(LevelTest, TheMeanFollowsTheLaw) {
    struct Case {
        const char* law;
        double mean_db;
    } cases[] = {{"log_blend", -15.0}, {"median_level", -10.0}, {"linear_mean", -13.634}};
    // For levels of -20 and -10 dB, log_blend averages the decibels, median_level takes the upper
    // of the two middle values, and linear_mean averages the gains 0.1 and 0.316 to 0.208, which
    // is -13.634 dB.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.law);
        Session session = code_default_macros_session();
        ASSERT_TRUE(session.push_settings_layer(json(std::string(R"({"macros": {"level_law": ")") + row.law + "\"}}")));
        add_source(session, {at_level(1, -20.0f), at_level(2, -10.0f)});
        EXPECT_NEAR(run(session, "macro.level", R"({"raise_quiet_pct": 0, "lower_loud_pct": 100})")["mean_db"].as_f64(),
                    row.mean_db, 1e-3);
    }
}

TEST(LevelTest, NotesThatDoNotPlayOrWereSetByHandAreNotMeasured) {
    Session session = code_default_macros_session();
    std::vector<Note> notes = {at_level(1, -20.0f), at_level(2, -40.0f), at_level(3, -40.0f), at_level(4, -40.0f),
                               at_level(5, -40.0f), at_level(6, -40.0f)};
    // Notes 2 to 6 each get one reason for exclusion; the index is the id minus one. A plain
    // average of note 1 and just one of them would already read -30 dB.
    notes[1].edits.gain_manual = true;
    notes[1].edits.gain_db = 3.0f;
    notes[2].edits.muted = true;
    notes[3].analysed.energy = 0.0f;
    notes[4].edits.assignment.activated = false;
    notes[5].kind = zandrel_vocrest_model::NoteKind::silent;
    add_source(session, notes);
    const Value result = run(session, "macro.level", R"({"raise_quiet_pct": 100, "lower_loud_pct": 100})");
    EXPECT_EQ(text(result["changed"]), "[1]");
    EXPECT_NEAR(result["mean_db"].as_f64(), -20.0, 1e-4);
    EXPECT_EQ(note_of(session, 2).edits.gain_db, 3.0f);
    // With just excluded notes selected there is no mean to level towards, so the command answers
    // an error instead of an empty change list.
    EXPECT_EQ(text(run(session, "macro.level", R"({"select": "ids:2,3", "raise_quiet_pct": 100, "lower_loud_pct": 100})")),
              R"("error: no notes to level")");
    EXPECT_EQ(text(run(session, "macro.level", R"({"raise_quiet_pct": 100})")),
              R"("error: invalid arguments: macro.level: missing field `lower_loud_pct`")");
}

TEST(LevelTest, ShortVeryQuietNotesAndMostlyUnvoicedNotesAreLeftAlone) {
    for (const auto& [below_db, raised] : {std::pair{25.0f, false}, std::pair{15.0f, true}}) {
        SCOPED_TRACE(below_db);
        Session session = code_default_macros_session();
        ASSERT_TRUE(session.push_settings_layer(json(R"({"macros": {"level_law": "median_level"}})")));
        // Two of the three notes sit at -10 dB, so the median stays there whether or not the 50 ms
        // note is measured, and the full raise equals below_db.
        add_source(session, {at_level(1, -10.0f), at_level(2, -10.0f), at_level(3, -10.0f - below_db, 0.05)});
        const Value result = run(session, "macro.level", R"({"raise_quiet_pct": 100, "lower_loud_pct": 100})");
        EXPECT_EQ(text(result["changed"]), raised ? "[1,2,3]" : "[1,2]");
        EXPECT_EQ(note_of(session, 3).edits.gain_db, raised ? below_db : 0.0f);
    }
    Session session = code_default_macros_session();
    ASSERT_TRUE(session.push_settings_layer(json(R"({"macros": {"level_unvoiced_share": 0.2, "level_law": "median_level"}})")));
    Note breathy = at_level(2, -30.0f);
    // One voiced point in ten is a share of 0.1, under the 0.2 set above, so the note is skipped
    // despite lying 20 dB below the median.
    breathy.analysed.curve = {0.0f, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN};   // 10 % voiced
    add_source(session, {at_level(1, -10.0f), breathy, at_level(3, -10.0f)});
    EXPECT_EQ(text(run(session, "macro.level", R"({"raise_quiet_pct": 100, "lower_loud_pct": 100})")["changed"]),
              "[1,3]");
}

TEST(LevelTest, PercentPointsShapeTheAppliedShare) {
    for (const auto& [percent, gain] : {std::pair{25.0f, 5.0f}, std::pair{80.0f, 10.0f}}) {
        SCOPED_TRACE(percent);
        Session session = code_default_macros_session();
        // The single point leaves an implied start at zero: 25 % is halfway to 50 and applies 0.5
        // of the 10 dB distance, while 80 % lies past the last point and holds its share of 1.0.
        ASSERT_TRUE(session.push_settings_layer(
            json(R"({"macros": {"level_percent_points": [[50, 1.0]], "level_law": "median_level"}})")));
        add_source(session, {at_level(1, -20.0f), at_level(2, -10.0f)});
        run(session, "macro.level",
            R"({"raise_quiet_pct": )" + std::to_string(percent) + R"(, "lower_loud_pct": 0})");
        EXPECT_NEAR(note_of(session, 1).edits.gain_db, gain, 1e-4);
    }
}

}  // namespace
