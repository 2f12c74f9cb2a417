// The built `zandrel-vocrest` program: its two streams, exit codes, and the workflows end to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_fixtures.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_testing/example_take.h"
#include "zandrel_vocrest_testing/pipe_reader.h"

namespace {

using namespace cli_fixtures;
namespace json = zandrel_vocrest_json;

// This text comes from the code linked into the test, while what it is compared with is printed by
// the program running as a child process.
const std::string usage(zandrel_vocrest::usage_text());

// Both streams are compared in full in each row, so a line sent to the wrong one shows up as two
// failures.
TEST(ProgramTest, ResultsOnStandardOutputEverythingElseOnStandardError) {
    // The status is part of the row because successes and failures are mixed here. In the last row
    // the text `[1,` ends after three characters, which is why the JSON error names column 3.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"version", {"--version"}, 0, "zandrel-vocrest 0.6.3 (2026-12-11)\n", ""},
        {"usage", {}, 1, "", usage + "Error: no action given\n"},
        {"an unknown word", {"frob"}, 1, "", usage + "Error: unknown command frob\n"},
        {"a command", {"transport.locate", "--position", "3"}, 0, "{\n  \"position\": 3\n}\n", ""},
        {"a failing command", {"edit.undo"}, 1, "", "Error: nothing to undo\n"},
        {"an error with a cause", {"transport.locate", "--args", "[1,"}, 1, "",
         "Error: --args is not JSON\n\nCaused by:\n    EOF while parsing a value at line 1 column 3\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto run = program(row.args);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
    }
    const auto listed = program({"commands"});
    EXPECT_EQ(listed.status, 0);
    // The separate process must list exactly what `invoke` gives, which ties the built program to
    // the results that the tests using `invoke` check.
    EXPECT_EQ(listed.out, invoke({"commands"}).out);
}

TEST(ProgramTest, ManyProcessesAtOnceOnTheirOwnProjects) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("file.open", "file.save");
    TempDir dir;
    constexpr int processes = 8;
    // The projects are saved before any thread starts, so each child opens a file that exists
    // already.
    for (int i = 0; i < processes; ++i)
        ASSERT_EQ(invoke({"file.save", "--project", dir.file("p" + std::to_string(i) + ".zandrel-vocrest")}).status, 0);
    // Sized in advance: a thread assigns to its own element and the vector never grows meanwhile,
    // so no lock is needed.
    std::vector<zandrel_vocrest_testing::ChildResult> runs(processes);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while the threads run. The rest
    // is captured by reference, which holds because the threads are joined before those objects go
    // away.
    for (int i = 0; i < processes; ++i)
        threads.emplace_back([&, i] {
            // The ranges differ by process, so a project that received another's edit can be told
            // apart: process 3 sets 3000 to 3500.
            runs[i] = program({"transport.set_cycle", "--project", dir.file("p" + std::to_string(i) + ".zandrel-vocrest"),
                               "--start", std::to_string(1000 * i), "--end", std::to_string(1000 * i + 500)});
        });
    // The results may be read after this point and not before, since the threads fill them in.
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < processes; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].status, 0) << runs[i].err;
        // Without `--start` and `--end` the command reports the cycle that the file holds, so the
        // value is read back by a new process.
        const auto reread = program({"transport.set_cycle", "--project", dir.file("p" + std::to_string(i) + ".zandrel-vocrest")});
        EXPECT_NE(reread.out.find(std::to_string(1000 * i + 500)), std::string::npos) << reread.out;
    }
}

// GoogleTest builds a new fixture object for each test, so every test that uses it starts with its
// own folder and its own freshly written recording, and may rename or overwrite files there
// without affecting the next.
class WorkflowProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZANDREL_VOCREST_REQUIRE_COMMANDS("source.import", "source.save_assignment", "export.notes", "export.curves",
                                         "file.save", "file.open");
        namespace take = zandrel_vocrest_testing::example_take;
        const auto signal = take::sing(4.0);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its recording.
        ASSERT_TRUE(take::write_wav(audio, signal.samples, signal.rate));
    }
    // Must stay declared before `audio`: members are initialised in the order of declaration, and
    // the path below is made by calling `dir.file`.
    TempDir dir;
    // This is just the path; the file itself appears when SetUp writes it.
    const std::string audio = dir.file("take.wav");
};

