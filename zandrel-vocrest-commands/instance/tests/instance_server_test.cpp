/*
 * Talks to running servers through raw line connections and through `send`, and checks replies,
 * time limits and the life of the registry entry. A server runs either in this process, as an
 * `EchoServer` whose commands and time limits the test chooses, or in a separate owner process,
 * where real commands, exit and killing matter. A request is one JSON line with a token, a command
 * and perhaps arguments, and each one that is answered gets one line back. Every test declares its
 * `TempRegistry` first, so servers publish into that folder and are stopped before it goes.
 */
#include "zandrel_vocrest_commands/instance_server.h"

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "instance_fixtures.h"
#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_json/writer.h"

namespace zandrel_vocrest_commands::instance {
namespace {

using namespace fixtures;
using zandrel_vocrest_json::Object;

// Nothing is escaped: `args_json` goes into the line as it stands, which lets a test send `null`,
// a bare number or broken bytes. A null pointer leaves the `args` key out altogether, which the
// server treats differently from `null`.
std::string request(const std::string& token, const std::string& command, const char* args_json = nullptr) {
    std::string line = "{\"token\":\"" + token + "\",\"command\":\"" + command + "\"";
    if (args_json) line += std::string(",\"args\":") + args_json;
    return line + "}\n";
}

// A server in this process whose commands echo their arguments ("echo"), fail ("fail") or
// throw ("throw").
struct EchoServer {
    // Shared with the executor's second callback, which holds its own reference, so the flag
    // outlives this object if the callback does.
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
    // Empty when `serve` failed, so tests assert it before they use `info()`.
    std::optional<Serving> serving;
    explicit EchoServer(Timeouts timeouts = {50ms, 30000ms, 60000ms}) {
        Executor executor{[](const std::string& command, Value args) -> CmdResult<Value> {
                              if (command == "fail") return cmd_fail(CmdError::invalid_args("it broke: " + command));
                              // Leaves the executor as an exception instead of a failed result,
                              // which is the fault that must cost no more than its own connection.
                              if (command == "throw") throw std::bad_alloc();
                              return args;
                          },
                          [flag = stopping] { return flag->load(); }};
        auto started = serve(FrontEnd::vst3, std::move(executor), timeouts);
        if (started) serving.emplace(std::move(started).value());
    }
    ~EchoServer() { stop(); }
    // The flag is raised before the join, so that the executor already reports stopping while the
    // join waits. Resetting `serving` lets the destructor call this again after a test has stopped
    // the server itself.
    void stop() {
        *stopping = true;
        if (serving) std::move(*serving).join();
        serving.reset();
    }
    // Valid only between a successful start and `stop()`, since it reads through the optional
    // without a check.
    const InstanceInfo& info() const { return serving->info(); }
};

TEST(InstanceServerTest, OwnerAnswersEachRequestLineInOrder) {
    TempRegistry reg;
    OwnerProcess owner;
    ASSERT_TRUE(owner.serving());
    const std::string token = owner.info().token;
    LineClient client(owner.info().port);
    ASSERT_TRUE(client.connected());
    // All lines go out in one write, so the server has to split them itself. The second token has
    // the right length and differs in its first character only; the next two lines are blank, and
    // some lines end in "\r\n", which must not count as content.
    ASSERT_TRUE(client.write(request(token, "edit.history") + request("x" + token.substr(1), "edit.history") +
                             "\n   \r\n" + "{\"token\":\"" + token + "\",\"command\":5}\r\n" + "[1,2]\n" +
                             "hello\n" + request(token, "edit.undo", "null")));
    auto good = client.read_line();
    ASSERT_TRUE(good);
    // `rfind` with start 0 matches at the beginning only, so this is a test for the prefix.
    EXPECT_EQ(good->rfind("{\"ok\":true,\"result\":", 0), 0u) << *good;
    EXPECT_EQ(client.read_line(), "{\"error\":\"wrong token\",\"ok\":false}");
    EXPECT_EQ(client.read_line(), "{\"error\":\"no command\",\"ok\":false}");
    // The reply to `[1,2]`: valid JSON that is no object carries no token, so it is refused like a
    // wrong one.
    EXPECT_EQ(client.read_line(), "{\"error\":\"wrong token\",\"ok\":false}");
    auto not_json = client.read_line();
    ASSERT_TRUE(not_json);
    EXPECT_EQ(not_json->rfind("{\"error\":\"not JSON: ", 0), 0u) << *not_json;
    EXPECT_NE(not_json->find(" at line 1 column "), std::string::npos) << *not_json;
    // Nothing has been edited in this owner, so undo fails by itself. The reply also shows that
    // the line that was not JSON left the connection usable.
    EXPECT_EQ(client.read_line(), "{\"error\":\"nothing to undo\",\"ok\":false}");
    EXPECT_EQ(client.read_line(200ms), std::nullopt);  // blank lines got no reply
}

TEST(InstanceServerTest, ArgumentsReachTheExecutorAsSent) {
    TempRegistry reg;
    EchoServer server;
    ASSERT_TRUE(server.serving);
    LineClient client(server.info().port);
    const std::string& token = server.info().token;
    client.write(request(token, "echo") + request(token, "echo", "null") + request(token, "echo", "[1,\"x\"]") +
                 request(token, "fail", "{}"));
    // Arguments left out reach the command as an empty object, while an explicit `null` in the
    // next reply stays `null`.
    EXPECT_EQ(client.read_line(), "{\"ok\":true,\"result\":{}}");
    EXPECT_EQ(client.read_line(), "{\"ok\":true,\"result\":null}");
    EXPECT_EQ(client.read_line(), "{\"ok\":true,\"result\":[1,\"x\"]}");
    EXPECT_EQ(client.read_line(), "{\"error\":\"invalid arguments: it broke: fail\",\"ok\":false}");
    client.write(request(token, "echo", "7"));  // the connection stays open after a failure
    EXPECT_EQ(client.read_line(), "{\"ok\":true,\"result\":7}");
}

TEST(InstanceServerTest, OnlyTheWholeTokenIsRight) {
    TempRegistry reg;
    EchoServer server;
    ASSERT_TRUE(server.serving);
    const std::string& token = server.info().token;
    LineClient client(server.info().port);
    // An empty token, two prefixes and the whole token with one more character. A comparison over
    // the shorter of the two lengths would let all four through.
    for (const std::string& given : {std::string(), token.substr(0, 1), token.substr(0, token.size() / 2),
                                     token + "0"}) {
        SCOPED_TRACE("token \"" + given + "\"");
        ASSERT_TRUE(client.write(request(given, "echo", "1")));
        EXPECT_EQ(client.read_line(), "{\"error\":\"wrong token\",\"ok\":false}");
    }
    // Same connection as the four refused requests: a wrong token costs a reply, not the
    // connection.
    ASSERT_TRUE(client.write(request(token, "echo", "2")));
    EXPECT_EQ(client.read_line(), "{\"ok\":true,\"result\":2}");
}

TEST(InstanceServerTest, OnlyAcceptedRequestsKeepTheConnectionOpen) {
    TempRegistry reg;
    OwnerProcess owner({"--idle-ms", "500"});
    ASSERT_TRUE(owner.serving());
    const std::string token = owner.info().token;
    {
        SCOPED_TRACE("a silent connection is dropped");
        LineClient client(owner.info().port);
        EXPECT_TRUE(client.closed_within(5000ms));
    }
    {
        SCOPED_TRACE("accepted requests restart the clock");
        LineClient client(owner.info().port);
        // Six pauses of 100 ms make at least 600 ms, more than the 500 ms idle limit. If accepted
        // requests did not restart the clock, a late round would find the connection closed.
        for (int i = 0; i < 6; ++i) {
            std::this_thread::sleep_for(100ms);
            ASSERT_TRUE(client.write(request(token, "edit.history")));
            ASSERT_TRUE(client.read_line()) << i;
        }
    }
    {
        SCOPED_TRACE("blank and wrong-token lines do not");
        LineClient client(owner.info().port);
        const auto begin = std::chrono::steady_clock::now();
        bool closed = false;
        // The write's result is ignored because the server may close at any moment; `read_line` is
        // what notices it. The 5 s bound ends the loop if the server keeps the connection.
        while (!closed && std::chrono::steady_clock::now() - begin < 5s) {
            client.write(request("0", "edit.history") + "\n \n");
            client.read_line(100ms, &closed);
        }
        EXPECT_TRUE(closed);
    }
}

TEST(InstanceServerTest, OversizeLineOrInvalidUtf8ClosesTheConnectionWithoutReply) {
    TempRegistry reg;
    OwnerProcess owner;
    ASSERT_TRUE(owner.serving());
    {
        SCOPED_TRACE("oversize line");
        LineClient client(owner.info().port);
        std::string chunk(1 << 20, ' ');
        // The chunks hold no line end, so they add up to one line. The loop ends once more than
        // `max_request_line` bytes have gone out, or earlier if the server has closed and a write
        // fails.
        for (std::size_t sent = 0; sent <= max_request_line && client.write(chunk);) sent += chunk.size();
        // Any reply line would make this false, so it proves the silence as well as the close. A
        // reset counts as closed too, which can happen when the server closes with bytes unread.
        EXPECT_TRUE(client.closed_within(5000ms));
    }
    {
        SCOPED_TRACE("invalid UTF-8");
        LineClient client(owner.info().port);
        // The byte 0xff occurs nowhere in valid UTF-8. Token and command are right, so the
        // encoding alone is at fault.
        client.write(request(owner.info().token, "edit.history", "\"\xff\""));
        EXPECT_TRUE(client.closed_within(5000ms));
    }
    // The server goes on serving.
    EXPECT_TRUE(send(owner.info(), "edit.history", Value()));
}

TEST(InstanceServerTest, SilentOrStuckClientsHoldBackNoOther) {
    TempRegistry reg;
    // The fifth value is the 500 ms send deadline that must drop the stuck client. The fourth, the
    // time allowed to prove a token, is long enough that the silent client stays connected
    // meanwhile.
    EchoServer server({50ms, 30000ms, 60000ms, 30000ms, 500ms});
    ASSERT_TRUE(server.serving);
    const std::string& token = server.info().token;
    LineClient silent(server.info().port);
    ASSERT_TRUE(silent.connected());
    // A client that sends requests with large replies and never reads them: its writes block
    // once the server stops reading from it, until the server drops it.
    auto stuck = detail::connect_loopback(server.info().port, 2000ms);
    ASSERT_TRUE(stuck);
    // Each request carries 1 MiB and asks for as much back, so 64 of them are far more than socket
    // buffers are expected to hold.
    const std::string big = request(token, "echo", ("\"" + std::string(1 << 20, 'x') + "\"").c_str());
    std::atomic<bool> dropped{false}, finished{false};
    // Needs its own thread, because `write_all` blocks once the server stops reading from this
    // connection.
    std::thread writer([&] {
        for (int i = 0; i < 64 && !dropped; ++i)
            if (!detail::write_all(stuck->get(), big)) dropped = true;
        finished = true;
    });
    // Gives the writer time to get stuck before the other clients ask for their replies.
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 3; ++i) {
        LineClient client(server.info().port);
        EXPECT_TRUE(client.write(request(token, "echo", std::to_string(i).c_str())));
        EXPECT_EQ(client.read_line(2000ms), "{\"ok\":true,\"result\":" + std::to_string(i) + "}");
    }
    EXPECT_TRUE(send(server.info(), "echo", Value(7), Timeouts{50ms, 30000ms, 2000ms}));
    // The send deadline is 500 ms: the server must have dropped the stuck client by itself.
    for (int i = 0; i < 1000 && !finished; ++i) std::this_thread::sleep_for(10ms);
    // Must be taken before the shutdown below, which would make the writer finish as well and hide
    // that the server did not act. The wait above lasts at most about 1000 times 10 ms, or 10 s.
    const bool dropped_by_server = finished;
    // Wakes a writer that is still blocked, since the join would otherwise hang.
    if (!finished) ::shutdown(stuck->get(), SHUT_RDWR);
    writer.join();
    EXPECT_TRUE(dropped_by_server) << "the server kept a client that takes no byte of its replies";
    EXPECT_TRUE(dropped);
}

TEST(InstanceServerTest, AConnectionMustProveItsTokenSoon) {
    TempRegistry reg;
    EchoServer server({50ms, 30000ms, 60000ms, 300ms});
    ASSERT_TRUE(server.serving);
    const std::string& token = server.info().token;
    {
        SCOPED_TRACE("silent");
        LineClient client(server.info().port);
        EXPECT_TRUE(client.closed_within(3000ms));
    }
    {
        SCOPED_TRACE("wrong tokens only");
        LineClient client(server.info().port);
        const auto begin = std::chrono::steady_clock::now();
        bool closed = false;
        // Each refused request gets a reply, so the connection is busy the whole time; that must
        // not extend the 300 ms.
        while (!closed && std::chrono::steady_clock::now() - begin < 3s) {
            client.write(request("0", "echo"));
            client.read_line(100ms, &closed);
        }
        EXPECT_TRUE(closed);
    }
    {
        SCOPED_TRACE("a proven connection stays");
        LineClient client(server.info().port);
        ASSERT_TRUE(client.write(request(token, "echo", "1")));
        EXPECT_EQ(client.read_line(), "{\"ok\":true,\"result\":1}");
        // Twice the 300 ms limit, so the limit must have ended with the first accepted request.
        std::this_thread::sleep_for(600ms);
        ASSERT_TRUE(client.write(request(token, "echo", "2")));
        EXPECT_EQ(client.read_line(), "{\"ok\":true,\"result\":2}");
    }
}

TEST(InstanceServerTest, AFaultInOneConnectionEndsOnlyThatConnection) {
    TempRegistry reg;
    EchoServer server;
    ASSERT_TRUE(server.serving);
    const std::string& token = server.info().token;
    // Opened and used before the fault and used again after it, to show that a connection already
    // running is not harmed.
    LineClient other(server.info().port);
    ASSERT_TRUE(other.write(request(token, "echo", "1")));
    EXPECT_EQ(other.read_line(), "{\"ok\":true,\"result\":1}");
    LineClient faulty(server.info().port);
    ASSERT_TRUE(faulty.write(request(token, "throw")));
    EXPECT_TRUE(faulty.closed_within(5000ms));
    // Looked at before `list()`, which could itself delete an entry it takes for stale.
    EXPECT_TRUE(fs::exists(reg.folder() / entry_file_name(server.info())));
    EXPECT_EQ(list(), std::vector<InstanceInfo>{server.info()});
    ASSERT_TRUE(other.write(request(token, "echo", "2")));
    EXPECT_EQ(other.read_line(), "{\"ok\":true,\"result\":2}");
    // A new connection after the fault: the server still accepts, besides serving those it had.
    auto later = send(server.info(), "echo", Value(3));
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_EQ(*later, Value(3));
}

TEST(InstanceServerTest, PublishesAPrivateEntryAndRemovesItOnStop) {
    TempRegistry reg;
    OwnerProcess owner({"--kind", "clap"});
    ASSERT_TRUE(owner.serving());
    const InstanceInfo& info = owner.info();
    EXPECT_EQ(info.kind, FrontEnd::clap);
    EXPECT_EQ(info.token.size(), 32u);
    EXPECT_EQ(info.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    const fs::path entry = owner.entry(reg.folder());
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(entry.c_str(), &file), 0);
    ASSERT_EQ(::stat(reg.folder().c_str(), &folder), 0);
    // The file holds the token, so no other user may read it.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares the whole text, so key order, two-space indent and the lack of a final line end are
    // all fixed here.
    EXPECT_EQ(text, "{\n  \"pid\": " + std::to_string(info.pid) + ",\n  \"port\": " + std::to_string(info.port) +
                        ",\n  \"token\": \"" + info.token + "\",\n  \"kind\": \"clap\",\n  \"started\": " +
                        std::to_string(info.started) + "\n}");
    EXPECT_EQ(owner.stop(), 0);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(fs::is_empty(reg.folder()));  // no temporary file left either
}

TEST(InstanceServerTest, EntryOfAKilledOwnerIsRemovedByTheNextListing) {
    TempRegistry reg;
    OwnerProcess owner;
    ASSERT_TRUE(owner.serving());
    const fs::path entry = owner.entry(reg.folder());
    owner.kill_now();
    // The killed owner left its file behind; without this check the last one could pass for the
    // wrong reason.
    ASSERT_TRUE(fs::exists(entry));
    // Looking the pid up lists the folder first, which finds the process dead and deletes its
    // entry.
    EXPECT_FALSE(find(std::to_string(owner.info().pid)));
    EXPECT_FALSE(fs::exists(entry));
}

TEST(InstanceServerTest, StopEndsTheThreadAndRemovesTheEntry) {
    TempRegistry reg;
    // Both servers share this process and its pid, so their entries must be told apart by
    // something else, and stopping one must not take the other's file.
    EchoServer first, second;
    ASSERT_TRUE(first.serving && second.serving);
    EXPECT_EQ(first.info().pid, second.info().pid);
    EXPECT_NE(first.info().port, second.info().port);
    EXPECT_EQ(list().size(), 2u);
    first.stop();
    EXPECT_EQ(list(), std::vector<InstanceInfo>{second.info()});
}

TEST(InstanceServerTest, RefusesARegistryFolderOthersMayWrite) {
    TempRegistry reg;
    // The folder has to exist before its mode can be opened up. The server must then refuse it
    // instead of putting the mode right.
    reg.create();
    ::chmod(reg.folder().c_str(), 0777);
    auto started = serve(FrontEnd::vst3, Executor{[](const std::string&, Value v) -> CmdResult<Value> { return v; },
                                          [] { return true; }});
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().message.find("writable by other users"), std::string::npos);
}

