/*
 * Runs the client's `send` against small servers on real loopback sockets, each with a thread of
 * its own. One server records the request and answers with fixed bytes or silence; the other
 * resets connections before it answers. The tests compare the exact request line, the resulting
 * value and the wording of each error, including those for refusal, time-out, overlong replies and
 * repeated resets. A server's thread must be joined before what it recorded is read.
 */
#include "zandrel_vocrest_commands/instance_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "instance_fixtures.h"
#include "zandrel_vocrest_json/writer.h"

namespace zandrel_vocrest_commands::instance {
namespace {

using namespace fixtures;

// A server for one connection that records the request line and answers with fixed bytes
// (or, with `reply` unset, keeps quiet until the client gives up).
class CannedServer {
public:
    // The listener is built before the thread starts, so info() can give its port as soon as the
    // constructor returns.
    explicit CannedServer(std::optional<std::string> reply) : listener_(4) {
        thread_ = std::thread([this, reply = std::move(reply)] {
            // The wait is bounded, so the thread ends, and the destructor's join returns, even if
            // no client ever connects.
            pollfd p{listener_.fd.get(), POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return;
            detail::Fd connection(::accept(listener_.fd.get(), nullptr, nullptr));
            char chunk[4096];
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            // The request may arrive in pieces, so they are appended until a line feed turns up.
            // Polling in steps of 100 ms lets the loop look at its deadline.
            while (request_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
                pollfd q{connection.get(), POLLIN, 0};
                if (::poll(&q, 1, 100) <= 0) continue;
                ssize_t n = ::recv(connection.get(), chunk, sizeof chunk, 0);
                if (n <= 0) return;
                request_.append(chunk, static_cast<std::size_t>(n));
            }
            if (reply) {
                (void)detail::write_all(connection.get(), *reply);
                // Returning closes the connection, which the client sees as the end of the stream.
                // For an empty reply that is all it gets.
                return;
            }
            // Quiet until the client closes its side.
            pollfd q{connection.get(), POLLIN, 0};
            ::poll(&q, 1, 5000);
        });
    }
    ~CannedServer() {
        if (thread_.joinable()) thread_.join();
    }
    InstanceInfo info() const { return InstanceInfo{42, listener_.port, "feedface", FrontEnd::vst3, 1}; }
    // Waits for the thread first, as it writes `request_` without a lock. The join is done once,
    // so later calls simply return the text.
    std::string request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    // The thread uses the two members above it; the destructor's join ends it before they are
    // destroyed.
    Listener listener_;
    std::string request_;
    std::thread thread_;
};

TEST(InstanceClientTest, WritesOneCompactRequestLine) {
    CannedServer server("{\"ok\":true,\"result\":[1]}\n");
    auto result = send(server.info(), "note.set_pitch", Value::array({nullptr, 2}));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, Value::array({1}));
    // Compared byte for byte, so the order of the members, the lack of blanks and the single line
    // feed at the end are all fixed.
    EXPECT_EQ(server.request(), "{\"args\":[null,2],\"command\":\"note.set_pitch\",\"token\":\"feedface\"}\n");
}

TEST(InstanceClientTest, TurnsRepliesIntoResultsOrErrors) {
    struct Case {
        std::string reply;
        std::optional<Value> result;
        std::string error;  // a prefix of the error text
    };
    // Success needs "ok" to be the boolean true: the string "true" counts as a refusal, even with
    // a result beside it. A missing result gives a default Value, and blanks or a carriage return
    // around the reply do no harm.
    const std::vector<Case> cases = {
        {"{\"ok\":true}\n", Value(), ""},
        {" {\"ok\":true,\"result\":{\"a\":1}} \r\n", Value::object({{"a", 1}}), ""},
        {"{\"error\":\"nothing to undo\",\"ok\":false}\n", std::nullopt, "nothing to undo"},
        // Every error but the instance's own names the instance; "{}" stands for its pid and port.
        {"{\"ok\":false}\n", std::nullopt, "the instance {} refused the command"},
        {"{\"error\":5,\"ok\":false}\n", std::nullopt, "the instance {} refused the command"},
        {"{\"ok\":\"true\",\"result\":1}\n", std::nullopt, "the instance {} refused the command"},
        {"[true]\n", std::nullopt, "the instance {} refused the command"},
        {"", std::nullopt, "bad answer from the instance {}: "},
        {"{\"ok\":tru\n", std::nullopt, "bad answer from the instance {}: "},
        {"\"\xff\"\n", std::nullopt, "instance {}: stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        CannedServer server(c.reply);
        auto result = send(server.info(), "edit.undo", Value());
        if (c.result) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(*result, *c.result);
        } else {
            ASSERT_FALSE(result);
            std::string error = c.error;
            if (const auto at = error.find("{}"); at != std::string::npos)
                error.replace(at, 2, "pid 42 port " + std::to_string(server.info().port));
            // rfind from position 0 matches only at the start, so the rest of the message, such as
            // the parser's own words, is left open.
            EXPECT_EQ(result.error().message.rfind(error, 0), 0u) << result.error().message;
        }
    }
}

TEST(InstanceClientTest, NamesTheInstanceThatCannotBeReached) {
    std::uint16_t port = 0;
    {
        // Once its one connection is served, the server goes at the end of this block and its
        // listener closes, which leaves a port that refuses connections. Without the write, the
        // destructor would sit out the thread's 5 s wait.
        CannedServer gone("");
        port = gone.info().port;
        LineClient(port).write("\n");  // let the canned server end
    }
    auto result = send(InstanceInfo{4242, port, "t", FrontEnd::ara, 1}, "edit.undo", Value());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "instance pid 4242 port " + std::to_string(port) + ": " + detail::errno_text(ECONNREFUSED));
}

TEST(InstanceClientTest, GivesUpWhenNoAnswerComesInTime) {
    CannedServer quiet(std::nullopt);
    // The third time-out, 200 ms, is the one the message gives as 0.2 s. The server holds the
    // connection open meanwhile; closing it would end the reply instead of letting the time run
    // out.
    auto result = send(quiet.info(), "edit.undo", Value(), Timeouts{50ms, 30000ms, 200ms});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the instance pid 42 port " + std::to_string(quiet.info().port) +
                                          " did not answer within 0.2 s");
}

