// The musical context of a host through `tempo.set_host_context`: tempo entries to a map, bar
// signatures to time signatures, chords and keys to their tracks, and the reader's messages.
#include "zandrel_vocrest_commands/cmd_tempo.h"

#include <gtest/gtest.h>

#include "../../../registry/tests/fixtures.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::TempoOrigin;
using zandrel_vocrest_model::TempoPoint;
using zandrel_vocrest_model::TimeSignature;

// An entry is [seconds, quarter], and the command turns the seconds into samples at the session's
// rate: [1, 2] at 48000 Hz puts beat 2 at sample 48000. Entries that lie on one constant tempo,
// such as four beats in two seconds, collapse to a single anchor and a BPM of 120.
TEST(HostContextTest, TempoEntriesBecomeTheMap) {
    struct Case {
        const char* args;
        std::vector<TempoPoint> points;
        // The tempo stored in the map, which differs from the BPM in the reply once the tempo
        // changes. In the second row the last span runs two beats in two seconds, so 60 is stored,
        // while the reply's 80 is four beats over the whole three seconds.
        double bpm;
        // Null skips the check of the reply. The row that uses it gives its entries out of order
        // and with an offset: less 10 seconds they read beat 0 at 0 s, beat 2 at 1 s and beat 4 at
        // 2 s, and [11, 0], which does not advance the beat, drops out.
        const char* result;
    } cases[] = {
        {R"({"tempo_entries": [[0, 0], [2, 4]]})", {{0, 0}}, 120,
         R"({"bpm":120.0,"host_context":{"chords":false,"keys":false,"meter":false,"tempo":true},"tempo_source":"host"})"},
        {R"({"tempo_entries": [[0, 0], [1, 2], [3, 4]]})", {{0, 0}, {2, 48000}, {4, 144000}}, 60,
         R"({"bpm":80.0,"host_context":{"chords":false,"keys":false,"meter":false,"tempo":true},"tempo_source":"host"})"},
        {R"({"tempo_entries": [[12, 4], [10, 0], [11, 0], [11, 2]], "offset_seconds": 10})", {{0, 0}}, 120, nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args);
        Session session = Session::make(48000);
        const Value result = run(session, "tempo.set_host_context", row.args);
        if (row.result) {
            EXPECT_EQ(text(result), row.result);
        }
        EXPECT_EQ(session.document.tempo.points, row.points);
        EXPECT_DOUBLE_EQ(session.document.tempo.bpm, row.bpm);
        EXPECT_EQ(session.document.tempo.stored_origin, TempoOrigin::host);
    }
    Session session = Session::make(48000);
    const auto before = session.document.tempo;
    // A single entry spans no time and so yields no tempo. The command still succeeds, but it
    // leaves the tempo flag off, the map as it was and nothing to undo.
    EXPECT_EQ(text(run(session, "tempo.set_host_context", R"({"tempo_entries": [[0, 0]]})")),
              R"({"bpm":120.0,"host_context":{"chords":false,"keys":false,"meter":false,"tempo":false},)"
              R"("tempo_source":"zandrel-vocrest"})");
    EXPECT_EQ(session.document.tempo, before);
    EXPECT_TRUE(session.undo_stack.empty());
}

