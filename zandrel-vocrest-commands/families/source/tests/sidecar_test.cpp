/*
 * Saves a source's notes and analysis to a sidecar file, loads them back and removes the file,
 * with the commands run by name as a user would run them. The tests import a synthesized take into
 * a fresh folder, save it, change the session or the files on disk, then load and compare the
 * document. A successful command answers with an object and a refused one with a string starting
 * "error: ", which is how the checks tell them apart. The sidecar's default path is built from the
 * member that holds the audio path, so that member must be set before a test uses it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "source_fixtures.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_model/sidecar.h"

namespace {

using namespace source_fixtures;

// Adds an imported take to the temporary folder of the base class, which is deleted with its
// sidecars after each test.
class SidecarTest : public AudioFolder {
protected:
    // A session with the sung take imported and detected.
    Session imported(const std::string& name = "take.wav") {
        Session session = Session::make(48000);
        audio = sung_wav(name, 48000);
        // EXPECT rather than ASSERT, because a fatal gtest check returns void and cannot stand in
        // a function that returns a Session.
        EXPECT_TRUE(run(session, "source.import", Value::object({{"path", audio}})).is_object());
        return session;
    }
    // Path of the take last written through imported() or by the test itself; empty until then.
    // The default sidecar path is this plus ".zandrel-vocrest-analysis".
    std::string audio;
};

TEST_F(SidecarTest, SavedSidecarLoadsBackWithFreshNoteIds) {
    Session session = imported();
    // A copy, not a reference: the load replaces the notes in the document, and a reference would
    // then compare them with themselves.
    const auto saved_source = session.document.sources[0];
    const std::string beside = audio + ".zandrel-vocrest-analysis";
    EXPECT_EQ(text(run(session, "source.save_assignment")), text(Value::object({{"path", beside}})));
    ASSERT_TRUE(std::filesystem::exists(beside));
    // Saving writes a file but adds no undo step, so the import is still the only one.
    EXPECT_TRUE(session.undo_names() == std::vector<std::string>{"source.import"});

    // Read before the load, which moves the counter. With a counter of 7 and three notes, the
    // loaded notes get 7, 8 and 9 and the counter ends at 10.
    const std::uint64_t next = session.document.next_note_id;
    const std::size_t count = saved_source.notes.size();
    const Value loaded = run(session, "source.load_assignment", "{}");
    EXPECT_EQ(text(loaded), R"({"notes":)" + std::to_string(count) + R"(,"source":1})");

    // Notes come back as saved, but numbered afresh from the document's counter: an id never
    // repeats one that the document has handed out before.
    const auto& source = session.document.sources[0];
    // Fatal, since the loop below indexes both lists up to count.
    ASSERT_EQ(source.notes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(source.notes[i].id, next + i);
        EXPECT_EQ(source.notes[i].span, saved_source.notes[i].span);
        EXPECT_EQ(source.notes[i].analysed.centre_cents, saved_source.notes[i].analysed.centre_cents);
    }
    EXPECT_EQ(session.document.next_note_id, next + count);
    EXPECT_EQ(source.algorithm, saved_source.algorithm);
    ASSERT_TRUE(source.analysis);
    EXPECT_EQ(source.analysis->settings_hash, saved_source.analysis->settings_hash);
    EXPECT_EQ(source.analysis->events, saved_source.analysis->events);

    // The load is a single undo step: one undo brings back the former notes.
    ASSERT_TRUE(run(session, "edit.undo").is_object());
    EXPECT_EQ(session.document.sources[0].notes, saved_source.notes);
}

TEST_F(SidecarTest, ADifferentSettingsStampDetectsAgain) {
    Session session = imported();
    ASSERT_TRUE(run(session, "source.save_assignment").is_object());
    // Changed between save and load, so the stamp in the sidecar no longer matches the one the
    // session's settings give.
    ASSERT_TRUE(run(session, "settings.set", R"({"path": "detect.rhythm.min_llr", "value": 0.5})").is_object());
    const Value result = run(session, "source.load_assignment");
    EXPECT_EQ(result["detected_again"], Value("the sidecar's analysis was made with other detection settings"));
    EXPECT_EQ(result["automatic"], Value(true));
    // The new analysis carries the stamp of the current settings, not the one that was saved.
    EXPECT_EQ(session.document.sources[0].analysis->settings_hash, *cmd_source::analysis_stamp(session));
}

// The same sidecar with a version 1 analysis is loaded under both rule sets. Under 6 it is taken
// as it is and stays at version 1; under 7 the load detects again, says why, and leaves a version
// 2 analysis.
TEST_F(SidecarTest, TheStampDecidesOnlyFromRulesSevenOn) {
    for (std::uint32_t rules : {6u, 7u}) {
        SCOPED_TRACE(rules);
        Session session = imported();
        // Set before the save, so that the old version number goes into the file.
        session.document.sources[0].analysis_mut().version = 1;
        ASSERT_TRUE(run(session, "source.save_assignment").is_object());
        // Set after the save, so that only the load runs under the rule set being tried.
        session.document.rules = rules;
        const Value result = run(session, "source.load_assignment");
        if (rules < 7) {
            EXPECT_FALSE(result.contains("detected_again")) << text(result);
            EXPECT_EQ(session.document.sources[0].analysis->version, 1u);
        } else {
            EXPECT_EQ(result["detected_again"],
                      Value("the sidecar holds a version 1 analysis, made with the settings of rule set 6"));
            EXPECT_EQ(session.document.sources[0].analysis->version, 2u);
        }
    }
}

TEST_F(SidecarTest, ASidecarWithoutAnalysisLoadsItsNotesOnly) {
    Session session = Session::make(48000);
    audio = sung_wav("take.wav", 48000);
    // Importing without detection leaves the source with no analysis, so the sidecar has only the
    // note added below to carry.
    ASSERT_TRUE(run(session, "source.import", Value::object({{"path", audio}, {"no_detect", true}})).is_object());
    zandrel_vocrest_model::Note note;
    note.id = 5;
    session.document.sources[0].notes.push_back(note);
    const std::string elsewhere = (folder / "kept.sidecar").string();
    EXPECT_EQ(run(session, "source.save_assignment", Value::object({{"path", elsewhere}}))["path"], Value(elsewhere));
    // The second save finds the file already there and must still succeed with the same answer.
    EXPECT_EQ(run(session, "source.save_assignment", Value::object({{"path", elsewhere}}))["path"], Value(elsewhere));
    // Put below the saved id of 5 to show that the load numbers from the counter and not from the
    // file: the note becomes 3 and the counter 4.
    session.document.next_note_id = 3;
    EXPECT_EQ(text(run(session, "source.load_assignment", Value::object({{"path", elsewhere}}))),
              R"({"notes":1,"source":1})");
    EXPECT_FALSE(session.document.sources[0].analysis);
    EXPECT_EQ(session.document.sources[0].notes[0].id, 3u);
    EXPECT_EQ(session.document.next_note_id, 4u);
}

TEST_F(SidecarTest, RefusalsLeaveTheDocumentUnchanged) {
    Session session = imported("one.wav");
    const std::string first_audio = audio;
    // The other sample rate makes this audio differ from the first take, though both sing the same
    // notes.
    const std::string second_audio = sung_wav("two.wav", 32000);
    ASSERT_TRUE(run(session, "source.import", Value::object({{"path", second_audio}, {"no_detect", true}})).is_object());
    ASSERT_TRUE(run(session, "source.save_assignment").is_object());
    // Puts the first take's sidecar where the load looks for the second's, so the file is found
    // and readable but its audio hash does not match.
    std::filesystem::copy_file(first_audio + ".zandrel-vocrest-analysis", second_audio + ".zandrel-vocrest-analysis");
    std::filesystem::path garbage = folder / "garbage.sidecar";
    std::ofstream(garbage) << "not a zip archive";
    const std::filesystem::path empty_file = folder / "empty.sidecar";
    // Braces matter: with parentheses this line would declare a variable called empty_file instead
    // of creating a file of zero length.
    std::ofstream{empty_file};

    struct Case {
        const char* name;
        Value args;
        std::string error_start;
    } cases[] = {
        {"sidecar of other audio", Value::object({{"source", 2}}),
         "error: the sidecar belongs to different audio (hash mismatch)"},
        {"unknown source", Value::object({{"source", 9}}), "error: invalid arguments: no source"},
        {"missing file", Value::object({{"path", (folder / "none").string()}}),
         "error: " + (folder / "none").string() + ": No such file or directory"},
        {"not a sidecar", Value::object({{"path", garbage.string()}}),
         "error: " + garbage.string() + ": not an analysis sidecar: zip: "},
        {"an empty file", Value::object({{"path", empty_file.string()}}),
         "error: " + empty_file.string() + ": empty file, not an analysis sidecar"},
    };
    // One copy serves all the rows, since no refused load may change the document.
    const auto before = session.document;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Value result = run(session, "source.load_assignment", row.args);
        ASSERT_TRUE(result.is_string()) << text(result);
        // Only the start is compared, as some messages go on with more detail. A result shorter
        // than the expected start simply fails the comparison, because substr clamps the length.
        EXPECT_EQ(result.as_string().substr(0, row.error_start.size()), row.error_start);
        EXPECT_EQ(session.document, before);
    }
    EXPECT_EQ(text(run(session, "source.save_assignment", R"({"source": 9})")), R"("error: invalid arguments: no source")");
    Session empty = Session::make(48000);
    // With no source in the document, all three commands give the same error, even though a path
    // is passed.
    for (const char* command : {"source.save_assignment", "source.load_assignment", "source.remove_assignment"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(text(run(empty, command, R"({"path": "x"})")), R"("error: no source in the document")");
    }
}

TEST_F(SidecarTest, RemovingDeletesTheSidecarBesideTheAudioOnly) {
    Session session = imported();
    const std::string beside = audio + ".zandrel-vocrest-analysis";
    ASSERT_TRUE(run(session, "source.save_assignment").is_object());
    const std::string other = (folder / "other.sidecar").string();
    ASSERT_TRUE(run(session, "source.save_assignment", Value::object({{"path", other}})).is_object());
    // The path argument has no effect here: the file beside the audio is deleted and reported, and
    // the one named in the call stays.
    const Value removed = run(session, "source.remove_assignment", Value::object({{"path", other}}));
    EXPECT_EQ(text(removed), text(Value::object({{"removed", beside}})));
    EXPECT_FALSE(std::filesystem::exists(beside));
    EXPECT_TRUE(std::filesystem::exists(other));
    // Removing again, with the file already gone, gives the same answer and no error.
    EXPECT_EQ(text(run(session, "source.remove_assignment")), text(removed));
    EXPECT_EQ(session.undo_names(), std::vector<std::string>{"source.import"});
}

}  // namespace
