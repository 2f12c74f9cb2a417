/*
 * Checks a server loop that reads JSON-RPC requests one per line and writes its replies one per
 * line. The tests enter at different depths: `reply_to_line` answers a single line, `served`
 * drives `serve` over string streams, `run` adds the command line, and `server` starts the built
 * program where exit status, standard error or the real standard output matter. Replies are
 * compared or searched as raw text, so key order, spacing and newlines count. Each test builds its
 * own context or process, so no server state passes between tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "zandrel_vocrest_testing/instance_owner.h"
#include "zandrel_vocrest_mcp/server.h"
#include "zandrel_vocrest_testing/child_process.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace zandrel_vocrest_mcp;
using zandrel_vocrest_testing::OwnerProcess;
using zandrel_vocrest_testing::TempRegistry;

// Runs the loop in this process on a fresh context without a project. The string stream ends by
// itself, so `serve` returns and everything it wrote can be compared at once.
std::string served(const std::string& input) {
    Context context(std::nullopt);
    std::istringstream in(input);
    std::ostringstream out;
    serve(context, in, out);
    return out.str();
}

// Keys stand in alphabetical order, whatever order the request used, and the newline belongs to
// the reply, so several replies are expected by plain concatenation.
const std::string pong1 = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
const std::string pong2 = "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n";

// The rows cover where a line ends and what earns a reply. Whitespace-only lines give nothing, and
// a last line without a newline is still answered. A lone "{" gives error -32700 with a null id,
// since no id could be read, and the ping after it still yields `pong2`.
TEST(LoopTest, OneReplyLinePerRequest) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        {"empty input", "", ""},
        {"blank lines", "\n   \n\t\n", ""},
        {"crlf endings", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r\n", pong1 + pong2},
        {"a broken-off last line", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}", pong1 + pong2},
        {"service goes on after a parse error", "{\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n",
         "{\"error\":{\"code\":-32700,\"message\":\"EOF while parsing an object at line 1 column 1\"},\"id\":null,"
         "\"jsonrpc\":\"2.0\"}\n" + pong2},
        {"text that is not utf-8 gets the parse error and service goes on",
         "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n\"Caf\xe9\"\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n",
         pong1 + "{\"error\":{\"code\":-32700,\"message\":\"stream did not contain valid UTF-8\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n" +
             pong2},
        {"notifications are not answered", "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n",
         pong2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(served(row.input), row.output);
    }
}

// Runs the built program to its end with `input` as its standard input, giving back exit status
// and both output streams, which the in-memory helpers cannot show.
zandrel_vocrest_testing::ChildResult server(std::vector<std::string> args, std::string input) {
    zandrel_vocrest_testing::ChildRequest request;
    request.program = ZANDREL_VOCREST_MCP;
    request.args = std::move(args);
    request.input = std::move(input);
    return zandrel_vocrest_testing::run_child(request);
}

TEST(LoopTest, TheProgramEndsWithItsInputAndWritesOnlyProtocolLines) {
    auto empty = server({}, "");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "");

    // A project path that does not exist is no reason to stop: the program reports it on standard
    // error, goes on serving and still exits 0.
    auto run = server({"--project", "/nonexistent/take.zandrel-vocrest"},
                      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":"
                      "\"transport_locate\",\"arguments\":{\"position\":3}}}\n");
    EXPECT_EQ(run.status, 0);
    // `rfind` with position 0 matches only at the start, so this is a prefix test. Together with
    // the newline count it holds the report to one line.
    EXPECT_EQ(run.err.rfind("zandrel-vocrest-mcp: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    // A tool result carries its value twice: as indented JSON escaped inside `text`, and as an
    // object in `structuredContent`. Position 3 comes back as the integer 3 in both.
    EXPECT_EQ(run.out, pong1 +
                           "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\n  \\\"position\\\": 3\\n}\","
                           "\"type\":\"text\"}],\"isError\":false,\"structuredContent\":{\"position\":3}}}\n");
}

// Help and version answer and end: the waiting request is never read, so it gets no reply.
TEST(LoopTest, HelpAndVersionEndWithoutServing) {
    const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
    // The `--version` row spells the line out, so a new version must be entered here too, while
    // the `-V` row follows `version_line()`.
    struct Case {
        const char* arg;
        std::string out;
        std::string err;
    } cases[] = {
        {"--help", std::string(usage_text()), ""},
        {"-h", std::string(usage_text()), ""},
        {"--version", "zandrel-vocrest-mcp 0.6.3 (2026-12-11)\n", ""},
        {"-V", version_line(), ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.arg);
        const auto run = server({row.arg}, ping);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
    }
}

// What the command line does not offer is refused before anything is served.
TEST(LoopTest, UnknownArgumentsAreRefused) {
    // In order: a misspelled option, a bare file name, an option lacking its value and a malformed
    // selector. A bare `--project` is refused here, whereas a bare `--instance` is accepted in a
    // later test.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--projct", "p.zandrel-vocrest"},
                                                 std::vector<std::string>{"take.zandrel-vocrest"},
                                                 std::vector<std::string>{"--project"},
                                                 // A selector of no form would fail every call: refused at start.
                                                 std::vector<std::string>{"--instance", "bogus"}}) {
        SCOPED_TRACE(args.front());
        const auto run = server(args, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
        EXPECT_EQ(run.status, 1);
        // The ping is waiting on standard input, so empty output shows that the refusal came
        // before any reply.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("zandrel-vocrest-mcp: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(usage_text()), std::string::npos);
    }
}

// A project that does not exist yet is where `file_save` writes, as the first reply says;
// relative paths of tools resolve against its folder, never the server's working folder, and
// are refused while there is no project.
TEST(LoopTest, ANewProjectIsTheSavePathAndTheFolderOfRelativePaths) {
    const zandrel_vocrest_testing::TempFolder scratch("zv-mcp");
    const std::filesystem::path& folder = scratch.path;
    const std::string project = (folder / "new.zandrel-vocrest").string();
    // `arguments` is spliced in unquoted and must already be JSON text. The closing newline lets
    // calls be joined into one input stream.
    const auto call = [](int id, const std::string& tool, const std::string& arguments) {
        return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"tools/call\",\"params\":{\"name\":\"" +
               tool + "\",\"arguments\":" + arguments + "}}\n";
    };
    // The order matters: `initialize` is answered while the project file is still absent, which
    // the "nothing is there yet" text depends on, and only then does `file_save` create it.
    std::istringstream in("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n" + call(2, "file_save", "{}") +
                          call(3, "export_notes", R"({"out": "notes.json"})"));
    std::ostringstream out, err;
    const std::vector<std::string> args{"--project", project};
    EXPECT_EQ(zandrel_vocrest_mcp::run(args, in, out, err), 0);
    const std::string replies = out.str();
    EXPECT_NE(replies.find("Project: " + project + " (nothing is there yet: file_save writes it). Relative file paths "
                           "in tool arguments resolve against its folder " + folder.string() + "."),
              std::string::npos) << replies;
    EXPECT_EQ(replies.find("\"isError\":true"), std::string::npos) << replies;
    EXPECT_TRUE(std::filesystem::is_regular_file(project));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "notes.json"));
    // This bare name resolves against the test's own working folder, which is also the server's
    // because `run` works in this process. A `notes.json` already lying there would fail the test.
    EXPECT_FALSE(std::filesystem::exists("notes.json"));
    std::filesystem::remove_all(folder);

    Context context(std::nullopt);
    const auto refused = reply_to_line(context, call(1, "export_notes", R"({"out": "notes.json"})"));
    // Asserted, not expected, because the next line dereferences the reply.
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("notes.json: a relative path needs a project"), std::string::npos) << *refused;
    EXPECT_FALSE(std::filesystem::exists("notes.json"));
}

// A repeated --project: the last one holds, as on the command-line tool.
TEST(LoopTest, TheLastOfARepeatedProjectHolds) {
    std::istringstream in("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n");
    std::ostringstream out, err;
    // Mixes the two spellings, a separate value and one joined by "=", so the last one must win
    // across both forms.
    const std::vector<std::string> args{"--project", "/nonexistent/first.zandrel-vocrest", "--project=/nonexistent/last.zandrel-vocrest"};
    EXPECT_EQ(zandrel_vocrest_mcp::run(args, in, out, err), 0);
    EXPECT_NE(out.str().find("Project: /nonexistent/last.zandrel-vocrest"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("first"), std::string::npos) << out.str();
}

// A relative path resolves against the project's folder before the output check sees it: a
// scale file named as the project's recording is refused there, and the recording stays.
TEST(LoopTest, ARelativeOutputIsCheckedWhereItResolves) {
    zandrel_vocrest_testing::TempFolder scratch("zv-mcp-outputs");
    const std::filesystem::path folder = scratch.path;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // any tool runs.
    std::ofstream(folder / "take.wav") << "the recording";
    Context context(std::nullopt);
    // Set straight on the session, without loading anything: the project file itself is never
    // created, and only its folder matters for resolving paths.
    context.session.project_path = (folder / "p.zandrel-vocrest").string();
    context.session.document.sources.emplace_back().path = "take.wav";
    const auto call = [](const std::string& tool, const std::string& arguments) {
        return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool +
               "\",\"arguments\":" + arguments + "}}\n";
    };
    for (const char* tool : {"scale_save_scl", "scale_save_kbm", "scale_save_file"}) {
        SCOPED_TRACE(tool);
        const auto refused = reply_to_line(context, call(tool, R"({"path": "take.wav"})"));
        ASSERT_TRUE(refused);
        // The message must name the full path although the call said only "take.wav", which shows
        // that resolving came before the check.
        EXPECT_NE(refused->find((folder / "take.wav").string() + ": is the source recording of the project"),
                  std::string::npos) << *refused;
    }
    std::ifstream in(folder / "take.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "the recording");
}

// Standard output carries the protocol: a tool asked to write a file there is refused, and
// every line the server writes is still a reply.
TEST(LoopTest, AFileIsNeverWrittenIntoTheProtocol) {
    std::string input = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n";
    for (const char* out : {"-", "/dev/stdout"})
        input += "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"export_notes\","
                 "\"arguments\":{\"out\":\"" + std::string(out) + "\"}}}\n";
    // Needs the real program, whose standard output is the stream that "/dev/stdout" names.
    const auto run = server({}, input);
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    int replies = 0;
    for (std::string line; std::getline(lines, line); ++replies)
        EXPECT_EQ(line.rfind("{\"id\":", 0), 0u) << line;
    // One reply to `initialize` plus one for each of the two refused exports. A stray line would
    // break either this count or the prefix test above.
    EXPECT_EQ(replies, 3);
    for (const char* out : {"-", "/dev/stdout"})
        EXPECT_NE(run.out.find(std::string(out) + ": standard output carries this program's protocol"), std::string::npos)
            << run.out;
}

TEST(LoopTest, InstanceAsTheLastArgumentSelectsAnyInstance) {
    // Declared before the owner, so it is in place when the owner starts and is destroyed after
    // it.
    TempRegistry registry;
    OwnerProcess owner;
    ASSERT_TRUE(owner.serving());
    auto run = server({"--instance"}, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"edit_history\"}}\n");
    EXPECT_EQ(run.status, 0);
    // An empty history is a list, and `structuredContent` wraps it in an object under "result";
    // the object from `transport_locate` is passed as it is.
    EXPECT_EQ(run.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"[]\",\"type\":\"text\"}],"
                       "\"isError\":false,\"structuredContent\":{\"result\":[]}}}\n");
}

TEST(LoopTest, AClosedOutputDoesNotEndTheServerBeforeItsInput) {
    // The output pipe's reader goes away at once; the server keeps reading and exits 0 at the end
    // of its input instead of dying of a broken pipe.
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must drop its copy of `in[1]`, or its own input would never end, and of `out[0]`,
    // or the output pipe would still have a reader. A failed `execl` shows up as exit status 127.
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(in[1]);
        ::close(out[0]);
        ::execl(ZANDREL_VOCREST_MCP, ZANDREL_VOCREST_MCP, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(out[0]);
    const std::string requests = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n";
    // Each batch is 88 bytes, below the 512 that POSIX guarantees a pipe takes in one piece, so a
    // short write is not expected. Twenty batches make the server meet the closed output
    // repeatedly.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(::write(in[1], requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    ::close(in[1]);
    // Closing `in[1]` has to come before the wait: it is what ends the server's input, and without
    // it `waitpid` would block.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells death by a signal, such as SIGPIPE, from a normal exit, and prints the signal number;
    // the exit status has meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
