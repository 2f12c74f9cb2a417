/*
 * Checks the lead sheet, pitch curve and note list exports by comparing the written files, mostly
 * byte for byte. Each test fills the document directly or through `add_source`, runs the command
 * and looks at both its answer, which carries a count, and the file. Positions are stored in beats
 * or samples and come out as bars or seconds, so the expected values follow from 4/4 time and the
 * 48000 Hz session rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export_fixture.h"
#include "zandrel_vocrest_model/analysis.h"

namespace {

using namespace export_fixture;
namespace fs = std::filesystem;
using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::ChordSpan;
using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::KeySpan;
using zandrel_vocrest_model::NoteKind;

class TextExportTest : public ExportTest {};

// Makes a chord one beat long. The root counts semitones up from C, so 0 is C, 2 is D, 5 is F, 7
// is G and 9 is A.
ChordSpan chord(double start_beat, std::uint8_t root, ChordQuality quality = ChordQuality::major) {
    ChordSpan span;
    span.start_beat = start_beat;
    span.end_beat = start_beat + 1.0;
    span.chord = Chord{root, quality, std::nullopt};
    return span;
}

TEST_F(TextExportTest, LeadSheetWritesKeysThenChordsBarByBar) {
    auto& document = session.document;
    document.keys = {KeySpan{0.0, 4.0, 0, KeyMode::major}, KeySpan{4.0, 8.0, 9, KeyMode::dorian}};
    // In 4/4: C on the downbeat of bar 1, G on its third beat, A minor on bar 2 and F at beat 1.5
    // of bar 2; then D back in bar 1, stored out of order, which opens a bar line again.
    document.chords = {chord(0.0, 0), chord(2.0, 7), chord(4.0, 9, ChordQuality::minor), chord(5.5, 5), chord(1.0, 2)};
    ASSERT_EQ(run(session, "export.lead_sheet", out("lead.txt")),
              R"({"chords":5,"out":")" + path("lead.txt") + R"("})");
    // Bars and beats are printed from 1. F starts at beat 5.5: bar 2 begins at 4, leaving 1.5,
    // printed as @2.5. A chord on the downbeat gets no position. A new bar line opens when the bar
    // differs from that of the chord before, so D returns to bar 1.
    EXPECT_EQ(read_file(path("lead.txt")),
              "Zandrel - Vocrest lead sheet\n"
              "Key from bar 1: C Major\n"
              "Key from bar 2: A Dorian\n"
              "\n|   1 | C G@3.0 "
              "\n|   2 | Am F@2.5 "
              "\n|   1 | D@2.0 \n");

    // The chord names follow the chord track's display options.
    session.view.chord_less_thirds = true;
    document.keys.clear();
    // Beat -4 lies one whole 4/4 bar before bar 1, so the sheet numbers it bar 0.
    document.chords = {chord(-4.0, 0)};
    run(session, "export.lead_sheet", out("lead.txt"));
    EXPECT_EQ(read_file(path("lead.txt")), "Zandrel - Vocrest lead sheet\n\n|   0 | C5 \n");
}

TEST_F(TextExportTest, AnEmptyDocumentWritesTheBareFiles) {
    run(session, "export.lead_sheet", out("lead.txt"));
    EXPECT_EQ(read_file(path("lead.txt")), "Zandrel - Vocrest lead sheet\n\n");
    EXPECT_EQ(run(session, "export.curves", out("curves.json")),
              R"({"out":")" + path("curves.json") + R"(","sources":0})");
    // Nothing to list still gives a valid JSON array, not an empty file or an error.
    EXPECT_EQ(read_file(path("curves.json")), "[]");
    EXPECT_EQ(run(session, "export.notes", out("notes.json")), R"({"notes":0,"out":")" + path("notes.json") + R"("})");
    EXPECT_EQ(read_file(path("notes.json")), "[]");
}

TEST_F(TextExportTest, CurvesListSourcesWithAnAnalysis) {
    add_source(session, {});   // no analysis: left out
    add_source(session, {});
    auto analysis = std::make_shared<zandrel_vocrest_model::Analysis>();
    // JSON has no NaN, so the middle frame must come out as null and keep its place, or `hz` and
    // `times` would no longer line up.
    analysis->frames.f0_hz = {220.0f, std::numeric_limits<float>::quiet_NaN(), 440.5f};
    analysis->frames.hop = 240;
    analysis->frames.sample_rate = 48000;
    session.document.sources[1].analysis = analysis;
    ASSERT_EQ(run(session, "export.curves", out("curves.json")),
              R"({"out":")" + path("curves.json") + R"(","sources":1})");
    // Times are frame * hop / rate: 240 / 48000 = 0.005 seconds a frame. The source without an
    // analysis is absent, so the only entry is source 2.
    EXPECT_EQ(read_file(path("curves.json")),
              R"([{"hz":[220.0,null,440.5],"path":"take2.wav","source":2,"times":[0.0,0.005,0.01]}])");
}

TEST_F(TextExportTest, NotesListEverySoundingNoteInProjectSeconds) {
    Note plain = note(1, 0, 24000, 6950.0f);
    plain.edits.pitch_offset_cents = 25.0f;
    // Moves the start only: (48000 + 4800) / 48000 = 1.1 seconds, while the end stays at (48000 +
    // 24000) / 48000 = 1.5.
    plain.edits.time.start_delta = 4800;
    plain.analysed.sibilants = {{12000, 24000}};
    Note implausible = note(2, 24000, 48000, 6000.0f);
    implausible.analysed.plausibility = 0.0f;
    Note muted = note(3, 0, 100, 6000.0f);
    muted.edits.muted = true;
    Note potential = note(4, 0, 100, 6000.0f);
    potential.kind = NoteKind::potential;
    Note breath = note(5, 0, 100, 6000.0f);
    breath.kind = NoteKind::silent;
    Note activated = note(6, 48000, 72000, std::numeric_limits<float>::quiet_NaN());
    activated.kind = NoteKind::silent;
    activated.edits.assignment.activated = true;
    // The clip's origin at sample 48000 adds one second to each position in the output.
    add_source(session, {plain, implausible, muted, potential, breath, activated}, {}, 48000);
    // The three are the plain, the implausible and the activated note. The MIDI export leaves
    // implausible notes out; here they stay, marked as not pitched.
    ASSERT_EQ(run(session, "export.notes", out("notes.json")), R"({"notes":3,"out":")" + path("notes.json") + R"("})");
    const std::string written = read_file(path("notes.json"));
    EXPECT_EQ(written.back(), ']');
    EXPECT_NE(written.find("\n  {\n    \"end\": 1.5,"), std::string::npos) << written;   // two-space indent
    const auto notes = json(written);
    ASSERT_EQ(notes.size(), 3u);
    // The pitch is 6950 + 25 = 6975 cents, so `midi` is 69.75 and `name` the nearest key, 70. The
    // sibilant from sample 12000 to 24000 becomes 1.25 to 1.5 seconds.
    EXPECT_EQ(text(notes.at(0)),
              R"({"end":1.5,"id":1,"midi":69.75,"name":70,"offset":1.5,"onset":1.1,"pitched":true,)"
              R"("sibilants":[[1.25,1.5]],"source":1,"start":1.1})");
    EXPECT_EQ(text(notes.at(1)["pitched"]), "false");
    EXPECT_EQ(text(notes.at(2)["id"]), "6");
    // The activated note has NaN as its centre, which is written as null.
    EXPECT_EQ(text(notes.at(2)["midi"]), "null");
}

TEST_F(TextExportTest, AFailedWriteReportsTheSystemTextAndLeavesNoFile) {
    for (const char* command : {"export.lead_sheet", "export.curves", "export.notes"}) {
        SCOPED_TRACE(command);
        const std::string result = run(session, command, out("missing/x"));
        EXPECT_TRUE(result.starts_with("error: ")) << result;
        EXPECT_FALSE(result.starts_with("error: invalid arguments")) << result;
    }
    // The exports report the missing parent folder and do not create it.
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

}  // namespace
