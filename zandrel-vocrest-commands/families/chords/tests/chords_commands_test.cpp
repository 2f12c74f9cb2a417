/*
 * Drives the chord commands by name with JSON arguments, as a caller would, and compares the JSON
 * text that comes back. Most tests write the Chord Track, keys or notes straight into a fresh
 * session's document, run one or more commands through the `run` fixture, and then check the reply
 * and often the document. A failing command yields a string starting with "error: ", so refusals
 * are tested by the same text comparison as results. Where a test runs several commands on one
 * session, each step builds on the track the step before it left, so their order matters.
 */
#include <gtest/gtest.h>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_model/harmony.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::ChordSpan;
using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::KeySpan;

// The symbol has to be one `Chord::parse` accepts, since the result is dereferenced without a
// check.
ChordSpan span(double start, double end, const char* symbol, std::vector<Chord> alternatives = {}) {
    return ChordSpan{start, end, *Chord::parse(symbol), std::move(alternatives)};
}

std::string listing(Session& session) { return text(run(session, "chords.list")); }

// The table covers replies and refusals on fresh sessions; the second half checks what happens to
// a chord already there.
TEST(ChordsCommandsTest, SetSnapsToTheGridAndCutsWhatIsThere) {
    struct Case {
        const char* args;
        const char* result;
    } cases[] = {
        {R"({"symbol": "Am7", "start_beat": 0.3, "end_beat": 3.6})", R"({"chord":"Am7","end_beat":4.0,"start_beat":0.0})"},
        {R"({"symbol": "Am7", "start_beat": 0.3, "end_beat": 3.6, "fine": true})",
         R"({"chord":"Am7","end_beat":3.5,"start_beat":0.25})"},
        {R"({"symbol": "Am7", "start_beat": -2.5, "end_beat": 2.5})", R"({"chord":"Am7","end_beat":3.0,"start_beat":-3.0})"},
        {R"({"symbol": "Am7", "start_beat": 0.2, "end_beat": 0.4})", R"("error: invalid arguments: empty beat range")"},
        {R"({"symbol": "H7", "start_beat": 0, "end_beat": 4})", R"("error: invalid arguments: bad chord H7")"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args);
        Session session = Session::make(48000);
        EXPECT_EQ(text(run(session, "chords.set", row.args)), row.result);
    }

    Session session = Session::make(48000);
    // The chord carries an alternative so that the listing can show both remnants keeping it,
    // while the new chord starts with none.
    session.document.chords = {span(0, 8, "C", {*Chord::parse("Am")})};
    run(session, "chords.set", R"({"symbol": "G", "start_beat": 2, "end_beat": 6})");
    EXPECT_EQ(listing(session),
              R"([{"alternatives":["Am"],"chord":"C","end_beat":2.0,"start_beat":0.0},)"
              R"({"alternatives":[],"chord":"G","end_beat":6.0,"start_beat":2.0},)"
              R"({"alternatives":["Am"],"chord":"C","end_beat":8.0,"start_beat":6.0}])");
}

TEST(ChordsCommandsTest, DeleteCutsARangeAndRefusesAReversedOne) {
    Session session = Session::make(48000);
    session.document.chords = {span(0, 8, "C"), span(8, 12, "G")};
    // Cutting 2 to 6 out of the first C leaves C on 0 to 2 and 6 to 8, which with G makes three
    // chords.
    EXPECT_EQ(text(run(session, "chords.delete", R"({"start_beat": 2, "end_beat": 6})")), R"({"chords":3})");
    // Removes the second C remnant exactly. G starts at 8, where the range ends, and stays.
    EXPECT_EQ(text(run(session, "chords.delete", R"({"start_beat": 6, "end_beat": 8})")), R"({"chords":2})");
    // A range that only touches a chord leaves it; an empty one splits a chord in two.
    EXPECT_EQ(text(run(session, "chords.delete", R"({"start_beat": 10, "end_beat": 10})")), R"({"chords":3})");
    // Taken here, after three successful edits, so the refused call below is compared with a track
    // and an undo stack that are not empty.
    const auto before = session.document.chords;
    const auto undo_depth = session.undo_stack.size();
    EXPECT_EQ(text(run(session, "chords.delete", R"({"start_beat": 8, "end_beat": 4})")),
              R"("error: invalid arguments: empty beat range")");
    EXPECT_EQ(session.document.chords, before);
    // A refused command must not leave an undo step behind, or the user's next undo would appear
    // to do nothing.
    EXPECT_EQ(session.undo_stack.size(), undo_depth);
}

// The first call runs on a track without chords and shows that even index 0 is refused there.
TEST(ChordsCommandsTest, AlternativesSwapBackAndForth) {
    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "chords.use_alternative", R"({"index": 0, "alternative": 0})")),
              R"("error: invalid arguments: no chord")");
    session.document.chords = {span(0, 4, "C", {*Chord::parse("Am"), *Chord::parse("Em")})};
    EXPECT_EQ(text(run(session, "chords.use_alternative", R"({"index": 0, "alternative": 1})")), R"({"chord":"Em"})");
    // The same call again gives back C, because the first swap put it in slot 1.
    EXPECT_EQ(text(run(session, "chords.use_alternative", R"({"index": 0, "alternative": 1})")), R"({"chord":"C"})");
    // Two alternatives have indices 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(text(run(session, "chords.use_alternative", R"({"index": 0, "alternative": 2})")),
              R"("error: invalid arguments: no alternative")");
}

