// Where exports may write: never over the files the project is made of, and only under a name
// that says what the file holds.
#include <gtest/gtest.h>

#include "export_fixture.h"

namespace {

using namespace export_fixture;
namespace fs = std::filesystem;

// A project in the scratch folder whose one source is stored as "audio/take.wav" beside it,
// with the source's sidecar there too.
class OutputPathsTest : public ExportTest {
protected:
    OutputPathsTest() {
        add_source(session, {note(1, 0, 2400, 6900.0f)}, ramp_audio(1, 4800));
        session.document.sources[0].path = "audio/take.wav";
        fs::create_directories(folder / "audio");
        std::ofstream(folder / "audio" / "take.wav") << "the recording";
        std::ofstream(folder / "audio" / "take.wav.zandrel-vocrest-analysis") << "its analysis";
        std::ofstream(folder / "p.zandrel-vocrest") << "the project";
        session.project_path = path("p.zandrel-vocrest");
        fs::create_hard_link(folder / "audio" / "take.wav", folder / "linked.wav");
        fs::create_symlink(folder / "p.zandrel-vocrest", folder / "p.link");
        fs::create_hard_link(folder / "p.zandrel-vocrest", folder / "project");
        fs::create_hard_link(folder / "audio" / "take.wav.zandrel-vocrest-analysis", folder / "analysis");
    }
};

TEST_F(OutputPathsTest, NoExportWritesOverTheProjectsOwnFiles) {
    struct Case {
        const char* command;
        const char* out;
        const char* refusal;
    } cases[] = {
        {"render", "audio/take.wav", "is the source recording of the project"},
        {"render", "linked.wav", "is the source recording of the project"},   // the same file by another name
        {"export.audio", "audio/../audio/take.wav", "is the source recording of the project"},
        {"render", "analysis", "is the analysis sidecar of the project's source audio/take.wav"},
        {"export.notes", "project", "is the project file"},
        {"export.midi", "p.link", "is the project file"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.command) + " " + row.out);
        const std::string result = run(session, row.command, out(row.out));
        EXPECT_EQ(result, "error: " + path(row.out) + ": " + row.refusal + "; write elsewhere");
    }
    EXPECT_EQ(read_file(folder / "audio" / "take.wav"), "the recording");
    EXPECT_EQ(read_file(folder / "audio" / "take.wav.zandrel-vocrest-analysis"), "its analysis");
    EXPECT_EQ(read_file(folder / "p.zandrel-vocrest"), "the project");
    // The recording is not refused as a name elsewhere: a render beside it is written.
    EXPECT_TRUE(json(run(session, "render", out("take.wav"))).is_object());
}

TEST_F(OutputPathsTest, AnExtensionThatNamesAnotherFormatIsRefused) {
    struct Case {
        const char* command;
        const char* out;
        const char* refusal;   // empty: written
    } cases[] = {
        {"export.midi", "m.wav", "cannot write MIDI as .wav, an audio extension; MIDI is written as .mid or .midi"},
        {"export.notes", "n.mid", "cannot write JSON as .mid, a MIDI extension; JSON is written as .json"},
        {"export.tempo_map", "x.tempo.json", "cannot write MIDI as .json, a JSON extension; MIDI is written as .mid or .midi"},
        {"export.curves", "c.MP3", "cannot write JSON as .MP3, an audio extension; JSON is written as .json"},
        {"export.lead_sheet", "l.zandrel-vocrest",
         "cannot write text as .zandrel-vocrest, the project extension; text is written as .txt"},
        {"export.midi", "m.MID", ""},
        {"export.tempo_map", "t.midi", ""},
        {"export.notes", "n.json", ""},
        {"export.lead_sheet", "l.chords", ""},   // an extension that names nothing known
        {"export.curves", "curves", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.command) + " " + row.out);
        const std::string result = run(session, row.command, out(row.out));
        if (*row.refusal != '\0') {
            EXPECT_EQ(result, "error: invalid arguments: " + std::string(row.refusal));
            EXPECT_FALSE(fs::exists(path(row.out)));
        } else {
            EXPECT_TRUE(json(result).is_object()) << result;
            EXPECT_TRUE(fs::is_regular_file(path(row.out)));
        }
    }
}

// A file where the source is looked for that holds another recording is named as such, with
// the folders searched.
TEST_F(OutputPathsTest, AnotherRecordingWhereTheSourceShouldBeIsReportedAsDiffering) {
    session.audio.clear();
    const std::string here = fs::current_path().string();
    EXPECT_EQ(run(session, "render", out("r.wav")),
              "error: source audio missing: " + path("audio/take.wav") +
                  " differs from the recording the project was made from (searched " + path("audio") + ", " +
                  here + "/audio, " + folder.string() + ")");
    fs::remove(folder / "audio" / "take.wav");
    fs::remove(folder / "linked.wav");
    EXPECT_EQ(run(session, "render", out("r.wav")),
              "error: source audio missing: audio/take.wav not found (searched " + path("audio") + ", " + here +
                  "/audio, " + folder.string() + ")");
    EXPECT_FALSE(fs::exists(path("r.wav")));
}

}  // namespace
