#include <gtest/gtest.h>

#include <sstream>

#include "zandrel_vocrest_testing/instance_owner.h"
#include "zandrel_vocrest_mcp/server.h"
#include "zandrel_vocrest_testing/child_process.h"

namespace {

using namespace zandrel_vocrest_mcp;
using zandrel_vocrest_testing::OwnerProcess;
using zandrel_vocrest_testing::TempRegistry;

std::string served(const std::string& input) {
    Context context(std::nullopt);
    std::istringstream in(input);
    std::ostringstream out;
    serve(context, in, out);
    return out.str();
}

const std::string pong1 = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
const std::string pong2 = "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n";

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

    auto run = server({"--project", "/nonexistent/take.zandrel-vocrest"},
                      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":"
                      "\"transport_locate\",\"arguments\":{\"position\":3}}}\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.rfind("zandrel-vocrest-mcp: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_EQ(run.out, pong1 +
                           "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\n  \\\"position\\\": 3\\n}\","
                           "\"type\":\"text\"}],\"isError\":false,\"structuredContent\":{\"position\":3}}}\n");
}

// Help and version answer and end: the waiting request is never read, so it gets no reply.
TEST(LoopTest, HelpAndVersionEndWithoutServing) {
    const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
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

TEST(LoopTest, InstanceAsTheLastArgumentSelectsAnyInstance) {
    TempRegistry registry;
    OwnerProcess owner;
    ASSERT_TRUE(owner.serving());
    auto run = server({"--instance"}, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"edit_history\"}}\n");
    EXPECT_EQ(run.status, 0);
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
    for (int i = 0; i < 20; ++i) ASSERT_EQ(::write(in[1], requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    ::close(in[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
