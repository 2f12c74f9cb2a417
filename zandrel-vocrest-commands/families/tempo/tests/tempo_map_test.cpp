// The project tempo commands through the command table: dragging a beat, constant tempo, time
// signatures, MIDI tempo import (files written by another MIDI library), the argument reader's
// messages and undo.
#include "zandrel_vocrest_commands/cmd_tempo.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::TempoOrigin;
using zandrel_vocrest_model::TempoPoint;
using zandrel_vocrest_model::TimeSignature;

// A constant map has no later beat to hold the tempo in place, so the command adds one 64 beats
// further on, at its old position: beat 68 at 68 times 24000, or 1632000. Between the two the
// tempo rises slightly, to about 120.3 BPM, and beyond them it is 120 again.
TEST(TempoMapCommandTest, DraggingABeatOnAConstantMapKeepsTheTempoBeyondIt) {
    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "tempo.set_beat", R"({"beat": 4, "sample": 100000})")), R"({"points":3})");
    const auto& map = session.document.tempo;
    EXPECT_EQ(map.points, (std::vector<TempoPoint>{{0, 0}, {4, 100000}, {68, 1632000}}));
    EXPECT_EQ(map.stored_origin, TempoOrigin::user);

    const auto before = session.document.tempo;
    // The added beat is now a neighbour at 1632000, so 2000000 would put beat 4 behind it.
    EXPECT_EQ(run(session, "tempo.set_beat", R"({"beat": 4, "sample": 2000000})"),
              Value("error: invalid arguments: a beat cannot pass its neighbours"));
    EXPECT_EQ(session.document.tempo, before);
}

// Beat 0, not the first stored point, is what holds still. Beat -2 at sample 0 puts beat 0 at
// 48000; had the stored point been kept instead, beat 0 would have moved to 64000 at 90 BPM.
TEST(TempoMapCommandTest, ConstantTempoKeepsBeatZeroAndChecksItsRange) {
    Session session = Session::make(48000);
    session.document.tempo.points = {{-2, 0}};   // beat 0 one second in at 120 BPM
    session.document.host_context.tempo = true;
    EXPECT_EQ(text(run(session, "tempo.set_constant", "[90]")), R"({"bpm":90.0})");
    EXPECT_EQ(session.document.tempo.points, (std::vector<TempoPoint>{{0, 48000}}));
    EXPECT_FALSE(session.document.host_context.tempo);
    // Both values lie just outside the limits, and the message repeats the number as it was given.
    for (const char* given : {"9.99", "1000"})
        EXPECT_EQ(run(session, "tempo.set_constant", "[" + std::string(given) + "]"),
                  Value("error: invalid arguments: tempo.set_constant: `bpm` out of range 10 to 999: " + std::string(given)));
}

TEST(TempoMapCommandTest, TimeSignatures) {
    Session session = Session::make(48000);
    session.document.host_context.meter = true;
    // The count of two includes the 4/4 that a new session has at bar 0.
    EXPECT_EQ(text(run(session, "tempo.set_time_signature", R"({"bar": 5, "numerator": 7, "denominator": 8})")),
              R"({"changes":2})");
    EXPECT_FALSE(session.document.host_context.meter);
    // The first row passes the range check, as 6 lies between 1 and 64, but is not a valid
    // denominator. The other rows fail the range itself, which is reported under the field's name.
    const std::pair<const char*, const char*> refused[] = {
        {"[2, 3, 6]", "bad time signature"},
        {"[2, 0, 4]", "tempo.set_time_signature: `numerator` out of range 1 to 64: 0"},
        {"[2, 65, 4]", "tempo.set_time_signature: `numerator` out of range 1 to 64: 65"},
        {"[2, 4, 128]", "tempo.set_time_signature: `denominator` out of range 1 to 64: 128"},
    };
    for (const auto& [args, error] : refused)
        EXPECT_EQ(run(session, "tempo.set_time_signature", args), Value(std::string("error: invalid arguments: ") + error));
}