TEST_F(WorkflowProgramTest, DetectWritesANewProjectBesideTheAudio) {
    // Without `--project` the name is the audio's whole name with the suffix added, so "take.wav"
    // gives "take.wav.zandrel-vocrest".
    const std::string project = audio + ".zandrel-vocrest";
    const auto first = program({"detect", audio});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // The edit makes the saved project differ from a fresh detection. Without it the kept copy
    // could not be told from the new project that replaces it.
    ASSERT_EQ(program({"transport.set_cycle", "--project", project, "--start", "1", "--end", "9"}).status, 0);
    const std::string edited = read(project);
    const auto run = program({"detect", audio, "--export-notes", dir.file("notes.json"), "--export-curves",
                              dir.file("curves.json")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The replaced project is kept beside it, one generation, and the user is told, also when
    // that replaces an older copy.
    EXPECT_TRUE(read(project + ".bak") == edited);
    // The note goes to standard error, so the result on standard output still parses as JSON
    // below.
    EXPECT_EQ(run.err, "zandrel-vocrest: the earlier project is kept as " + project + ".bak\n");
    // By this third detection a ".bak" exists from the second one, which is what brings in the
    // longer wording.
    ASSERT_EQ(program({"detect", audio}).err,
              "zandrel-vocrest: the earlier project is kept as " + project + ".bak (the older copy there is replaced)\n");
    const auto printed = json::parse(run.out);
    ASSERT_TRUE(printed) << run.out;
    EXPECT_TRUE(printed->contains("import"));
    EXPECT_EQ((*printed)["project"], json::Value(project));
    // The cycle set above belongs to the replaced project, so the new file must not equal the
    // edited one.
    EXPECT_FALSE(read(project) == edited);
    const auto notes = json::parse(read(dir.file("notes.json")));
    ASSERT_TRUE(notes && notes->is_array());
    EXPECT_GE(notes->size(), 5u);
    EXPECT_TRUE(json::parse(read(dir.file("curves.json"))));
}

// An output that is a pipe, a device or standard output is written as a stream and stays what
// it was; a socket is refused naming it; "-" and "/dev/stdout" reach the real standard output.
TEST_F(WorkflowProgramTest, OutputsThatAreStreamsAreWrittenInPlaceAndNeverReplaced) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("render", "export.notes");
    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(program({"detect", audio, "--project", project}).status, 0);

    for (const char* out : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(out);
        const auto rendered = program({"render", "--project", project, "--out", out});
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        // When the audio itself takes standard output, the JSON result has to go elsewhere, or it
        // would end up inside the sound data.
        EXPECT_EQ(rendered.out.substr(0, 4), "RIFF");
        // Parsing starts at the first brace, so other text may come before the result on standard
        // error. With no brace at all, `substr` throws and the test fails.
        const auto result = json::parse(rendered.err.substr(rendered.err.find('{')));
        ASSERT_TRUE(result) << rendered.err;
        if (std::string_view(out) == "-") EXPECT_EQ((*result)["out"], json::Value("-"));   // not a temporary file
    }

    const std::string pipe = dir.file("pipe.wav");
    // Opening a FIFO for writing waits until something reads it, so the reader is set up before
    // the program starts.
    zandrel_vocrest_testing::PipeReader reader(pipe);
    ASSERT_TRUE(reader.made());
    const auto piped = program({"render", "--project", project, "--out", pipe});
    // Collected before the fatal check on the status, so the reader is finished even when the run
    // failed.
    const std::string received = reader.finish();
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(received.substr(0, 4), "RIFF");
    // A plain WAV header takes 44 bytes, so a longer stream carries samples as well.
    EXPECT_GT(received.size(), 44u);
    // `symlink_status` looks at the entry itself and does not follow it, so a pipe replaced by a
    // link or an ordinary file would be seen.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));

    const std::string notes_pipe = dir.file("notes-pipe");
    zandrel_vocrest_testing::PipeReader notes_reader(notes_pipe);
    ASSERT_TRUE(notes_reader.made());
    const auto exported = program({"detect", audio, "--project", project, "--export-notes", notes_pipe});
    const std::string notes = notes_reader.finish();
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(json::parse(notes));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(notes_pipe)));

    // A device of the test's own with the null device's numbers (root only).
    const std::string device = dir.file("null");
    // Making a device node needs privileges. Where the call fails, this part is passed over and
    // the test goes on.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const auto to_device = program({"render", "--project", project, "--out", device});
        EXPECT_EQ(to_device.status, 0) << to_device.err;
        EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device)));
    }

    const std::string socket_path = dir.file("s.wav");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `sun_path` is a fixed array. The strict comparison leaves room for a closing zero, which the
    // zeroed structure already holds after the copied path.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder; nothing has to listen or accept
    // for the refusal to be tested.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const auto refused = program({"render", "--project", project, "--out", socket_path});
    ::close(listener);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(socket_path + ": is a socket; it is not written"), std::string::npos) << refused.err;
    // Closing a bound socket does not remove its entry, so finding a socket here shows that the
    // refused run left it in place.
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(socket_path)));
}

