/*
 * Runs the key commands by name through a session and compares their results, as printed text or
 * as values, with what is expected. The tests usually write document.keys directly to set up a
 * track, run a command with JSON arguments, then check the track, the project scale or both.
 * Table-driven cases get a new session per row, while the other sequences share one session on
 * purpose, so there each step depends on the one before.
 */
#include <gtest/gtest.h>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_model/key.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::KeySpan;

// Reads the track through keys.list, so one text comparison covers order, borders, tonic and mode
// name together.
std::string keys_of(Session& session) { return text(run(session, "keys.list")); }

TEST(KeysCommandsTest, EnterSnapsCutsAndLetsTheFirstKeySetTheScale) {
    // The first two rows send the same range: 0.3 to 7.6 becomes 0 to 8 on quarter notes and 0.25
    // to 7.5 with `fine`. The third shows halves rounding away from zero, with -0.5 going to -1
    // and 0.5 to 1. In the fourth both ends snap to 0, which leaves nothing to fill.
    struct Case {
        const char* args;
        const char* result;
    } cases[] = {
        {R"({"text": "F# minor", "start_beat": 0.3, "end_beat": 7.6})",
         R"({"end_beat":8.0,"mode":"minor","start_beat":0.0,"tonic":6})"},
        {R"({"text": "F# minor", "start_beat": 0.3, "end_beat": 7.6, "fine": true})",
         R"({"end_beat":7.5,"mode":"minor","start_beat":0.25,"tonic":6})"},
        {R"({"text": "D dorian", "start_beat": -0.5, "end_beat": 0.5})",
         R"({"end_beat":1.0,"mode":"dorian","start_beat":-1.0,"tonic":2})"},
        {R"({"text": "am", "start_beat": 0.2, "end_beat": 0.4})", R"("error: invalid arguments: empty beat range")"},
        {R"({"text": "H", "start_beat": 0, "end_beat": 4})", R"("error: invalid arguments: bad key H")"},
        {R"({"text": "Bm7", "start_beat": 0, "end_beat": 4})", R"("error: invalid arguments: bad key Bm7")"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args);
        // A new session for each row keeps keys entered by earlier rows out of the result.
        Session session = Session::make(48000);
        EXPECT_EQ(text(run(session, "keys.enter", row.args)), row.result);
    }

    // One key spans 0 to 16, and C goes into its middle. The old key must survive as two remnants,
    // 0 to 4 and 8 to 16, with its tonic and mode intact.
    Session session = Session::make(48000);
    session.document.keys = {KeySpan{0, 16, 4, KeyMode::dorian}};
    run(session, "keys.enter", R"({"text": "C", "start_beat": 4, "end_beat": 8})");
    EXPECT_EQ(keys_of(session), R"([{"end_beat":4.0,"mode":"dorian","start_beat":0.0,"tonic":4},)"
                                R"({"end_beat":8.0,"mode":"major","start_beat":4.0,"tonic":0},)"
                                R"({"end_beat":16.0,"mode":"dorian","start_beat":8.0,"tonic":4}])");
    // The first key, E dorian, sets the project scale whatever key was entered.
    EXPECT_EQ(session.document.scale.tonic, 4);
    // Compares the whole scale, not just its tonic, so a wrong mode would show as well.
    EXPECT_EQ(session.document.scale, (KeySpan{0, 4, 4, KeyMode::dorian}.scale()));
}