TEST(InstanceClientTest, GivesUpWhenTheRequestIsNotTakenInTime) {
    // A listener that never accepts: the connection opens, but nobody reads the request.
    const Listener listener(4);
    const std::uint16_t port = listener.port;
    ASSERT_NE(port, 0);
    // The 64 MiB string makes the send itself stall. A short request would fit into the kernel's
    // socket buffers and count as sent although nobody reads it.
    auto result = send(InstanceInfo{7, port, "t", FrontEnd::vst3, 1}, "edit.paste", Value(std::string(64u << 20, 'x')),
                       Timeouts{50ms, 30000ms, 300ms});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the instance pid 7 port " + std::to_string(port) + " did not answer within 0.3 s");
}

TEST(InstanceClientTest, CapsTheReplyAsTheServerCapsRequests) {
    // There is no line feed in these bytes, so only the length can stop the client, at the latest
    // 65536 bytes past the limit.
    CannedServer flood(std::string(max_request_line + (1 << 16), 'x'));
    auto result = send(flood.info(), "edit.undo", Value());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "bad answer from the instance pid 42 port " + std::to_string(flood.info().port) +
                                          ": the reply is longer than 16 MiB");
}

// A listener that resets its first `resets` connections as soon as their request has come,
// without taking it, and answers the next one.
class ResettingServer {
public:
    ResettingServer(int resets, std::string reply) : listener_(4) {
        thread_ = std::thread([this, resets, reply = std::move(reply)] {
            // Takes resets + 1 connections: with `resets` 1, the first is reset and the second
            // answered.
            for (int i = 0; i <= resets; ++i) {
                pollfd p{listener_.fd.get(), POLLIN, 0};
                if (::poll(&p, 1, 5000) <= 0) return;
                detail::Fd connection(::accept(listener_.fd.get(), nullptr, nullptr));
                ++connections_;
                pollfd q{connection.get(), POLLIN, 0};
                // Waits until request bytes have arrived but leaves them unread, so the reset hits
                // a client that has already begun to send.
                if (::poll(&q, 1, 5000) <= 0) return;
                if (i < resets) {
                    // Lingering switched on with a time of zero makes close send a reset instead
                    // of an orderly end. The close comes when `connection` leaves scope at the
                    // `continue`.
                    const linger abort_on_close{1, 0};
                    ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
                    continue;
                }
                char chunk[4096];
                (void)::recv(connection.get(), chunk, sizeof chunk, 0);
                (void)detail::write_all(connection.get(), reply);
            }
        });
    }
    ~ResettingServer() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    InstanceInfo info() const { return InstanceInfo{42, listener_.port, "feedface", FrontEnd::vst3, 1}; }
    // The count is final only after the join, which waits until the loop has had all its
    // connections or one of its 5 s waits has run out.
    int connections() {
        join();
        return connections_;
    }

private:
    Listener listener_;
    int connections_ = 0;
    std::thread thread_;
};

TEST(InstanceClientTest, SendsOnceMoreWhenTheServerResetsTheConnectionBeforeAReply) {
    {
        SCOPED_TRACE("reset once");
        ResettingServer server(1, "{\"ok\":true,\"result\":3}\n");
        auto result = send(server.info(), "edit.undo", Value(), Timeouts{50ms, 30000ms, 5000ms});
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, Value(3));
        // One connection that was reset and one that was answered.
        EXPECT_EQ(server.connections(), 2);
    }
    {
        SCOPED_TRACE("reset twice");
        // A third connection would be answered with ok, so a client that tried three times would
        // succeed and fail the check below.
        ResettingServer server(2, "{\"ok\":true}\n");
        auto result = send(server.info(), "edit.undo", Value(), Timeouts{50ms, 30000ms, 5000ms});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "instance pid 42 port " + std::to_string(server.info().port) + ": " +
                                              detail::errno_text(ECONNRESET) +
                                              ", on a second connection too: the instance took no request");
        // Only once more: the connection after the client's two is this test's own.
        LineClient(server.info().port).write("\n");
        // Had the client stopped after one connection, the test's own would be the second and the
        // count would stay at 2.
        EXPECT_EQ(server.connections(), 3);
    }
}

}  // namespace
}  // namespace zandrel_vocrest_commands::instance