// A descriptor's name is a stream whatever it points at: standard input redirected from a file
// makes no project beside "/dev/fd/0", and a run with a project keeps the stream beside it.
TEST_F(WorkflowProgramTest, ADescriptorsNameIsAStreamEvenWhenItPointsAtAFile) {
    for (const char* from : {"/dev/fd/0", "/proc/self/fd/0"}) {
        SCOPED_TRACE(from);
        zandrel_vocrest_testing::ChildRequest request;
        request.program = "/bin/sh";
        // The words after the script become `$0`, `$1` and `$2`: the program, the name under test
        // and the recording. The redirection makes descriptor 0 an open regular file, and `exec`
        // replaces the shell, so the status received is the program's own.
        request.args = {"-c", "exec \"$0\" detect \"$1\" < \"$2\"", ZANDREL_VOCREST_CLI, from, audio};
        const auto refused = zandrel_vocrest_testing::run_child(request);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, std::string("Error: detect ") + from +
                                   ": --project is required when the audio comes from a stream\n");
    }
    const std::string project = dir.file("from-stdin.zandrel-vocrest");
    zandrel_vocrest_testing::ChildRequest request;
    request.program = "/bin/sh";
    // The audio is named in the script this time, so `$1` is the project and `$2` the file behind
    // standard input.
    request.args = {"-c", "exec \"$0\" detect /dev/stdin --project \"$1\" < \"$2\"", ZANDREL_VOCREST_CLI, project,
                    audio};
    const auto detected = zandrel_vocrest_testing::run_child(request);
    ASSERT_EQ(detected.status, 0) << detected.err;
    // The kept copy takes its name from the project: "from-stdin.zandrel-vocrest" gives
    // "from-stdin.wav", with the same bytes as the recording.
    EXPECT_TRUE(read(dir.file("from-stdin.wav")) == read(audio));

    // A stream that holds no audio is named as the user named it, not by the copy kept of it
    // (which goes again).
    zandrel_vocrest_testing::ChildRequest garbage;
    garbage.program = ZANDREL_VOCREST_CLI;
    garbage.input = "not audio at all";
    for (const char* from : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(from);
        garbage.args = {"detect", from, "--project", dir.file("bad.zandrel-vocrest")};
        const auto refused = zandrel_vocrest_testing::run_child(garbage);
        EXPECT_EQ(refused.status, 1);
        // "-" has no name of its own and is spelled out in the error, while a path is repeated as
        // typed.
        const std::string named = std::string_view(from) == "-" ? "standard input" : from;
        EXPECT_EQ(refused.err.rfind("Error: " + named + ": ", 0), 0u) << refused.err;
        // No path inside the test's folder may appear, since that would be the name of the kept
        // copy and not what the user typed.
        EXPECT_EQ(refused.err.find(dir.path().string()), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(dir.file("bad.audio")));
    }
}

// The earlier project is kept in a new file: a link at "{project}.bak" is replaced, and the file
// it points to (here detect's own recording) is left as it was.
TEST_F(WorkflowProgramTest, TheEarlierProjectIsKeptWithoutWritingThroughALink) {
    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(program({"detect", audio, "--project", project}).status, 0);
    const std::string recording = read(audio);
    const std::string earlier = read(project);
    // The link leads to the recording, so a plain write to the ".bak" name would overwrite the
    // audio with the old project.
    fs::create_symlink(audio, project + ".bak");
    const auto run = program({"detect", audio, "--project", project});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read(audio) == recording);
    // Plain `status` would follow a link and report a regular file either way; `symlink_status`
    // tells whether the link itself has gone.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(project + ".bak")));
    EXPECT_TRUE(read(project + ".bak") == earlier);
}

