// Where exports may write: never over the files the project is made of, and only under a name
// that says what the file holds.
#include <gtest/gtest.h>

#include "export_fixture.h"
#include "zandrel_vocrest_model/sha256.h"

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
        const char* member = "out";
    } cases[] = {
        {"export.midi", "m.wav", "cannot write MIDI as .wav, an audio extension; MIDI is written as .mid or .midi"},
        {"export.notes", "n.mid", "cannot write JSON as .mid, a MIDI extension; JSON is written as .json"},
        {"export.tempo_map", "x.tempo.json", "cannot write MIDI as .json, a JSON extension; MIDI is written as .mid or .midi"},
        {"export.curves", "c.MP3", "cannot write JSON as .MP3, an audio extension; JSON is written as .json"},
        {"export.lead_sheet", "l.zandrel-vocrest",
         "cannot write text as .zandrel-vocrest, the project extension; text is written as .txt"},
        {"export.midi", "m.scl", "cannot write MIDI as .scl, the Scala scale extension; MIDI is written as .mid or .midi"},
        {"export.lead_sheet", "l.kbm",
         "cannot write text as .kbm, the Scala keyboard mapping extension; text is written as .txt"},
        {"render", "r.mts",
         "cannot write audio as .mts, the scale file extension; audio is written as .wav, .aif, .aiff or .aifc"},
        {"export.midi", "m.MID", ""},
        {"export.tempo_map", "t.midi", ""},
        {"export.notes", "n.json", ""},
        {"export.lead_sheet", "l.chords", ""},   // an extension that names nothing known
        {"export.curves", "curves", ""},
        // The other writers of the program's files, by the member that names the file.
        {"scale.save_scl", "s.wav", "cannot write a Scala scale as .wav, an audio extension; a Scala scale is written as .scl",
         "path"},
        {"scale.save_kbm", "k.scl",
         "cannot write a Scala keyboard mapping as .scl, the Scala scale extension; a Scala keyboard mapping is written "
         "as .kbm", "path"},
        {"scale.save_file", "f.mid", "cannot write a scale file as .mid, a MIDI extension; a scale file is written as .mts",
         "path"},
        {"source.save_assignment", "a.kbm",
         "cannot write an analysis sidecar as .kbm, the Scala keyboard mapping extension; an analysis sidecar is written "
         "as .zandrel-vocrest-analysis", "path"},
        {"scale.save_scl", "s.scl", "", "path"},
        {"scale.save_kbm", "k.KBM", "", "path"},
        {"scale.save_file", "f.mts", "", "path"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.command) + " " + row.out);
        const std::string result =
            run(session, row.command, zandrel_vocrest_json::Value::object({{row.member, path(row.out)}}));
        if (*row.refusal != '\0') {
            EXPECT_EQ(result, "error: invalid arguments: " + std::string(row.refusal));
            EXPECT_FALSE(fs::exists(path(row.out)));
        } else {
            EXPECT_TRUE(json(result).is_object()) << result;
            EXPECT_TRUE(fs::is_regular_file(path(row.out)));
        }
    }
}

// A source stored in a folder of its own ("takes/take.wav"): the places it is looked for besides
// (the project's audio folder, beside the project) are refused only when they hold its content;
// the stored path always is. Files of its name that hold another recording are written over.
TEST_F(OutputPathsTest, OnlyTheStoredPathOrAFileHoldingTheSourceIsRefused) {
    fs::create_directories(folder / "takes");
    std::ofstream(folder / "takes" / "take.wav") << "the recording";
    auto& source = session.document.sources[0];
    source.path = "takes/take.wav";
    source.sha256 = *zandrel_vocrest_model::file_sha256(folder / "takes" / "take.wav");
    struct Case {
        const char* out;
        const char* content;
        bool refused;
    } cases[] = {
        {"takes/take.wav", "the recording", true},
        {"takes/take.wav", "another recording", true},   // the stored path, whatever it holds
        {"audio/take.wav", "the recording", true},
        {"audio/take.wav", "another recording", false},
        {"take.wav", "the recording", true},
        {"take.wav", "another recording", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.out) + " holding " + row.content);
        fs::remove(folder / "linked.wav");
        std::ofstream(folder / row.out, std::ios::trunc) << row.content;
        const std::string result = run(session, "render", out(row.out));
        if (row.refused) {
            EXPECT_EQ(result, "error: " + path(row.out) + ": is the source recording of the project; write elsewhere");
            EXPECT_EQ(read_file(folder / row.out), row.content);
        } else {
            EXPECT_EQ(result.substr(0, 1), "{") << result;
            EXPECT_EQ(read_file(folder / row.out).substr(0, 4), "RIFF");
        }
        std::ofstream(folder / "takes" / "take.wav", std::ios::trunc) << "the recording";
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