// A bar is [quarter, numerator, denominator], so its bar number depends on the signature before
// it: a 6/8 bar lasts three quarters, which makes quarter 9 bar 3. Signatures such as 0/4 and 3/6
// are dropped, the first one left is placed at bar 0 even if it came at quarter 8, and of two at
// the same quarter the later one wins.
TEST(HostContextTest, BarSignaturesBecomeTimeSignatures) {
    struct Case {
        const char* bars;
        std::vector<TimeSignature> changes;
    } cases[] = {
        {"[[0, 4, 4], [8, 3, 4]]", {{0, 4, 4, false}, {2, 3, 4, false}}},
        {"[[0, 6, 8], [9, 4, 4]]", {{0, 6, 8, false}, {3, 4, 4, false}}},
        {"[[8, 5, 4], [0, 0, 4], [4, 3, 6]]", {{0, 5, 4, false}}},
        {"[[0, 4, 4], [4, 3, 4], [4, 2, 4]]", {{0, 4, 4, false}, {1, 2, 4, false}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.bars);
        Session session = Session::make(48000);
        run(session, "tempo.set_host_context", std::string(R"({"bar_signatures": )") + row.bars + "}");
        EXPECT_EQ(session.document.time_signatures.changes, row.changes);
        EXPECT_TRUE(session.document.host_context.meter);
    }
}

// Any command that writes the project map or the time signatures ends their following of the
// host; one that writes a source's file tempo, or nothing of either, leaves the flags.
TEST(HostContextTest, EditsOfTheMapOrTheSignaturesClearTheirHostFlags) {
    struct Case {
        const char* command;
        const char* args;
        bool tempo;
        bool meter;
    } cases[] = {
        {"tempo.insert_beat", "[30000]", false, true},
        {"tempo.remove_beat", "[48000]", false, true},
        {"tempo.shift_beats", "[2]", false, true},
        {"tempo.shape", R"({"shape": "hill", "start_beat": 0, "end_beat": 4, "delta_bpm": 10})", false, true},
        {"tempo.set_beat", R"({"beat": 1, "sample": 30000})", false, true},
        {"tempo.move_bar_line", R"({"bar": 1, "beats": 1})", true, false},
        {"tempo.insert_beat", "[30000, 1]", true, true},
        {"transport.locate", "[10]", true, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.command);
        Session session = Session::make(48000);
        // One row names source 1 by its literal number, so the id is asserted here.
        ASSERT_EQ(add_source(session, {}, 48000), 1u);
        // Three entries at two different tempos leave three points in the map, so remove_beat
        // stays above its minimum of two beats.
        ASSERT_TRUE(registry::execute(
            session, "tempo.set_host_context",
            json(R"({"tempo_entries": [[0, 0], [1, 2], [3, 4]], "bar_signatures": [[0, 4, 4]]})")));
        ASSERT_TRUE(session.document.host_context.tempo && session.document.host_context.meter);
        const Value result = run(session, row.command, row.args);
        // A refused command returns its message as a string. Without this check the rows that
        // expect both flags to stay on would pass even when their command had failed.
        ASSERT_FALSE(result.is_string()) << text(result);
        EXPECT_EQ(session.document.host_context.tempo, row.tempo);
        EXPECT_EQ(session.document.host_context.meter, row.meter);
    }
}

TEST(HostContextTest, ChordsAndKeysBecomeTheirTracks) {
    Session session = Session::make(48000);
    const auto scale = session.document.scale;
    // An entry without a chord ends the one before it, so the first chord stops at beat 4 and
    // nothing fills beats 4 to 8. The last chord has no successor and gets a default length of
    // four beats, ending at 12. Tonics wrap at the octave: 14 becomes 2.
    run(session, "tempo.set_host_context",
        R"({"chords": [{"quarter": 0, "chord": {"root": 0, "quality": "major"}}, {"quarter": 4},
                       [8, [7, "major"]]],
            "keys": [[0, 14, "minor"], [6, 9, "dorian"]]})");
    const auto& chords = session.document.chords;
    ASSERT_EQ(chords.size(), 2u);
    EXPECT_EQ(chords[0].start_beat, 0.0);
    EXPECT_EQ(chords[0].end_beat, 4.0);
    EXPECT_EQ(chords[1].chord.root, 7u);
    EXPECT_EQ(chords[1].end_beat, 12.0);
    const auto& keys = session.document.keys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].tonic, 2u);
    EXPECT_EQ(keys[0].end_beat, 6.0);
    // The document's scale follows the first key of the list.
    EXPECT_EQ(session.document.scale, keys[0].scale());

    session.document.prefs.scale_locked = true;
    // The first call changed the scale, so the starting one is put back before checking that the
    // next call leaves it alone.
    session.document.scale = scale;
    // With a last span of zero beats the sole key has no length and is not stored, yet the keys
    // flag is set because the host did give keys. The chords flag is off after a call that gives
    // none.
    run(session, "tempo.set_host_context", R"({"keys": [[0, 0, "major"]], "last_span_beats": 0})");
    EXPECT_TRUE(session.document.keys.empty());
    EXPECT_EQ(session.document.scale, scale);
    EXPECT_TRUE(session.document.host_context.keys);
    EXPECT_FALSE(session.document.host_context.chords);
}

TEST(HostContextTest, ReaderMessages) {
    struct Case {
        const char* args;
        // The part of the message after the prefix that the loop adds.
        const char* error;
    } cases[] = {
        {"[[], [], [], [], 0, 4, 1]", "invalid length 7, expected fewer elements in array"},
        {R"({"chords": null})", "invalid type: null, expected a sequence"},
        {R"({"tempo_entries": [{"quarter": 1}]})", "missing field `seconds`"},
        {R"({"tempo_entries": [{}]})", "missing field `seconds`"},
        {R"({"chords": [[4]]})", "invalid length 1, expected struct HostChord with 2 elements"},
        {R"({"chords": [[0, {"quality": "major"}]]})", "missing field `root`"},
        {R"({"keys": [[0, 0, "Major"]]})",
         "unknown variant `Major`, expected one of `major`, `minor`, `dorian`, `phrygian`, `lydian`, `mixolydian`, "
         "`locrian`, `open`"},
        {R"({"keys": [[0, 256, "major"]]})", "invalid value: integer `256`, expected u8"},
        {R"({"bar_signatures": [[0, 3]]})", "invalid length 2, expected struct HostBar with 3 elements"},
        {R"({"bar_signatures": [[0, 3, 4.0]]})", "invalid type: floating point `4.0`, expected u32"},
        {R"({"bar_signatures": [[0, 3, 4], 5]})", "invalid type: integer `5`, expected struct HostBar"},
        {"true", "invalid type: boolean `true`, expected struct HostContextArgs"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args);
        Session session = Session::make(48000);
        const auto before = session.document;
        EXPECT_EQ(text(run(session, "tempo.set_host_context", row.args)),
                  text(Value(std::string("error: invalid arguments: tempo.set_host_context: ") + row.error)));
        EXPECT_EQ(session.document, before);
    }
    Session session = Session::make(48000);
    // A null chord is valid input, unlike a null list, and is enough to set the chords flag. An
    // offset without tempo entries leaves the tempo alone.
    EXPECT_EQ(text(run(session, "tempo.set_host_context", R"({"offset_seconds": 12, "chords": [[0, null]]})")),
              R"({"bpm":120.0,"host_context":{"chords":true,"keys":false,"meter":false,"tempo":false},)"
              R"("tempo_source":"zandrel-vocrest"})");
}

}  // namespace