// Arguments may be null, an object or an array in field order. Null reads like an empty object, so
// the first required field is the one reported missing.
TEST(TempoMapCommandTest, ReaderMessages) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    } cases[] = {
        {"tempo.set_constant", "null", "tempo.set_constant: missing field `bpm`"},
        {"tempo.set_constant", R"({"BPM": 90})", "tempo.set_constant: unknown field `BPM`, did you mean `bpm`?"},
        {"tempo.set_constant", "[]", "tempo.set_constant: invalid length 0, expected struct Bpm with 1 element"},
        {"tempo.set_constant", "[120, 1]", "tempo.set_constant: invalid length 2, expected fewer elements in array"},
        {"tempo.linear", "[4]", "tempo.linear: invalid length 1, expected struct Linear with 3 elements"},
        {"tempo.smooth", "null", "tempo.smooth: missing field `mode`"},
        {"tempo.free", "{}", "tempo.free: missing field `on`"},
        {"tempo.learn", "{}", "tempo.learn: missing field `changes`"},
        {"tempo.learn", R"({"changes": [[1, 2, 3]]})", "tempo.learn: invalid length 3, expected fewer elements in array"},
        {"tempo.learn", R"({"changes": [[1]]})", "tempo.learn: invalid length 1, expected a tuple of size 2"},
        {"tempo.rhythm", R"({"source": 1})", "tempo.rhythm: unknown field `source`, did you mean `sources`?"},
        {"tempo.detect", R"({"merge": null})", "tempo.detect: invalid type: null, expected a boolean"},
        {"tempo.set_time_signature", "[1, -4, 4]", "tempo.set_time_signature: invalid value: integer `-4`, expected u32"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        Session session = Session::make(48000);
        EXPECT_EQ(run(session, row.command, row.args), Value(std::string("error: invalid arguments: ") + row.error));
    }
    Session session = Session::make(48000);
    // A name unlike any known field gets the list of expected ones, where `BPM` above got a
    // suggestion.
    EXPECT_EQ(text(run(session, "tempo.set_constant", R"({"bpm": 90, "note": "x"})")),
              R"("error: invalid arguments: tempo.set_constant: unknown field `note`, expected `bpm`")");
    EXPECT_EQ(text(run(session, "tempo.set_constant", R"({"bpm": 90})")), R"({"bpm":90.0})");
    EXPECT_EQ(text(run(session, "tempo.smooth", R"({"mode": "bars"})")), R"({"radius_beats":8})");
    // The reader accepts any text as the mode and the command itself refuses it, so this message
    // lacks the command's name. The empty list below is turned down in the same way.
    EXPECT_EQ(run(session, "tempo.smooth", R"({"mode": "bar"})"), Value("error: invalid arguments: bad mode bar"));
    EXPECT_EQ(run(session, "tempo.learn", R"({"changes": []})"),
              Value("error: invalid arguments: no tempo changes to learn"));
}

// The two commands before the snapshots are not undone. Three further commands and three undos
// must come back to exactly that state, which holds only if each command makes one undo step.
TEST(TempoMapCommandTest, UndoRestoresTheMapAndSignaturesExactly) {
    Session session = Session::make(48000);
    run(session, "tempo.set_beat", R"({"beat": 3, "sample": 70000})");
    run(session, "tempo.set_time_signature", "[0, 3, 4]");
    const auto map = session.document.tempo;
    const auto signatures = session.document.time_signatures;
    for (const char* step : {R"(["tempo.shape", {"shape": "hill", "start_beat": 0, "end_beat": 8, "delta_bpm": 20}])",
                             R"(["tempo.move_bar_line", {"bar": 1, "beats": 1}])",
                             R"(["tempo.set_constant", {"bpm": 77}])"}) {
        // A step is a pair of command name and arguments. It must succeed, since a failed one
        // would leave too few steps and the undos would reach back into the setup.
        const Value item = json(step);
        ASSERT_TRUE(registry::execute(session, item.as_array()[0].as_string(), item.as_array()[1])) << step;
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(registry::execute(session, "edit.undo", Value()));
    EXPECT_EQ(session.document.tempo, map);
    EXPECT_EQ(session.document.time_signatures, signatures);
}

// MIDI files written by python3-mido, a reader and writer of its own.
class MidiImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests in this class are skipped, not failed, on a machine where the module cannot be
        // imported.
        if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-mido missing";
        folder = zandrel_vocrest_testing::fresh_folder("zandrel-vocrest-tempo-midi");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A one-track file with the given messages (Python expressions of mido messages).
    std::string write_midi(const std::string& name, const std::string& messages) const {
        const auto script = folder / "write.py";
        const auto path = folder / name;
        // At 480 ticks per beat, a message with time=960 comes two beats after the one before it.
        // The temporary stream closes at the end of the statement, so the script is complete
        // before Python runs it.
        std::ofstream(script) << "import mido\nm = mido.MidiFile(ticks_per_beat=480)\nt = mido.MidiTrack()\n"
                                 "m.tracks.append(t)\nfor msg in [" << messages << "]:\n    t.append(msg)\n"
                                 "m.save('" << path.string() << "')\n";
        // A non-fatal check, because the fatal kind returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_EQ(std::system(("/usr/bin/python3 " + script.string()).c_str()), 0);
        return path.string();
    }

    std::filesystem::path folder;
};