// A result that cannot be written fails the run.
TEST(ProgramOutputTest, AResultThatCannotBeWrittenFailsTheRun) {
    // On Linux this device accepts an open but fails every write with "no space left", which gives
    // a write error without filling a disk.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    const std::string err = dir.file("err.txt");
    for (const std::string& args : {std::string("schema file.open"), std::string("--version"), std::string("commands")}) {
        SCOPED_TRACE(args);
        // A shell is needed for the redirections, and the errors go to a file so that they can be
        // read back. `std::system` returns a wait status, not an exit code, hence the check with
        // WIFEXITED before the code is taken out.
        const int status = std::system((std::string(ZANDREL_VOCREST_CLI) + " " + args + " >/dev/full 2>" + err).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(read(err), "Error: cannot write the result: No space left on device\n");
    }
}

// Audio that is not where the project says renders nothing rather than silence.
TEST_F(WorkflowProgramTest, RenderOfAProjectWhoseAudioIsGoneFailsNamingIt) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("render");
    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(program({"detect", audio, "--project", project}).status, 0);
    // The file stays in the same folder under another name, so the search must go by the recorded
    // name and not settle for some other WAV file it finds there.
    fs::rename(audio, dir.file("moved.wav"));
    const auto run = program({"render", "--project", project, "--out", dir.file("r.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The message lists the places tried, in order: the test's folder, which holds the project,
    // and then the "audio" folder inside it.
    EXPECT_EQ(run.err, "Error: source audio missing: " + audio + " not found (searched " + dir.path().string() + ", " +
                           dir.file("audio") + ")\n");
    EXPECT_FALSE(fs::exists(dir.file("r.wav")));
}

TEST_F(WorkflowProgramTest, DetectSucceedsWhenTheSidecarCannotBeWritten) {
    fs::create_directory(audio + ".zandrel-vocrest-analysis");   // in the way of the sidecar file
    const std::string project = dir.file("p.zandrel-vocrest");
    const auto run = program({"detect", audio, "--project", project});
    EXPECT_EQ(run.status, 0) << run.err;
    // The run is silent about the sidecar, so a script that reads standard error sees nothing
    // unusual.
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::is_regular_file(project));
}

// The sidecar is written beside the project from a copy of the source: it holds what saving
// the assignment of the written project gives, and a failed project write still leaves it.
TEST_F(WorkflowProgramTest, DetectWritesTheSidecarOfTheProjectItSaves) {
    const std::string sidecar = audio + ".zandrel-vocrest-analysis";
    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(program({"detect", audio, "--project", project}).status, 0);
    // Saves the assignment again from the written project to a second path, so the two files can
    // be compared byte for byte.
    const auto again = program({"source.save_assignment", "--project", project, "--path", dir.file("again")});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read(sidecar), read(dir.file("again")));

    // A project that cannot be written fails the run before the detection: nothing is written.
    fs::remove(sidecar);
    const std::string nowhere = dir.file("nodir/p.zandrel-vocrest");
    const auto failed = program({"detect", audio, "--project", nowhere});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "Error: " + nowhere + ": No such file or directory\n");
    // The first run's sidecar was removed above, so one found here could come from the failed run
    // alone.
    EXPECT_FALSE(fs::exists(sidecar));
}

TEST_F(WorkflowProgramTest, DetectWithAnExportThatCannotBeWrittenSavesNothing) {
    const std::string project = dir.file("p.zandrel-vocrest");
    const auto run = program({"detect", audio, "--project", project, "--export-notes", dir.file("missing/notes.json")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("Error: ", 0), 0u);
    // The path is searched for anywhere after the "Error: " prefix, so the words between the two
    // are left open.
    EXPECT_NE(run.err.find(dir.file("missing/notes.json") + ": "), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(project));
    EXPECT_FALSE(fs::exists(audio + ".zandrel-vocrest-analysis"));   // the exports are checked before the detection
}

// A file that cannot be written is named in the error, whichever command writes it.
TEST_F(WorkflowProgramTest, FileErrorsNameTheirPath) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("render");
    // Two folders are missing here, and the error must still name the whole path asked for, not
    // the first folder that could not be found.
    const std::string nowhere = dir.file("nodir/sub/p.zandrel-vocrest");
    const auto detected = program({"detect", audio, "--project", nowhere});
    EXPECT_EQ(detected.status, 1);
    EXPECT_EQ(detected.err, "Error: " + nowhere + ": No such file or directory\n");

    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(program({"detect", audio, "--project", project}).status, 0);
    const auto rendered = program({"render", "--project", project, "--out", dir.file("nodir/x.wav")});
    EXPECT_EQ(rendered.status, 1);
    EXPECT_NE(rendered.err.find(dir.file("nodir/x.wav") + ": No such file or directory"), std::string::npos)
        << rendered.err;

    // A folder the user may not write (the check means nothing to the superuser).
    if (::geteuid() != 0) {
        const std::string locked = dir.file("locked");
        fs::create_directory(locked);
        // Reading and entering the folder stay allowed while creating a file in it does not, so
        // the error must come from the write itself.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        const auto refused = program({"render", "--project", project, "--out", locked + "/x.wav"});
        // Given back before the checks, so the folder is writable again whichever of them fail.
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(locked + "/x.wav: Permission denied"), std::string::npos) << refused.err;
    }
}

