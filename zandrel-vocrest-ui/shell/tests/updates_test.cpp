/*
 * Exercises the update check from version text to the line shown to the user. A check runs a fetch
 * function and stores its outcome in a shared StatusCell, which the tests poll until it leaves
 * Checking and then turn into text with message. Canned replies cover parsing and comparison, a
 * local receiver covers the curl fetch, and direct calls cover a fetch that cannot run. The
 * expected lines assume that current_version is 0.6.3.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "zandrel_vocrest_testing/local_receiver.h"
#include "zandrel_vocrest_ui/updates.h"

namespace zandrel_vocrest_ui::updates {
namespace {

using zandrel_vocrest_testing::LocalReceiver;

// The status once the running check has stored its answer (bounded wait).
UpdateStatus settled(const StatusCell& cell) {
    // On a timeout the cell still holds Checking, so the caller compares "Checking for updates"
    // with its expected line and fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Any state but Checking ends the wait, Idle included, so this relies on start_check having
    // left Idle by the time it returns.
    while (std::holds_alternative<Checking>(cell.get()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return cell.get();
}

// Runs one whole check on a canned reply, with no network, and returns the line a user would read.
std::string shown(std::string_view reply) {
    auto cell = std::make_shared<StatusCell>();
    // The fetch function owns a copy of the text, so it does not depend on the storage behind the
    // view when it runs.
    const std::string text(reply);
    start_check([text]() -> zandrel_vocrest_math::Result<std::string> { return text; }, cell);
    return message(settled(*cell), current_version);
}

TEST(UpdateCheckTest, VersionsCompareByTheirNumbers) {
    struct Case {
        std::string_view text;
        std::vector<std::uint64_t> parts;
    };
    // Leading lower-case v's are dropped and a "-" ends the version, so "2.0.0-beta.1" gives 2, 0,
    // 0 without the last 1. A part that is no number counts as 0: the x in "0.7.x", the empty
    // parts of "+4..", the capital "V1", and the twenty nines, which exceed 64 bits.
    const Case cases[] = {{"0.6.3", {0, 6, 3}},       {"vv1.10", {1, 10}},
                          {"2.0.0-beta.1", {2, 0, 0}}, {"0.7.x", {0, 7, 0}},
                          {"+4..", {4, 0, 0}},         {"99999999999999999999.1", {0, 1}},
                          {"V1", {0}}};
    for (const Case& c : cases) EXPECT_EQ(version_parts(c.text), c.parts) << c.text;

    struct Order {
        std::string_view a, b;
        bool newer;
    };
    // Parts compare as numbers: 0.6.10 is newer than 0.6.3 because 10 exceeds 3, although as text
    // it would sort before it. Equal versions of different length are not newer in either
    // direction.
    const Order orders[] = {{"0.6.10", "0.6.3", true}, {"0.6.3.0", "0.6.3", false}, {"1.0", "1.0.0", false},
                            {"0.7.0-rc1", "0.6.3", true}, {"0.6.2", "0.6.3", false}, {"v0.6.4", "0.6.3", true},
                            // A part beyond the other's last counts against its 0.
                            {"0.6.3.1", "0.6.3", true}, {"0.6.3", "0.6.3.1", false}};
    for (const Order& o : orders) EXPECT_EQ(is_newer(o.a, o.b), o.newer) << o.a << " vs " << o.b;
}

TEST(UpdateCheckTest, RepliesBecomeTheLineThePageShows) {
    struct Case {
        std::string reply;
        std::string line;
    };
    // A reply without html_url falls back to the release page address. A tag that is not a string,
    // or a reply that is an array, counts as naming no release.
    const Case cases[] = {
        {R"({"tag_name": "v0.6.3", "html_url": "https://example.org/r/0.6.3"})",
         "Zandrel - Vocrest 0.6.3 is up to date. The newest release is 0.6.3."},
        {R"({"tag_name": "0.6.10", "html_url": "https://example.org/r/0.6.10"})",
         "Version 0.6.10 is available: https://example.org/r/0.6.10"},
        {R"({"tag_name": "0.7.0-beta"})", "Version 0.7.0-beta is available: " + release_page_address()},
        {R"({"tag_name": 7})", "The update check failed: the reply names no release"},
        {R"(["v9"])", "The update check failed: the reply names no release"},
        // Too many digits or parts is a garbled reply, never "up to date".
        {R"({"tag_name": "v)" + std::string(1000000, '9') + R"("})", "The update check failed: the reply's version is garbled"},
        {R"({"tag_name": "1.2.3.4.5.6.7"})", "The update check failed: the reply's version is garbled"},
        {R"({"tag_name": "v"})", "The update check failed: the reply's version is garbled"},
        {R"({"tag_name": "v1"} x)", ""},
    };
    for (const Case& c : cases) {
        // An empty line marks the reply with text after its JSON: only the start of the message is
        // compared, since the parser's own detail follows it.
        if (c.line.empty())
            EXPECT_TRUE(shown(c.reply).starts_with("The update check failed: the reply could not be read: ")) << c.reply;
        else
            EXPECT_EQ(shown(c.reply), c.line) << c.reply;
    }
    EXPECT_EQ(message(Idle{}, current_version), "");
    EXPECT_EQ(message(Checking{}, current_version), "Checking for updates");
}

// The real fetch through the system's curl, against a receiver on this machine.
TEST(UpdateCheckTest, FetchReadsNewerOlderAndGarbledRepliesFromAReceiver) {
    struct Case {
        std::string answer;
        std::string line;
    };
    const Case cases[] = {
        {LocalReceiver::json_answer(R"({"tag_name": "v0.9.0", "html_url": "http://127.0.0.1/r"})"),
         "Version 0.9.0 is available: http://127.0.0.1/r"},
        {LocalReceiver::json_answer(R"({"tag_name": "v0.5.1"})"),
         "Zandrel - Vocrest 0.6.3 is up to date. The newest release is 0.5.1."},
        {LocalReceiver::json_answer("<html>rate limited</html>"), "The update check failed: the reply could not be read: "},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         "The update check failed: curl: (22) The requested URL returned error: 404"},
    };
    for (const Case& c : cases) {
        // Each case gets its own receiver, so the request count below belongs to this fetch alone.
        LocalReceiver receiver(c.answer);
        auto cell = std::make_shared<StatusCell>();
        const std::string address = receiver.url("/repos/latest");
        start_check([address] { return fetch_from(address, "/usr/bin/curl"); }, cell);
        const std::string line = message(settled(*cell), current_version);
        // Only the start is compared, because the unreadable HTML reply ends in the parser's
        // detail.
        EXPECT_TRUE(line.starts_with(c.line)) << line;
        const auto requests = receiver.requests();
        // Exactly one request also shows that the 404 is not retried, and it guards the index
        // below.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].line, "GET /repos/latest HTTP/1.1");
    }
}

TEST(UpdateCheckTest, CurlThatCannotRunOrFailsSilentlyIsReported) {
    auto missing = fetch_from("http://127.0.0.1:9/", "/nonexistent/curl");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "curl could not run: No such file or directory");
    // This program exits with a failure and prints nothing, so the error text is empty and the
    // message ends right after its colon.
    auto silent = fetch_from("http://127.0.0.1:9/", "/bin/false");
    ASSERT_FALSE(silent);
    EXPECT_EQ(message(Failed{silent.error().text()}, current_version), "The update check failed: ");
    // Test runs never reach the release address: the environment forbids it.
    ::setenv("ZANDREL_VOCREST_TELEMETRY", "off", 1);
    // The refusal comes back as an ordinary error, in the same form as a failed fetch.
    auto forbidden = fetch_latest();
    ASSERT_FALSE(forbidden);
    EXPECT_EQ(forbidden.error().text(), "update checks are turned off in this environment");
}

}  // namespace
}  // namespace zandrel_vocrest_ui::updates