// MIDI gives tempo as microseconds per quarter note, so 600000 is 100 BPM and 500000 is 120.
TEST_F(MidiImportTest, TempoEventsBecomePointsAndAValidSignatureIsSet) {
    const std::string path = write_midi(
        "good.mid",
        "mido.MetaMessage('set_tempo', tempo=600000, time=0), mido.MetaMessage('time_signature', numerator=7, "
        "denominator=8, time=0), mido.MetaMessage('set_tempo', tempo=500000, time=960)");
    Session session = Session::make(48000);
    session.document.host_context = {true, true, false, false};
    EXPECT_EQ(text(run(session, "tempo.import_midi", text(Value::object({{"path", path}})))),
              R"({"tempo_changes":2})");
    // 100 BPM for two beats (57600 samples), then 120 BPM, closed four beats later.
    EXPECT_EQ(session.document.tempo.points, (std::vector<TempoPoint>{{0, 0}, {2, 57600}, {6, 153600}}));
    // The map's BPM field takes the first tempo of the file, although the last span runs at 120.
    EXPECT_DOUBLE_EQ(session.document.tempo.bpm, 100.0);
    EXPECT_EQ(session.document.time_signatures.changes.front(), (TimeSignature{0, 7, 8, false}));
    // The file brought both a tempo and a signature, so both host flags go off.
    EXPECT_FALSE(session.document.host_context.tempo);
    EXPECT_FALSE(session.document.host_context.meter);
}

// Events that cannot time a beat and signatures no map can hold are dropped, not refused.
TEST_F(MidiImportTest, AZeroTempoAndAnImpossibleSignatureAreDropped) {
    struct Case {
        const char* messages;
        std::vector<TempoPoint> points;
    } cases[] = {
        {"mido.MetaMessage('set_tempo', tempo=0, time=0), mido.MetaMessage('set_tempo', tempo=500000, time=960)",
         {{2, 0}, {6, 96000}}},
        {"mido.UnknownMetaMessage(0x58, data=(0, 2, 24, 8)), mido.MetaMessage('set_tempo', tempo=500000, time=0)",
         {{0, 0}, {4, 96000}}},
        {"mido.MetaMessage('set_tempo', tempo=500000, time=0), mido.UnknownMetaMessage(0x58, data=(7, 7, 24, 8))",
         {{0, 0}, {4, 96000}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.messages);
        const std::string path = write_midi("odd.mid", row.messages);
        Session session = Session::make(48000);
        session.document.host_context = {true, true, false, false};
        const auto signatures = session.document.time_signatures;
        EXPECT_EQ(text(run(session, "tempo.import_midi", text(Value::object({{"path", path}})))), R"({"tempo_changes":1})");
        EXPECT_EQ(session.document.tempo.points, row.points);
        EXPECT_EQ(session.document.time_signatures, signatures);
        // No signature was written, so the meter still follows the host even though the tempo was
        // replaced.
        EXPECT_TRUE(session.document.host_context.meter);
    }
}

// Without a usable tempo the whole import is refused. The second file has a valid 3/4 signature,
// and that is not applied either.
TEST_F(MidiImportTest, AFileWithoutAUsableTempoChangesNothing) {
    for (const char* messages : {"mido.MetaMessage('set_tempo', tempo=0, time=0)",
                                 "mido.MetaMessage('time_signature', numerator=3, denominator=4, time=0)"}) {
        SCOPED_TRACE(messages);
        const std::string path = write_midi("bad.mid", messages);
        Session session = Session::make(48000);
        const auto before = session.document;
        EXPECT_EQ(run(session, "tempo.import_midi", text(Value::object({{"path", path}}))),
                  Value("error: the file has no tempo events"));
        EXPECT_EQ(session.document, before);
    }
    Session session = Session::make(48000);
    // A file that cannot be opened is reported with its path and the system's own reason, not as
    // one without tempo events.
    const Value missing = run(session, "tempo.import_midi", R"({"path": "/nonexistent/x.mid"})");
    EXPECT_EQ(missing, Value("error: /nonexistent/x.mid: No such file or directory"));
}

}  // namespace
