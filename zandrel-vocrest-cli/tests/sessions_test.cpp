/*
 * Runs the command line through `invoke`, which takes the words of a run and gives back its
 * status, output and error text, and checks how a run gets its arguments, its settings and its
 * project. The failure tests mostly pin the exact error together with status 1 and an empty
 * output. Tests that need files work in a TempDir, so what lies on disk afterwards shows whether a
 * refusal came before anything was written. Where printed text can't show the state in question,
 * the session functions such as open_session and take_str are called directly.
 */
#include <gtest/gtest.h>

#include "cli_fixtures.h"
#include "zandrel_vocrest_testing/env_guard.h"
#include "zandrel_vocrest_cli/sessions.h"
#include "zandrel_vocrest_model/project_container.h"

namespace {

using namespace cli_fixtures;
using namespace zandrel_vocrest;
using zandrel_vocrest_testing::EnvGuard;

TEST(SessionsTest, ArgumentsComeFromArgsAndTheOtherOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"args object", {"--args", "{\"position\": 5}"}, "{\n  \"position\": 5\n}\n"},
        {"an option replaces the member", {"--args", "{\"position\": 5}", "--position", "7"}, "{\n  \"position\": 7\n}\n"},
        {"an array goes by position", {"--args", "[9]"}, "{\n  \"position\": 9\n}\n"},
        {"a string is read as json", {"--args", "\"{\\\"position\\\": 4}\""}, "{\n  \"position\": 4\n}\n"},
        {"json changes nothing", {"--json", "--position", "3"}, "{\n  \"position\": 3\n}\n"},
        {"save without a project saves nothing", {"--save", "--position", "1"}, "{\n  \"position\": 1\n}\n"},
    };
    // One command serves every row, so the printed position tells which source of arguments won:
    // with 5 in `--args` and 7 in `--position` the run prints 7. The two-space indent and the
    // closing newline are compared too.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"transport.locate"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Invocation run = invoke(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, row.out);
    }
}

// What the command would not read fails the run before a project is opened or created: an
// option its arguments have no member for, every option beside an array of arguments, a word
// after its name.
TEST(SessionsTest, OptionsAndWordsTheCommandDoesNotReadAreRefused) {
    TempDir dir;
    const std::string project = dir.file("p.zandrel-vocrest");
    // The rows also fix when a hint is given. `--ned` is close to `--end` and gets one,
    // `--position` beside an array gets none, and two unknown options are listed together without
    // hints.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"transport.set_cycle", "--start", "1", "--end", "9", "--ned", "5", "--project", project},
         "Error: transport.set_cycle: unknown option --ned, did you mean --end?\n"},
        {{"transport.locate", "--args", "[9]", "--position", "7", "--project", project},
         "Error: transport.locate: unknown option --position\n"},
        {{"transport.set_cycle", "more", "words", "--project", project},
         "Error: transport.set_cycle: unexpected words more, words\n"},
        {{"render", "--out", dir.file("r.wav"), "--formt", "16", "--sample-rte", "1", "--project", project},
         "Error: render: unknown options --formt, --sample-rte\n"},
        {{"export", "x", "--out", dir.file("r.wav"), "--project", project}, "Error: export: unexpected word x\n"},
        {{"render", "--outt", dir.file("r.wav"), "--project", project}, "Error: render: unknown option --outt, did you mean --out?\n"},
        // Text where a number goes names the option as typed, before the project is opened.
        {{"note.set_pitch", "--offset-cents", "nan", "--project", project},
         "Error: note.set_pitch: --offset-cents takes a number, not \"nan\"\n"},
        {{"note.set_pitch", "--semitones", "two", "--project", project},
         "Error: note.set_pitch: --semitones takes a number, not \"two\"\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.err);
        const Invocation run = invoke(row.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.err);
        // Each row names the project, and the render and export rows name r.wav as well, so both
        // paths staying empty shows that the refusal came before any work on disk.
        EXPECT_FALSE(fs::exists(project));
        EXPECT_FALSE(fs::exists(dir.file("r.wav")));
    }
    // Members the arguments have are taken, `--json` and `--save` included.
    EXPECT_EQ(invoke({"transport.locate", "--position", "2", "--json", "--save"}).status, 0);
}