// Other local users may open and close connections to the port as fast as they can; every
// request with the right token still gets its reply, on its first connection.
TEST(InstanceServerTest, TheOwnersRequestsGoThroughWhileOthersFloodThePort) {
    TempRegistry reg;
    EchoServer server;
    ASSERT_TRUE(server.serving);
    const std::string& token = server.info().token;
    const std::uint16_t port = server.info().port;
    std::atomic<bool> flooding{true};
    std::atomic<int> floods{0};
    std::vector<std::thread> flooders;
    // Each flood connection leaves a port of ours waiting a minute: 12000 in all stay well
    // inside the ephemeral range, so that the requests always find a port.
    for (int t = 0; t < 8; ++t)
        flooders.emplace_back([&] {
            // The connection is a temporary that closes as soon as the condition is evaluated, so
            // each pass opens and closes without sending a byte.
            for (int n = 0; n < 1500 && flooding; ++n)
                if (detail::connect_loopback(port, 1000ms)) ++floods;
        });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int answered = 0, asked = 0;
    // `asked` goes up after each pass, so a run cut short by the 60 s deadline shows as fewer than
    // 40 asked and is told apart from requests that got no reply.
    for (int i = 0; i < 40 && std::chrono::steady_clock::now() < deadline; ++i, ++asked) {
        LineClient client(port);
        const std::string n = std::to_string(i);
        if (client.write(request(token, "echo", n.c_str())) &&
            client.read_line(2000ms) == "{\"ok\":true,\"result\":" + n + "}")
            ++answered;
    }
    int sent = 0;
    for (int i = 0; i < 20 && std::chrono::steady_clock::now() < deadline; ++i) {
        auto reply = send(server.info(), "echo", Value(i), Timeouts{50ms, 30000ms, 2000ms});
        if (reply && *reply == Value(i)) ++sent;
        else if (!reply) ADD_FAILURE() << reply.error().message;
    }
    // Ends the flood early; without it the join would wait for all 12000 attempts.
    flooding = false;
    for (std::thread& t : flooders) t.join();
    EXPECT_EQ(asked, 40);
    EXPECT_EQ(answered, 40) << "of 40 requests on single connections";
    EXPECT_EQ(sent, 20) << "of 20 sent by the client";
    // Guards against a hollow pass: if hardly any flood connection succeeded, the counts above
    // would prove nothing.
    EXPECT_GT(floods.load(), 200) << "the flood ran";
}

TEST(InstanceServerTest, TwoOwnersServeTwoClientsAtOnce) {
    TempRegistry reg;
    OwnerProcess a({"--kind", "vst3"}), b({"--kind", "clap"});
    ASSERT_TRUE(a.serving() && b.serving());
    EXPECT_EQ(list().size(), 2u);
    std::atomic<int> failures{0};
    auto client = [&](const InstanceInfo& x, const InstanceInfo& y) {
        for (int i = 0; i < 10; ++i) {
            if (!send(i % 2 ? x : y, "edit.history", Value())) ++failures;
            // Failure with exactly this message is the expected outcome, as nothing was edited; a
            // success or another error counts against the test.
            auto undo = send(i % 2 ? y : x, "edit.undo", Value());
            if (undo || undo.error().message != "nothing to undo") ++failures;
        }
    };
    // The second thread gets the owners swapped. In round 0 the first asks `b` for its history and
    // `a` to undo while the second does the reverse, so each owner serves both clients.
    std::thread one(client, a.info(), b.info()), two(client, b.info(), a.info());
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace zandrel_vocrest_commands::instance