// Audio whose header gives a rate the project could not be saved at (and opened again) is
// refused before the existing project is touched.
TEST_F(WorkflowProgramTest, DetectRefusesAudioAtARateNoProjectCanHold) {
    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(program({"detect", audio, "--project", project}).status, 0);
    const std::string saved = read(project);
    const std::vector<float> samples(4800, 0.25f);
    // The rates lie on both sides of what is accepted: too low up to 3999 and too high from
    // 768001. The samples are the same each time, so the refusal can come from nothing but the
    // rate.
    for (const std::uint32_t rate : {0u, 8u, 3999u, 768001u, 1000000000u}) {
        SCOPED_TRACE(rate);
        const std::string odd = dir.file("r" + std::to_string(rate) + ".wav");
        ASSERT_TRUE(zandrel_vocrest_testing::example_take::write_wav(odd, samples, rate));
        const auto run = program({"detect", odd, "--project", project});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Error: " + odd + ": bad sample rate " + std::to_string(rate) + "\n");
        // Compared after each refusal, so a rate that damages the project is the one named in the
        // trace.
        EXPECT_EQ(read(project), saved);
    }
    // The untouched project must also still open, which a comparison of bytes does not show by
    // itself.
    EXPECT_EQ(program({"transport.locate", "--project", project, "--position", "0"}).status, 0);
}

TEST_F(WorkflowProgramTest, ApplyCorrectsSavesAndRenders) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("macro.correct_pitch", "render");
    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(program({"detect", audio, "--project", project}).status, 0);
    const auto before = fs::last_write_time(project);
    // Moving the time back an hour makes the save visible even where file times are coarse.
    // Otherwise a quick run could leave the same time as the detection before it.
    fs::last_write_time(project, before - std::chrono::hours(1));
    const auto run = program({"apply", "correct-pitch", "--project", project, "--intensity", "80", "--out",
                              dir.file("out.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto printed = json::parse(run.out);
    // One run gives one JSON object with a member for the correction and one for the render, not
    // two results in a row.
    ASSERT_TRUE(printed && printed->contains("macro") && printed->contains("render")) << run.out;
    EXPECT_GT(fs::file_size(dir.file("out.wav")), 44u);
    EXPECT_NE(fs::last_write_time(project), before - std::chrono::hours(1));
}

// A value outside its member's range, or a member the command does not have, fails naming the
// member and changes nothing, as on every other front end.
TEST_F(WorkflowProgramTest, ArgumentsOutsideTheirRangesAndUnknownMembersAreRefused) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("macro.correct_pitch", "note.set_pitch");
    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(program({"detect", audio, "--project", project}).status, 0);
    const std::string saved = read(project);
    // The texts are compared whole. An option is named as typed, `--intensity`, and a member of
    // `--args` by its JSON name, `semitones`. The row with -5 also shows that a value may begin
    // with a dash and is not read as an option.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"apply", "correct-pitch", "--project", project, "--intensity", "150"},
         "Error: invalid arguments: macro.correct_pitch: `--intensity` out of range 0 to 100: 150\n"},
        {{"apply", "correct-pitch", "--project", project, "--intensity", "-5"},
         "Error: invalid arguments: macro.correct_pitch: `--intensity` out of range 0 to 100: -5\n"},
        {{"note.set_pitch", "--project", project, "--args", R"({"select": "all", "semitones": 1000})"},
         "Error: invalid arguments: note.set_pitch: `semitones` out of range -48 to 48: 1000\n"},
        {{"note.set_pitch", "--project", project, "--args", R"({"select": "all", "semitones": 1, "bogus": 3})"},
         "Error: invalid arguments: note.set_pitch: unknown field `bogus`, expected one of `select`, `name`, `cents`, "
         "`semitones`, `offset_cents`\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto run = program(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        // The project is compared after each row, so the row that changed it is the one reported.
        EXPECT_EQ(read(project), saved);
    }
}