// A `--project` that names nothing is a typo, not a new project, for every command but those
// that start one: edits, reads, renders and exports fail and create nothing. A render or an
// export needs a project.
TEST(SessionsTest, CommandsOnAMissingProjectFailAndCreateNothing) {
    TempDir dir;
    const std::string project = dir.file("typo.zandrel-vocrest");
    // The element type is spelled out because a list of plain braced lists gives the loop no type
    // to deduce.
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"render", "--project", project, "--out", dir.file("r.wav")},
             std::vector<std::string>{"export", "--project", project, "--out", dir.file("r.wav")},
             std::vector<std::string>{"export.notes", "--project", project, "--out", dir.file("n.json")},
             std::vector<std::string>{"apply", "level", "--project", project, "--out", dir.file("r.wav")},
             std::vector<std::string>{"macro.correct_pitch", "--project", project},
             std::vector<std::string>{"edit.read_notes", "--project", project},
             std::vector<std::string>{"track.list", "--project", project},
             std::vector<std::string>{"track.new", "--project", project, "--save"},
         }) {
        SCOPED_TRACE(args.front());
        const Invocation run = invoke(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Error: " + project + ": no such project\n");
        // An empty directory says more than a missing project file: no output file was started
        // either, and the `--save` of track.new did not bring the project into being.
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    // The short word `export` is reported under the full command name export.audio, while the
    // other two appear as typed. The expected text is built to match.
    for (const char* action : {"render", "export", "export.midi"}) {
        SCOPED_TRACE(action);
        const Invocation run = invoke({action, "--out", dir.file("r.wav")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("Error: ") + (std::string(action) == "export" ? "export.audio" : action) +
                               ": --project is required\n");
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    // A save starts a project there.
    EXPECT_EQ(invoke({"file.save", "--project", project}).status, 0);
    // This is the path that was refused to the commands above, so it is the command, not the path,
    // that decides whether a project may be started.
    EXPECT_TRUE(fs::is_regular_file(project));
}

// Two things are wrong in this run, the arguments and a settings path that does not exist. The
// error about `--args` shows that arguments are parsed before settings files are read. Columns
// count from 1: in `{oops` the brace is column 1 and the letter that should have opened a quoted
// key is column 2.
TEST(SessionsTest, ArgsThatAreNoJsonFailBeforeAnySessionIsMade) {
    const Invocation run = invoke({"transport.locate", "--args", "{oops", "--settings", "/nonexistent/s.json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: --args is not JSON\n\nCaused by:\n    key must be a string at line 1 column 2\n");
}

TEST(SessionsTest, FailingCommandsPrintNothing) {
    // Both values are good numbers, so reading the options succeeds and the failure comes from the
    // command's own check that 10 to 5 is no range. The output has to stay empty for such late
    // failures too.
    const Invocation run = invoke({"transport.set_cycle", "--start", "10", "--end", "5"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: invalid arguments: cycle end must be after its start\n");
}

// The command's name is checked before the project is opened (opening may take long).
TEST(SessionsTest, AnUnknownCommandIsReportedBeforeTheProjectOpens) {
    TempDir dir;
    // The file exists but can't be opened as a project, so opening it would give an error naming
    // its path. The unknown command must win over that error, and the last check proves that the
    // same file does fail once the command is a known one.
    const std::string project = dir.write("p.zandrel-vocrest", "not a project");
    const Invocation run = invoke({"nosuch.command", "--project", project});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: unknown command nosuch.command\n");
    EXPECT_NE(invoke({"transport.locate", "--project", project}).err.find(project + ": "), std::string::npos);
}

TEST(SessionsTest, SettingsFilesAreLayeredInOrderAndFailuresNameTheFile) {
    TempDir dir;
    // Both files set the same member to different values, so the number in the diff tells which
    // layer ended on top. With both named by option, the value of the later file, 0.75, must show.
    const std::string first = dir.write("a.json", R"({"render": {"gain": {"pause_seconds": 0.5}}})");
    const std::string second = dir.write("b.json", R"({"render": {"gain": {"pause_seconds": 0.75}}})");
    const std::string list = dir.write("list.json", "[1]");
    const std::string refused = dir.write("refused.json", R"({"render": {"gain": {"pause_seconds": "long"}}})");
    {
        const Invocation run = invoke({"settings.diff", "--settings", first, "--settings", second});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("0.75"), std::string::npos) << run.out;
    }
    {
        // Here the variable names the 0.5 file and the option the 0.75 file, and only 0.5 may
        // appear, so a file from the environment goes over those from options. The two searches
        // can't be confused, as "0.75" does not contain "0.5". The guard lives only in this block,
        // because the rows below expect errors about the files they name themselves.
        EnvGuard env("ZANDREL_VOCREST_SETTINGS", first);
        const Invocation run = invoke({"settings.diff", "--settings", second});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("0.5"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("0.75"), std::string::npos) << run.out;
    }
    // The first row puts a good file before the bad one, so the error has to name the file at
    // fault and not just the first of the list.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"not an object", {"--settings", first, "--settings", list},
         "Error: invalid arguments: settings file " + list + ": the file must hold a JSON object\n"},
        {"missing", {"--settings", dir.file("missing.json")},
         "Error: settings file " + dir.file("missing.json") + ": No such file or directory\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"transport.locate"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Invocation run = invoke(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.err);
    }
    // A layer the session refuses: the path, then the session's own text.
    const std::string unknown = dir.write("unknown.json", R"({"render": {"bogus": 1}})");
    // Both files hold a JSON object and so pass the checks above. One gives a known member a value
    // of the wrong type, the other has a member that does not exist, and both are refused only
    // when the settings are applied.
    for (const std::string& path : {refused, unknown}) {
        const Invocation run = invoke({"transport.locate", "--settings", path});
        EXPECT_EQ(run.status, 1);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix and leaves the rest of the session's wording open.
        EXPECT_EQ(run.err.rfind("Error: " + path + ": invalid arguments: settings: ", 0), 0u) << run.err;
    }
    EXPECT_NE(invoke({"transport.locate", "--settings", unknown}).err.find(": unknown field `bogus`"), std::string::npos);
}

TEST(SessionsTest, BeatsAreDetectedInImportOnlyForExactlyOne) {
    struct Case {
        const char* name;
        // Unset is a case of its own, so it is kept apart from any text the variable could hold.
        std::optional<std::string> value;
        bool deferred;
    } cases[] = {
        {"unset", std::nullopt, true}, {"one", "1", false},     {"true", "true", true},
        {"zero", "0", true},           {"one space", "1 ", true}, {"not utf-8", "\xff", true},
    };
    // The sessions below are made without a command line that would choose settings files. The
    // call takes no session, so the list it sets is shared, and emptying it keeps layers chosen by
    // an earlier test out of this one.
    set_settings_files({});
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EnvGuard env("ZANDREL_VOCREST_BEATS_IN_IMPORT", row.value);
        auto session = new_session();
        ASSERT_TRUE(session);
        // The flag is the reverse of the variable: the exact text `1` gives false, and near misses
        // such as `true` or `1` with a trailing space leave the beats deferred. Bytes that are not
        // UTF-8 count as one more value that is not `1`; they must not make the session fail.
        EXPECT_EQ(session->defer_beats_on_import, row.deferred);
        EXPECT_EQ(session->document.sample_rate, 48000u);
    }
}

TEST(SessionsTest, TakeStrAndPrint) {
    // `--b` is followed by another option instead of a value, so it stands for true. Values that
    // read as JSON are written anew when taken as text, which is why `[1, 2]` comes back as
    // `[1,2]`, while `text` is no JSON and comes back as it was.
    Opts opts = parse_args(std::vector<std::string>{"--a", "text", "--b", "--c", "2.5", "--d", "null", "--e", "[1, 2]"});
    EXPECT_EQ(take_str(opts, "a"), "text");
    EXPECT_EQ(take_str(opts, "b"), "true");
    EXPECT_EQ(take_str(opts, "c"), "2.5");
    EXPECT_EQ(take_str(opts, "d"), "null");
    EXPECT_EQ(take_str(opts, "e"), "[1,2]");
    // Taking an option removes it, so a second take of the same name finds nothing. After one take
    // of each of the five names the list is empty, which means that whatever remains in it is what
    // nobody has read.
    EXPECT_EQ(take_str(opts, "a"), std::nullopt);
    EXPECT_TRUE(opts.options.empty());

    std::ostringstream out, err;
    // Empty values stay on one line, with no break between the brackets, and each print ends its
    // own line.
    print({out, err}, Value::object());
    print({out, err}, Value::array());
    EXPECT_EQ(out.str(), "{}\n[]\n");
}

// Opening, changing and saving project files.
TEST(SessionsTest, UndoableCommandsSaveTheProjectOthersOnlyWhenAsked) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("file.open", "file.save");
    TempDir dir;
    const std::string project = dir.file("take.zandrel-vocrest");

    // Nothing there: a save starts the project.
    Invocation run = invoke({"file.save", "--project", project});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(project));
    // There is no `--save` here. The command is undoable and saves by itself, and the next run,
    // which passes no locators, depends on that to print the 900.
    run = invoke({"transport.set_cycle", "--project", project, "--start", "100", "--end", "900"});
    ASSERT_EQ(run.status, 0) << run.err;

    // The project is opened: the locators come back from the file.
    run = invoke({"transport.set_cycle", "--project", project});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("900"), std::string::npos) << run.out;

    // Not undoable: the file stays as it was unless a save is asked for (false asks too).
    const auto written = fs::last_write_time(project);
    // Two writes in quick succession can carry the same time on a coarse file clock. Moving the
    // file back an hour makes a later write show up clearly.
    fs::last_write_time(project, written - std::chrono::hours(1));
    // The time is read back instead of computed, since a file system may round what it stores and
    // the equality check below needs the stored value.
    const auto before = fs::last_write_time(project);
    run = invoke({"transport.locate", "--project", project, "--position", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::last_write_time(project), before);
    run = invoke({"transport.locate", "--project", project, "--position", "5", "--save", "false"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(fs::last_write_time(project), before);
}

// `file.new --project P --save` writes the new project where the user named it, and never over a
// file that is already there.
TEST(SessionsTest, ANewProjectIsWrittenWhereItIsNamed) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("file.new", "file.save");
    TempDir dir;
    const std::string project = dir.file("new.zandrel-vocrest");
    Invocation run = invoke({"file.new", "--project", project, "--save"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::is_regular_file(project));
    // Opening the file with another command shows that it holds a project that can be read, not
    // merely that some file was created.
    EXPECT_EQ(invoke({"transport.locate", "--project", project, "--position", "1"}).status, 0);

    // The refused run must leave the project as it was, so the whole content is compared and not
    // just the presence of a file.
    const std::string kept = read(project);
    run = invoke({"file.new", "--project", project, "--save"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: " + project +
                           ": something is already there; file.new writes a new project only where there is none\n");
    EXPECT_EQ(read(project), kept);
    // Without --save nothing is written.
    const std::string other = dir.file("other.zandrel-vocrest");
    // The run succeeds although the path names nothing, unlike the edits and reads on a missing
    // project, which fail.
    EXPECT_EQ(invoke({"file.new", "--project", other}).status, 0);
    EXPECT_FALSE(fs::exists(other));
}

// A run that only renders opens the project keeping of each analysis the pitch and level a
// render reads; every other run, and a render that saves, keeps all of it.
TEST(SessionsTest, ARunThatOnlyRendersKeepsThePitchAndLevelOfEachAnalysis) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("file.open");
    struct Case { const char* name; bool saves; bool only; };
    // Whatever is dropped at opening would be missing from a file saved afterwards, so the same
    // render answers true without a save and false with one. export.midi and edit.read_analysis
    // need the whole analysis even when nothing is saved.
    const Case cases[] = {{"render", false, true},       {"export.audio", false, true}, {"render", true, false},
                          {"export.audio", true, false}, {"export.midi", false, false}, {"edit.read_analysis", false, false}};
    for (const auto& row : cases) EXPECT_EQ(only_renders(row.name, row.saves), row.only) << row.name << ' ' << row.saves;

    TempDir dir;
    const std::string project = dir.file("take.zandrel-vocrest");
    zandrel_vocrest_model::Document document = zandrel_vocrest_model::Document::make(48000);
    zandrel_vocrest_model::Source source;
    source.id = 1;
    source.name = "take";
    source.sample_rate = 48000;
    source.channels = 1;
    source.length = 48000;
    zandrel_vocrest_model::Analysis analysis;
    // Each list holds one value per frame, so all of them must have the same length, here two.
    analysis.frames.f0_hz = {220.0f, 221.0f};
    analysis.frames.confidence = {0.9f, 0.8f};
    analysis.frames.rms = {0.5f, 0.25f};
    analysis.frames.flatness = {0.1f, 0.2f};
    analysis.frames.high_band_share = {0.0f, 0.0f};
    analysis.frames.flux = {0.0f, 1.0f};
    analysis.frames.hop = 240;
    analysis.frames.sample_rate = 48000;
    // The local is handed over with std::move and must not be read after this line.
    source.analysis = zandrel_vocrest_model::share(std::move(analysis));
    document.sources = {source};
    // This is one past the only id in use, so a source added later would not be given id 1 again.
    document.next_source_id = 2;
    ASSERT_TRUE(zandrel_vocrest_model::save_project_file(document, project));
    // The same file is opened both ways, so any difference between the two sessions comes from the
    // last argument alone.
    for (const bool only : {true, false}) {
        SCOPED_TRACE(only);
        auto session = open_session(project, ProjectUse::existing, nullptr, only);
        ASSERT_TRUE(session) << session.error().message;
        const auto& frames = session->document.sources.at(0).analysis->frames;
        // Exact comparison of floats holds here because 220, 221, 0.5 and 0.25 can all be stored
        // in a float without rounding.
        EXPECT_EQ(frames.f0_hz, (std::vector<float>{220.0f, 221.0f}));
        EXPECT_EQ(frames.rms, (std::vector<float>{0.5f, 0.25f}));
        // A dropped list is empty, not filled with zeros. In a session opened only to render, the
        // lists of one analysis therefore differ in length, 2 for the pitch and 0 for the
        // confidence, and code must not index one by the size of another.
        EXPECT_EQ(frames.confidence.size(), only ? 0u : 2u);
        EXPECT_EQ(frames.flux.size(), only ? 0u : 2u);
    }
}

TEST(SessionsTest, AProjectThatCannotBeOpenedFailsTheCommand) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("file.open");
    TempDir dir;
    const std::string project = dir.write("broken.zandrel-vocrest", "not a project");
    const Invocation run = invoke({"transport.locate", "--project", project});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The content is checked after the failure because a run that could not read a file must not
    // replace it with a project of its own.
    EXPECT_EQ(read(project), "not a project");
}

}  // namespace