TEST(KeysCommandsTest, SetRemovesOverlappedKeysWholeAndRefusesBadRanges) {
    Session session = Session::make(48000);
    session.document.keys = {KeySpan{0, 8, 2, KeyMode::major}, KeySpan{8, 16, 7, KeyMode::major}};
    const auto scale_before = session.document.scale;
    // The range 6 to 10.5 touches both keys, so both go whole and one key is left. Tonic 14 is
    // stored as 14 % 12 = 2.
    EXPECT_EQ(text(run(session, "keys.set", R"({"tonic": 14, "mode": "open", "start_beat": 6, "end_beat": 10.5})")),
              R"({"keys":1})");
    EXPECT_EQ(keys_of(session), R"([{"end_beat":10.5,"mode":"open","start_beat":6.0,"tonic":2}])");
    // An open key must not replace the project scale.
    EXPECT_EQ(session.document.scale, scale_before);
    // This key is the second on the track and still sets the scale, unlike keys.enter, where the
    // first key decides.
    run(session, "keys.set", R"({"tonic": 9, "mode": "minor", "start_beat": 20, "end_beat": 24})");
    EXPECT_EQ(session.document.scale, (KeySpan{20, 24, 9, KeyMode::minor}.scale()));
    const auto keys_before = session.document.keys;
    // One range is reversed and the other has no length; keys.set refuses both with the same
    // message.
    for (const char* args : {R"({"tonic": 0, "mode": "major", "start_beat": 8, "end_beat": 4})",
                             R"({"tonic": 0, "mode": "major", "start_beat": 4, "end_beat": 4})"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(text(run(session, "keys.set", args)), R"("error: invalid arguments: empty beat range")");
    }
    // A refused call must leave the track as it was, which would fail if overlapped keys were
    // erased before the check.
    EXPECT_EQ(session.document.keys, keys_before);
}

TEST(KeysCommandsTest, DeleteCutsAndRefusesAReversedRange) {
    Session session = Session::make(48000);
    session.document.keys = {KeySpan{0, 8, 2, KeyMode::minor}};
    // Cutting 2 to 6 out of 0 to 8 leaves 0 to 2 and 6 to 8. The empty range at 7 then splits the
    // second remnant into 6 to 7 and 7 to 8, which makes three keys.
    EXPECT_EQ(text(run(session, "keys.delete", R"({"start_beat": 2, "end_beat": 6})")), R"({"keys":2})");
    EXPECT_EQ(text(run(session, "keys.delete", R"({"start_beat": 7, "end_beat": 7})")), R"({"keys":3})");
    EXPECT_EQ(text(run(session, "keys.delete", R"({"start_beat": 6, "end_beat": 2})")),
              R"("error: invalid arguments: empty beat range")");
    EXPECT_EQ(session.document.keys.size(), 3u);
}

TEST(KeysCommandsTest, BorderMovesKeepLinkedKeysJoinedAndStayInBounds) {
    // In the first two rows the keys share a border, so both sides move: 5.6 snaps to 6, and -3
    // stops at 0.25 to leave the earlier key a quarter of a beat. In the third a gap lies between
    // the keys, and the start stops at the neighbour's end, 4. A first key stops at beat 0, and a
    // last key's end may run out to 1000. A key of 0.2 beats is too short to move at all.
    struct Case {
        std::vector<KeySpan> keys;
        const char* args;
        const char* result;
        std::vector<double> borders;   // start and end of each key afterwards
    } cases[] = {
        {{{0, 4, 0, KeyMode::major}, {4, 10, 7, KeyMode::major}}, R"({"index": 1, "edge": "start", "beat": 5.6})",
         R"({"beat":6.0})", {0, 6, 6, 10}},
        {{{0, 4, 0, KeyMode::major}, {4, 10, 7, KeyMode::major}}, R"({"index": 1, "edge": "start", "beat": -3})",
         R"({"beat":0.25})", {0, 0.25, 0.25, 10}},
        {{{0, 4, 0, KeyMode::major}, {6, 10, 7, KeyMode::major}}, R"({"index": 1, "edge": "start", "beat": 2})",
         R"({"beat":4.0})", {0, 4, 4, 10}},
        {{{1, 4, 0, KeyMode::major}}, R"({"index": 0, "edge": "start", "beat": -3})", R"({"beat":0.0})", {0, 4}},
        {{{1, 4, 0, KeyMode::major}}, R"({"index": 0, "edge": "end", "beat": 1000})", R"({"beat":1000.0})", {1, 1000}},
        {{{0, 0.2, 0, KeyMode::major}}, R"({"index": 0, "edge": "start", "beat": 0})",
         R"("error: invalid arguments: no room to move the border")", {0, 0.2}},
        {{{0, 4, 0, KeyMode::major}}, R"({"index": 3, "edge": "end", "beat": 0})",
         R"("error: invalid arguments: no such span")", {0, 4}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args);
        Session session = Session::make(48000);
        session.document.keys = row.keys;
        EXPECT_EQ(text(run(session, "keys.move_border", row.args)), row.result);
        // Starts and ends are flattened into one list, so a joined border shows up as the same
        // number twice, as in 0, 6, 6, 10.
        std::vector<double> borders;
        for (const auto& key : session.document.keys) {
            borders.push_back(key.start_beat);
            borders.push_back(key.end_beat);
        }
        // Checked for the failing rows too, where the borders must be unchanged.
        EXPECT_EQ(borders, row.borders);
    }
}

TEST(KeysCommandsTest, RemoveChangeMergesLinkedKeysNearTheBeat) {
    // The change at 8 is found from 7.6, which is 0.4 away, but not from 7.4, which is 0.6 away.
    // The key at 6 has a gap before it and the key at 0 has nothing before it, so neither start
    // counts as a change.
    struct Case {
        std::vector<KeySpan> keys;
        double beat;
        const char* result;
    } cases[] = {
        {{{0, 8, 0, KeyMode::major}, {8, 16, 9, KeyMode::minor}}, 7.6, R"({"keys":1})"},
        {{{0, 8, 0, KeyMode::major}, {8, 16, 9, KeyMode::minor}}, 7.4, R"("error: invalid arguments: no change at beat 7.4")"},
        {{{0, 4, 0, KeyMode::major}, {6, 10, 9, KeyMode::minor}}, 6, R"("error: invalid arguments: no change at beat 6")"},
        {{{0, 8, 0, KeyMode::major}, {8, 16, 9, KeyMode::minor}}, 0, R"("error: invalid arguments: no change at beat 0")"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.beat);
        Session session = Session::make(48000);
        session.document.keys = row.keys;
        EXPECT_EQ(text(run(session, "keys.remove_change", "{\"beat\": " + zandrel_vocrest_json::format_f64(row.beat) + "}")),
                  row.result);
    }
    // The table checks only the count, so this repeats the first row to see that the surviving key
    // is the earlier one, now running to 16.
    Session session = Session::make(48000);
    session.document.keys = {KeySpan{0, 8, 0, KeyMode::major}, KeySpan{8, 16, 9, KeyMode::minor}};
    run(session, "keys.remove_change", R"({"beat": 7.6})");
    EXPECT_EQ(session.document.keys, (std::vector<KeySpan>{{0, 16, 0, KeyMode::major}}));
}

TEST(KeysCommandsTest, TransposeAndAlternativesWalkTheKeyRing) {
    Session session = Session::make(48000);
    session.document.keys = {KeySpan{0, 8, 2, KeyMode::major}};
    // The moves add up, each starting from the last result: 2 - 5 = -3 gives 9, 9 + 12 = 21 gives
    // 9 again, and 9 - 14 = -5 gives 7.
    for (auto [semitones, tonic] : {std::pair{-5, 9}, {12, 9}, {-14, 7}}) {
        SCOPED_TRACE(semitones);
        EXPECT_EQ(run(session, "keys.transpose", "{\"index\": 0, \"semitones\": " + std::to_string(semitones) + "}")["tonic"]
                      .as_u64(),
                  static_cast<std::uint64_t>(tonic));
    }
    // The key is at index 0, so the scale must have followed it to tonic 7.
    EXPECT_EQ(session.document.scale, (KeySpan{0, 8, 7, KeyMode::major}.scale()));

    session.document.keys = {KeySpan{0, 8, 9, KeyMode::minor}};
    // The answer lists six keys, because the key's own reading, A minor, is left out.
    EXPECT_EQ(text(run(session, "keys.alternatives", R"({"index": 0})")),
              R"([{"mode":"major","tonic":0},{"mode":"dorian","tonic":2},{"mode":"phrygian","tonic":4},)"
              R"({"mode":"lydian","tonic":5},{"mode":"mixolydian","tonic":7},{"mode":"locrian","tonic":11}])");
    // The steps run on one key in turn: minor to locrian, then past the end of the ring to major,
    // back to locrian, and no move for 0. The 5 shows that size does not count.
    struct Step {
        int direction;
        const char* key;
    } steps[] = {{1, R"({"mode":"locrian","tonic":11})"}, {5, R"({"mode":"major","tonic":0})"},
                 {-1, R"({"mode":"locrian","tonic":11})"}, {0, R"({"mode":"locrian","tonic":11})"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.direction);
        EXPECT_EQ(text(run(session, "keys.step_alternative",
                           "{\"index\": 0, \"direction\": " + std::to_string(step.direction) + "}")),
                  step.key);
    }
    EXPECT_EQ(session.document.scale, (KeySpan{0, 8, 11, KeyMode::locrian}.scale()));
    // The track holds one key, so index 4 is out of range.
    EXPECT_EQ(text(run(session, "keys.transpose", R"({"index": 4, "semitones": 1})")),
              R"("error: invalid arguments: no key 4")");

    // An open key gives an empty list of alternatives, but asking to step it is an error.
    session.document.keys = {KeySpan{0, 8, 0, KeyMode::open}};
    EXPECT_EQ(text(run(session, "keys.alternatives", R"({"index": 0})")), "[]");
    EXPECT_EQ(text(run(session, "keys.step_alternative", R"({"index": 0, "direction": 1})")),
              R"("error: invalid arguments: an open scale has no alternatives")");
}

TEST(KeysCommandsTest, AnalysisFromNotesGivesKeyTextsAndUndoRestoresTheTrack) {
    Session session = Session::make(48000);
    std::vector<zandrel_vocrest_model::Note> notes;
    // A C major scale up and down, each note half a second.
    const float degrees[] = {0, 200, 400, 500, 700, 900, 1100, 1200, 1100, 900, 700, 500, 400, 200, 0};
    // The notes lie end to end, note i running from i * 24000 to (i + 1) * 24000 samples, with ids
    // counted from 1.
    for (std::size_t i = 0; i < std::size(degrees); ++i)
        notes.push_back(note(i + 1, static_cast<std::int64_t>(i) * 24000, static_cast<std::int64_t>(i + 1) * 24000,
                             6000.0f + degrees[i]));
    for (auto& n : notes) n.analysed.energy = 1.0f;
    add_source(session, notes);
    // The track starts with a different key and the host flag set, so the test can see the
    // analysis replace the one and clear the other, and the undo bring both back.
    session.document.keys = {KeySpan{0, 4, 6, KeyMode::minor}};
    session.document.host_context.keys = true;
    const Value result = run(session, "keys.analyze", R"({"select": "all"})");
    ASSERT_TRUE(result.is_object()) << text(result);
    // This has to stop the test on failure, as the next line reads element 0.
    ASSERT_FALSE(result["keys"].as_array().empty());
    EXPECT_EQ(result["keys"].as_array()[0].as_string(), "C Major");
    EXPECT_FALSE(session.document.host_context.keys);
    run(session, "edit.undo");
    EXPECT_EQ(session.document.keys, (std::vector<KeySpan>{{0, 4, 6, KeyMode::minor}}));
    EXPECT_TRUE(session.document.host_context.keys);
}

}  // namespace