// The project's own files are never written over, whichever action writes: the recording
// (by name or as the same file under another), the project, a file that is no project.
TEST_F(WorkflowProgramTest, NothingWritesOverTheRecordingTheProjectOrAFileThatIsNoProject) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("render", "macro.correct_pitch");
    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(program({"detect", audio, "--project", project}).status, 0);
    // A hard link is the same file under a second name, so comparing paths would miss it; the
    // refusal has to rest on the identity of the file.
    fs::create_hard_link(audio, dir.file("take-link"));
    fs::create_hard_link(project, dir.file("p-link"));
    const std::string recording = read(audio);
    const std::string saved = read(project);
    const std::string notes = dir.write("notes", "my notes");
    // The text is the beginning of the message after "Error: ", so what follows it may vary. The
    // path must be the one given on the command line, even where that is a link.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"render", "--project", project, "--out", audio}, audio + ": is the source recording of the project"},
        {{"export", "--project", project, "--out", audio}, audio + ": is the source recording of the project"},
        {{"apply", "correct-pitch", "--project", project, "--out", audio},
         audio + ": is the source recording of the project"},
        {{"detect", audio, "--project", dir.file("take-link")}, dir.file("take-link") + ": is the source recording of the project"},
        {{"detect", audio, "--project", notes}, notes + ": not a project file; it is not replaced"},
        {{"detect", audio, "--project", project, "--export-notes", dir.file("p-link")}, dir.file("p-link") + ": is the project file"},
        {{"file.save", "--project", project, "--path", notes}, notes + ": not a project file; it is not replaced"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args.front() + " " + row.args.back());
        const auto run = program(row.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("Error: " + row.err, 0), 0u) << run.err;
    }
    // Checked once after all the rows, since each of them has to leave these files alone.
    EXPECT_TRUE(read(audio) == recording);
    EXPECT_TRUE(read(project) == saved);
    EXPECT_EQ(read(notes), "my notes");
    // A missing ".bak" shows that the refusal comes before the existing file is put aside, not
    // after.
    EXPECT_FALSE(fs::exists(notes + ".bak"));
    EXPECT_FALSE(fs::exists(dir.file("take-link.bak")));
}

// Every output is checked before the correction is saved: a run that fails changes no file.
TEST_F(WorkflowProgramTest, ApplyWhoseRenderCannotBeWrittenSavesNothing) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("render", "macro.correct_pitch");
    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(program({"detect", audio, "--project", project}).status, 0);
    const std::string saved = read(project);
    // Three outputs that fail for different reasons: a file type that is refused, a folder that
    // does not exist, and a path that is itself a folder.
    for (const std::string& out : {dir.file("a.mp3"), dir.file("missing/a.wav"), dir.path().string()}) {
        SCOPED_TRACE(out);
        const auto run = program({"apply", "correct-pitch", "--project", project, "--intensity", "80", "--out", out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(read(project) == saved);
    }
    EXPECT_FALSE(fs::exists(dir.file("a.mp3")));
    // The folder missing from the second path must not be created on the way to the failure.
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

// Two saves of one project at once: the second waits for the first and changes what it wrote,
// so both edits are in the file.
TEST(ProgramConcurrencyTest, TwoSavesOfOneProjectAtOnceKeepBothEdits) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("file.open", "file.save", "track.new");
    TempDir dir;
    const std::string project = dir.file("p.zandrel-vocrest");
    ASSERT_EQ(invoke({"file.save", "--project", project}).status, 0);
    // The two processes may happen not to overlap in a given round, so the race is run several
    // times.
    constexpr int rounds = 6;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<zandrel_vocrest_testing::ChildResult> runs(2);
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                // The name carries the round and the process, so all twelve are distinct: the
                // second process of the third round adds "t2-1".
                runs[i] = program({"track.new", "--project", project, "--name", "t" + std::to_string(round) + "-" +
                                                                          std::to_string(i)});
            });
        for (auto& thread : threads) thread.join();
        for (const auto& run : runs) EXPECT_EQ(run.status, 0) << run.err;
    }
    // Listed once after the last round, so an edit that a later round dropped is found as well as
    // one lost in its own round.
    const auto listed = program({"track.list", "--project", project});
    ASSERT_EQ(listed.status, 0) << listed.err;
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < 2; ++i) {
            // The quotes are part of the search, so the name must appear as a whole JSON string
            // and not as a piece of a longer one.
            const std::string name = "\"t" + std::to_string(round) + "-" + std::to_string(i) + "\"";
            EXPECT_NE(listed.out.find(name), std::string::npos) << name;
        }
}