// Each row moves one chord at index 0 in a fresh session. The semitone rows keep the chord's
// quality and wrap at the octave, so 14 semitones equal 2.
TEST(ChordsCommandsTest, TransposeBySemitonesAndAlongTheKey) {
    struct Case {
        const char* chord;
        const char* args;
        const char* symbols;
        // Rows that leave this out get the key; only the last row turns it off.
        bool key = true;   // a C major key over the chord; else the project scale decides
    } cases[] = {
        {"C", R"({"indices": [0], "steps": 2})", R"(["D"])"},
        {"C/E", R"({"indices": [0], "steps": -1})", R"(["B/D#"])"},
        {"C", R"({"indices": [0], "steps": 14})", R"(["D"])"},
        {"C", R"({"indices": [0], "steps": 1, "diatonic": true})", R"(["Dm"])"},
        {"C", R"({"indices": [0], "steps": 6, "diatonic": true})", R"(["Bdim"])"},
        {"C", R"({"indices": [0], "steps": -1, "diatonic": true})", R"(["Bdim"])"},
        {"C", R"({"indices": [0], "steps": 7, "diatonic": true})", R"(["C"])"},
        {"C/E", R"({"indices": [0], "steps": 1, "diatonic": true})", R"(["Dm/F#"])"},
        {"C7", R"({"indices": [0], "steps": 1, "diatonic": true})", R"(["D7"])"},
        {"D", R"({"indices": [0], "steps": 0, "diatonic": true})", R"(["Dm"])"},
        {"C#", R"({"indices": [0], "steps": 2, "diatonic": true})", R"(["D"])"},
        {"C#", R"({"indices": [0], "steps": -3, "diatonic": true})", R"(["C"])"},
        {"C", R"({"indices": [0, 0], "steps": 1})", R"(["D","D"])"},
        {"C", R"({"indices": [0], "steps": 1, "diatonic": true})", R"(["D"])", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.chord) + " " + row.args);
        Session session = Session::make(48000);
        // The alternative is there only so that the check at the end of the loop can see it
        // cleared.
        session.document.chords = {span(0, 4, row.chord, {*Chord::parse("Am")})};
        if (row.key) {
            // Covers beats 0 to 16 with tonic 0, so the chord's start at beat 0 lies inside the
            // key.
            session.document.keys = {KeySpan{0, 16, 0, KeyMode::major}};
        } else {
            auto& scale = session.document.scale;
            scale.tonic = 0;
            scale.steps.clear();
            // Five uneven steps with no key present. C moves to the second step, D, and the notes
            // two and four steps above it are 5 and 10 semitones away. That fits no triad, so the
            // chord stays major and the row expects D, not Dm.
            for (double cents : {0.0, 210.0, 350.0, 700.0, 960.0}) scale.steps.push_back({cents, {}, {}});
        }
        EXPECT_EQ(text(run(session, "chords.transpose", row.args)["symbols"]), row.symbols);
        EXPECT_TRUE(session.document.chords[0].alternatives.empty());
    }
    Session session = Session::make(48000);
    session.document.chords = {span(0, 4, "C"), span(4, 8, "F"), span(8, 12, "G")};
    // Index 0 is valid and comes first, so this would catch a version that moved chords while
    // still checking the list.
    EXPECT_EQ(text(run(session, "chords.transpose", R"({"indices": [0, 9], "steps": 1})")),
              R"("error: invalid arguments: no chord 9")");
    EXPECT_EQ(session.document.chords[0].chord.symbol(), "C");
}

TEST(ChordsCommandsTest, DiatonicTransposeKeepsEveryTriadInTheKey) {
    // Moving the seven triads of C major by a degree gives the next triad of the key.
    const char* triads[] = {"C", "Dm", "Em", "F", "G", "Am", "Bdim"};
    Session session = Session::make(48000);
    // Reaches to beat 28, the end of the seventh chord, so each of the seven starts inside the
    // key.
    session.document.keys = {KeySpan{0, 28, 0, KeyMode::major}};
    for (int i = 0; i < 7; ++i) session.document.chords.push_back(span(i * 4.0, i * 4.0 + 4.0, triads[i]));
    // The last triad wraps round: Bdim is the seventh degree and moves on to C, the first.
    EXPECT_EQ(text(run(session, "chords.transpose", R"({"indices": [0,1,2,3,4,5,6], "steps": 1, "diatonic": true})")),
              R"({"symbols":["Dm","Em","F","G","Am","Bdim","C"]})");
}

// One session throughout: the border moves first, and the change is then removed at its new place.
TEST(ChordsCommandsTest, BordersAndChangesFollowTheKeyRules) {
    Session session = Session::make(48000);
    session.document.chords = {span(0, 4, "C", {*Chord::parse("Am")}), span(4, 8, "G")};
    // 2.6 snaps to 3.0. The start of G is moved, and the next check shows that the end of C came
    // along from 4 to 3.
    EXPECT_EQ(text(run(session, "chords.move_border", R"({"index": 1, "edge": "start", "beat": 2.6})")),
              R"({"beat":3.0})");
    EXPECT_EQ(session.document.chords[0].end_beat, 3.0);
    // The change now lies at 3.0 and is found from 3.3. C then takes over the span of G and
    // reaches to 8, keeping its own alternative.
    EXPECT_EQ(text(run(session, "chords.remove_change", R"({"beat": 3.3})")), R"({"chords":1})");
    EXPECT_EQ(listing(session), R"([{"alternatives":["Am"],"chord":"C","end_beat":8.0,"start_beat":0.0}])");
    // Beat 8 is where the only chord ends, and no chord starts there, so it does not count as a
    // change.
    EXPECT_EQ(text(run(session, "chords.remove_change", R"({"beat": 8})")),
              R"("error: invalid arguments: no change at beat 8")");
}

// Checks in turn the detected chord, the host flag, a refused config and the undo.
TEST(ChordsCommandsTest, AnalysisFromNotesReplacesTheTrackAndClearsTheHostFlag) {
    Session session = Session::make(48000);
    // C, E and G held over the first bar at 120 bpm; then nothing.
    std::vector<zandrel_vocrest_model::Note> triad = {note(1, 0, 96000, 6000.0f), note(2, 0, 96000, 6400.0f),
                                                      note(3, 0, 96000, 6700.0f)};
    for (auto& n : triad) n.analysed.energy = 1.0f;
    add_source(session, triad);
    session.document.host_context.chords = true;
    // A wrong chord over a long range, so that anything left of the old track would show up in the
    // result.
    session.document.chords = {span(0, 64, "F#")};
    // The selector limits the analysis to the notes, so this test does not depend on audio.
    const Value result = run(session, "chords.analyze", R"({"select": "all"})");
    ASSERT_TRUE(result.is_object()) << text(result);
    ASSERT_GE(result["chords"].as_u64(), 1u);
    EXPECT_EQ(result["symbols"].as_array()[0].as_string(), "C");
    EXPECT_FALSE(session.document.host_context.chords);
    EXPECT_EQ(text(run(session, "chords.analyze", R"({"config": 5})")),
              R"("error: invalid arguments: bad config: invalid type: integer `5`, expected struct HarmonyConfig")");
    // Reverts the successful analysis although a refused call came after it, so the refusal left
    // no undo step. The old F# is back as the only chord.
    ASSERT_TRUE(run(session, "edit.undo").is_object());
    EXPECT_EQ(session.document.chords.size(), 1u);
    EXPECT_EQ(session.document.chords[0].chord.symbol(), "F#");
}

// Finding nothing is a success with an empty result, and the C that was there is removed, not
// kept.
TEST(ChordsCommandsTest, AnalysisWithoutNotesOrAudioEmptiesTheTrack) {
    Session session = Session::make(48000);
    session.document.chords = {span(0, 4, "C")};
    EXPECT_EQ(text(run(session, "chords.analyze")), R"({"chords":0,"symbols":[]})");
}

TEST(ChordsCommandsTest, FitNotesRestoresTheSnapPreferenceAndSelection) {
    Session session = Session::make(48000);
    // Note 1 lies 30 cents above C, and note 2 between two semitones. The selection below holds
    // note 2, while the later selector asks for note 1, so a selection that was not restored would
    // be noticed.
    add_source(session, {note(1, 0, 24000, 6030.0f), note(2, 24000, 48000, 6170.0f)});
    session.document.chords = {span(0, 16, "C")};
    session.document.selection = {2};
    const auto snap = session.document.prefs.pitch_snap;
    // `rfind` with position 0 tests for a prefix, so only the start of the error is fixed and not
    // its wording. This call fails after the command has already switched the snap mode, so the
    // two checks that follow cover the early return.
    EXPECT_EQ(text(run(session, "chords.fit_notes", R"({"select": "nonsense clause"})")).rfind("\"error: ", 0), 0u);
    EXPECT_EQ(session.document.prefs.pitch_snap, snap);
    EXPECT_EQ(session.document.selection, (std::vector<std::uint64_t>{2}));
    const Value fitted = run(session, "chords.fit_notes", R"({"select": "ids:1"})");
    ASSERT_TRUE(fitted.is_object()) << text(fitted);
    EXPECT_EQ(session.document.prefs.pitch_snap, snap);
    EXPECT_EQ(session.document.selection, (std::vector<std::uint64_t>{2}));
    const auto& first = *session.document.find_note(1)->note;
    // The note's pitch is its analysed centre plus the user's offset, so reaching 6000 from 6030
    // means it was moved 30 cents down to C.
    EXPECT_NEAR(first.analysed.centre_cents + first.edits.pitch_offset_cents, 6000.0f, 0.01f);
}

}  // namespace