// Two runs that make one new project at once: the second waits for the first and opens what it
// saved, so both edits are in the file.
TEST(ProgramConcurrencyTest, TwoRunsThatCreateOneProjectAtOnceKeepBothEdits) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("file.open", "file.save", "track.new");
    TempDir dir;
    constexpr int rounds = 6;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // A new name for each round, because two runs can compete to create a project only while
        // its file does not exist yet.
        const std::string project = dir.file("n" + std::to_string(round) + ".zandrel-vocrest");
        std::vector<zandrel_vocrest_testing::ChildResult> runs(2);
        // Filled before the threads start, which then just read it. The pieces join into one JSON
        // command; for process 1 that is a `track.new` whose name is "t1".
        std::vector<std::string> recipes;
        for (int i = 0; i < 2; ++i)
            recipes.push_back(dir.write("r" + std::to_string(i) + ".json",
                                        R"([{"command": "track.new", "args": {"name": "t)" + std::to_string(i) +
                                            R"("}}])"));
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] { runs[i] = program({"batch", recipes[i], "--project", project, "--save"}); });
        for (auto& thread : threads) thread.join();
        for (const auto& run : runs) EXPECT_EQ(run.status, 0) << run.err;
        const auto listed = program({"track.list", "--project", project});
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find("\"t0\""), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("\"t1\""), std::string::npos) << listed.out;
    }
    // Nothing but the projects and the recipes is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), rounds + 2);
}

}  // namespace

namespace {

using namespace cli_fixtures;

// "-" is standard input or output where a file is expected; a recipe or a recording from a
// pipe is read, and a recording from a stream is kept beside the project it needs.
TEST_F(WorkflowProgramTest, StandardStreamsStandForFiles) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("render", "track.list");
    // The recipe sets a position that the output must repeat, which shows that the commands were
    // read from standard input and run.
    const std::string recipe = R"([{"command": "transport.locate", "args": {"position": 7}}])";
    for (const char* from : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(from);
        zandrel_vocrest_testing::ChildRequest request;
        request.program = ZANDREL_VOCREST_CLI;
        request.args = {"batch", from};
        request.input = recipe;
        const auto run = zandrel_vocrest_testing::run_child(request);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\"position\": 7"), std::string::npos) << run.out;
    }

    const std::string recording = read(audio);
    const std::string project = dir.file("song.zandrel-vocrest");
    // One request serves all the detections below: the recording stays as its input and the
    // arguments alone change.
    zandrel_vocrest_testing::ChildRequest request;
    request.program = ZANDREL_VOCREST_CLI;
    request.input = recording;
    for (const char* from : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(from);
        request.args = {"detect", from};
        const auto refused = zandrel_vocrest_testing::run_child(request);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, std::string("Error: detect ") + from +
                                   ": --project is required when the audio comes from a stream\n");
    }
    // This is the name that the default rule would give, the audio's name with the suffix added,
    // so it must not have been created in the device folder.
    EXPECT_FALSE(fs::exists("/dev/stdin.zandrel-vocrest"));
    request.args = {"detect", "-", "--project", project};
    const auto detected = zandrel_vocrest_testing::run_child(request);
    ASSERT_EQ(detected.status, 0) << detected.err;
    EXPECT_TRUE(read(dir.file("song.wav")) == recording);   // the stream, kept beside the project

    const auto rendered = program({"render", "--project", project, "--out", "-"});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.out.substr(0, 4), "RIFF");
    EXPECT_GT(rendered.out.size(), 44u);
    // The whole of standard error is parsed, so nothing but the JSON result may be printed there
    // while the audio goes to standard output.
    const auto result = json::parse(rendered.err);
    ASSERT_TRUE(result && result->contains("sha256")) << rendered.err;
}

}  // namespace
