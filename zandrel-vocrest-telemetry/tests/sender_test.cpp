// The endpoint address, the curl transport (through a fake curl), and the spool: claiming
// the files of ended processes and draining them.
#include <gtest/gtest.h>

#include <algorithm>

#include "telemetry_fixtures.h"
#include "zandrel_vocrest_telemetry/contract.h"
#include "zandrel_vocrest_telemetry/sender.h"

namespace sender = zandrel_vocrest_telemetry::sender;
namespace fs = std::filesystem;
using telemetry_test::read_text;
using telemetry_test::RecordingTransport;
using telemetry_test::TempFolder;
using telemetry_test::write_text;

namespace {

// The smallest body the spool code can judge: "timestamp_micros" gives its age, and "n" tells the
// bodies of a test apart. The spacing matters, since one test picks a body by the text of its "n"
// member.
std::string body_at(std::int64_t micros, int n = 0) {
    return R"({"n": )" + std::to_string(n) + R"(, "timestamp_micros": )" + std::to_string(micros) + "}";
}

// A line end at the very end adds no empty line, and a last line without one is kept. In that case
// `end` is npos, and substr cuts the overlong count at the end of the text.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

TEST(SenderTest, SecretGoesOnlyToTheBuiltInEndpoint) {
    const sender::BuildEndpoint build{"https://collect.example/mp/collect", "G-ABCDEF1234", "SeCrEt0123456789abcdef"};
    EXPECT_EQ(sender::endpoint_url("", build),
              "https://collect.example/mp/collect?measurement_id=G-ABCDEF1234&api_secret=SeCrEt0123456789abcdef");
    // An address set from outside gets the measurement id but not the secret, which belongs to the
    // built-in receiver alone.
    EXPECT_EQ(sender::endpoint_url("http://127.0.0.1:9/c", build), "http://127.0.0.1:9/c?measurement_id=G-ABCDEF1234");
    // The address already has a query, so the id is joined with "&" instead of a second "?".
    EXPECT_EQ(sender::endpoint_url("http://127.0.0.1:9/c?a=1", build), "http://127.0.0.1:9/c?a=1&measurement_id=G-ABCDEF1234");
    // A build without its settings sends nothing to the built-in endpoint, and the
    // address of one's own receiver is taken as it is.
    EXPECT_EQ(sender::endpoint_url("", {"https://collect.example/mp/collect", "", ""}), "");
    // One of the two settings is not enough: with the id but no secret the address stays empty,
    // which means that nothing is sent.
    EXPECT_EQ(sender::endpoint_url("", {"https://collect.example/mp/collect", "G-ABCDEF1234", ""}), "");
    EXPECT_EQ(sender::endpoint_url("http://127.0.0.1:9/c", {"", "", ""}), "http://127.0.0.1:9/c");
}

TEST(SenderTest, WithoutSecretRemovesEveryValue) {
    // The value ends at the next "&" or blank. The key stays in the text, so the message still
    // shows that a secret was part of the address.
    EXPECT_EQ(sender::without_secret("curl: (22) https://h/c?measurement_id=G-1&api_secret=abc123&x=1 failed"),
              "curl: (22) https://h/c?measurement_id=G-1&api_secret=&x=1 failed");
    EXPECT_EQ(sender::without_secret("api_secret=a api_secret=b"), "api_secret= api_secret=");
    EXPECT_EQ(sender::without_secret("nothing to hide"), "nothing to hide");
}

// The arguments of a running process can be listed by others on the system, so the address, which
// holds the secret, must not be among them. It goes through a config read from descriptor 3, and
// the body goes through standard input. The fake curl writes down what it received in all three
// ways.
TEST(SenderTest, CurlGetsTheAddressThroughItsConfigAndTheBodyOnStandardInput) {
    TempFolder folder;
    const fs::path curl = telemetry_test::write_fake_curl(folder.path, 0, "");
    sender::HttpTransport transport(curl.string(), 7);
    // The quote inside the secret would end the quoted config value early; the expected config
    // shows it escaped with a backslash.
    const std::string url = "https://h/mp/collect?measurement_id=G-1&api_secret=s3cr3t\"q";
    ASSERT_TRUE(transport.post(url, R"({"a": 1})").has_value());

    const std::vector<std::string> argv = lines_of(read_text(folder.path / "argv"));
    const std::vector<std::string> expected = {"--silent", "--show-error", "--fail", "--max-time", "7",
                                               "--proto", "=http,https", "-X", "POST", "-H",
                                               "Content-Type: application/json", "--data-binary", "@-", "-K",
                                               "/dev/fd/3"};
    // The arguments are compared as a whole, so an address slipping in anywhere fails the test.
    // The 7 is the timeout given to the constructor.
    EXPECT_EQ(argv, expected);
    EXPECT_EQ(read_text(folder.path / "config"), "url = \"https://h/mp/collect?measurement_id=G-1&api_secret=s3cr3t\\\"q\"\n");
    EXPECT_EQ(read_text(folder.path / "stdin"), R"({"a": 1})");
}

TEST(SenderTest, FailedPostsAreCountedSpooledAndShownWithoutTheSecret) {
    TempFolder folder;
    // The message starts with an empty line, is padded with blanks and has a second line. The
    // first non-blank line, trimmed, becomes the error text.
    const fs::path curl = telemetry_test::write_fake_curl(
        folder.path, 22, "\n  curl: (22) The requested URL returned error: 400 for https://h/c?api_secret=s3cr3t  \nmore");
    // The transport passes curl's words on unchanged, secret included; removing it is left to
    // Sender, whose status is checked further down.
    EXPECT_EQ(sender::HttpTransport(curl.string(), 10).post("https://h/c", "{}").error().text(),
              "curl: (22) The requested URL returned error: 400 for https://h/c?api_secret=s3cr3t");
    EXPECT_EQ(sender::HttpTransport((folder.path / "no-such-curl").string(), 10).post("https://h/c", "{}").error().text(),
              "curl is not available");
    // When curl fails without saying anything, its exit code makes up the message.
    EXPECT_EQ(sender::HttpTransport(telemetry_test::write_fake_curl(folder.path, 3, "").string(), 10)
                  .post("https://h/c", "{}")
                  .error()
                  .text(),
              "curl exited with 3");
    // A line break in the address would start a second config line and so add an option of its
    // own; such an address is refused with a message instead of being passed on.
    EXPECT_EQ(sender::HttpTransport(curl.string(), 10).post("https://h/c\nurl = x", "{}").error().text(),
              "telemetry address holds a control character");

    const fs::path failing = telemetry_test::write_fake_curl(folder.path, 22, "error for https://h/c?api_secret=s3cr3t");
    sender::Sender sending("https://h/c?api_secret=s3cr3t", folder.path / "telemetry", true,
                           std::make_shared<sender::HttpTransport>(failing.string(), 10));
    // False means that the body was not delivered. It goes to the end of this process's own spool,
    // so the order of the attempts is kept for a later drain.
    EXPECT_FALSE(sending.post_or_spool(body_at(1)));
    EXPECT_FALSE(sending.post_or_spool(body_at(2)));
    const sender::SendStatus status = sending.status();
    EXPECT_EQ(status.failed, 2u);
    // The status can be shown to the user, so here the secret's value is gone while the rest of
    // the message stays.
    EXPECT_EQ(status.last_problem, "error for https://h/c?api_secret=");
    EXPECT_EQ(sender::read_lines(sending.own_spool()), (std::vector<std::string>{body_at(1), body_at(2)}));
    // The debug record keeps every attempt, failed ones too.
    EXPECT_EQ(sender::read_lines(folder.path / "telemetry" / "sent.jsonl").size(), 2u);
}

TEST(SenderTest, PidFromName) {
    // The number directly after the prefix counts, so "sending-77-spool-5" names the claiming
    // process 77, not the 5 of the original spool. 0 stands for no usable id: no digits, another
    // prefix, or a number above 4294967295, the largest that fits in 32 bits.
    EXPECT_EQ(sender::pid_from_name("spool-123.jsonl", "spool-"), 123u);
    EXPECT_EQ(sender::pid_from_name("spool-.jsonl", "spool-"), 0u);
    EXPECT_EQ(sender::pid_from_name("sending-77-spool-5.jsonl", "sending-"), 77u);
    EXPECT_EQ(sender::pid_from_name("spool-99999999999.jsonl", "spool-"), 0u);
    EXPECT_EQ(sender::pid_from_name("other-1.jsonl", "spool-"), 0u);
}

TEST(SenderTest, ClaimTakesOnlyFilesOfEndedProcesses) {
    TempFolder folder;
    // The names cover spools and claimed files of a running process (77), of ended ones (78, 79)
    // and of the claiming process itself (100), one without a number, and two that don't fit the
    // pattern.
    for (const char* name : {"spool-77.jsonl", "spool-78.jsonl", "spool-100.jsonl", "spool-x.jsonl",
                             "sending-79-sending-5-spool-5.jsonl", "sending-100-spool-6.jsonl", "sending-77-spool-8.jsonl",
                             "notes.jsonl", "spool-81.txt"})
        write_text(folder.path / name, body_at(1) + "\n");
    std::vector<std::uint32_t> probed;
    const sender::RunningTest running = [&](std::uint32_t pid) {
        probed.push_back(pid);
        return pid == 77;
    };
    // A claim is a rename to "sending-100-" plus the original spool name. Claim prefixes from
    // earlier processes are dropped, so "sending-79-sending-5-spool-5" becomes
    // "sending-100-spool-5" and names don't grow with each takeover. "spool-x" names no process
    // that could still be writing and is taken too.
    std::vector<fs::path> claimed = sender::claim_leftovers(folder.path, 100, running);
    std::vector<std::string> names;
    for (const fs::path& path : claimed) names.push_back(path.filename().string());
    // A folder is listed in no fixed order, so both the names and the probed ids are sorted before
    // they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"sending-100-spool-5.jsonl", "sending-100-spool-78.jsonl",
                                               "sending-100-spool-x.jsonl"}));
    for (const char* kept : {"spool-77.jsonl", "spool-100.jsonl", "sending-100-spool-6.jsonl", "sending-77-spool-8.jsonl",
                             "notes.jsonl", "spool-81.txt"})
        EXPECT_TRUE(fs::exists(folder.path / kept)) << kept;
    std::sort(probed.begin(), probed.end());
    // 77 is asked about twice, once for its own spool and once for the file it has claimed.
    EXPECT_EQ(probed, (std::vector<std::uint32_t>{77, 77, 78, 79}));  // never the own id, never for "spool-x"
}

TEST(SenderTest, LinkedSpoolsAreNeitherClaimedNorPosted) {
    TempFolder folder;
    const std::int64_t now = zandrel_vocrest_telemetry::contract::now_micros();
    const fs::path secret = folder.path / "secret.txt";
    // The line is fresh and well formed, so it would be posted if the link were followed; its age
    // can't be what keeps it back.
    write_text(secret, body_at(now, 9) + "\n");
    fs::create_symlink(secret, folder.path / "spool-5.jsonl");
    // No process counts as running, which leaves the link as the sole reason for an empty claim.
    EXPECT_TRUE(sender::claim_leftovers(folder.path, 100, [](std::uint32_t) { return false; }).empty());

    auto transport = std::make_shared<RecordingTransport>();
    sender::Sender sending("http://127.0.0.1:9/c", folder.path, false, transport);
    // drain_file gets the link directly and must refuse it by itself, without relying on the claim
    // before it.
    sending.drain_file(folder.path / "spool-5.jsonl");
    EXPECT_TRUE(transport->bodies().empty());
    EXPECT_EQ(read_text(secret), body_at(now, 9) + "\n");
}

TEST(SenderTest, AHugeSpoolIsReadOnlyForItsNewestLines) {
    TempFolder folder;
    const std::int64_t now = zandrel_vocrest_telemetry::contract::now_micros();
    const fs::path file = folder.path / "sending-1-spool-2.jsonl";
    {
        // 3 MiB of lines, the newest last; before, the whole file was read into memory.
        std::string text;
        for (int i = 0; text.size() < (std::size_t{3} << 20); ++i) text += body_at(now, i) + "\n";
        write_text(file, text);
    }
    auto transport = std::make_shared<RecordingTransport>();
    sender::Sender sending("http://127.0.0.1:9/c", folder.path, false, transport);
    const std::vector<std::string> lines = sender::read_lines(file);
    ASSERT_FALSE(lines.empty());
    // The length with n = 0 is the shortest a line can have here, so the product never exceeds the
    // bytes really read, and these must stay within 1 MiB.
    EXPECT_LE(lines.size() * body_at(now, 0).size(), std::size_t{1} << 20);
    const std::string last = lines.back();
    sending.drain_file(file);
    // Two limits apply in turn: the reading stops at 1 MiB, and of the lines read the newest 200
    // are posted.
    ASSERT_EQ(transport->bodies().size(), 200u);
    EXPECT_EQ(transport->bodies().back(), last);
    // Every line posted is whole.
    for (const std::string& body : transport->bodies()) EXPECT_EQ(body.front(), '{');
}

TEST(SenderTest, DrainPostsWantedLinesAndKeepsFailures) {
    TempFolder folder;
    const std::int64_t now = zandrel_vocrest_telemetry::contract::now_micros();
    // One hour in microseconds, the unit of the timestamps: 3600 times 1,000,000.
    const std::int64_t hour = 3'600'000'000;
    auto transport = std::make_shared<RecordingTransport>();
    // The comma after the 2 keeps the text from matching a longer number such as 20.
    transport->fail_when = R"("n": 2,)";
    sender::Sender sending("http://127.0.0.1:9/c", folder.path, false, transport);

    const fs::path file = folder.path / "sending-1-spool-2.jsonl";
    // Six lines, two of them worth posting. The one 73 hours old is too old, the blank one and the
    // one that is not JSON are dropped, and the timestamp 0 counts as missing or far too old. Left
    // are n = 1, one hour old, and n = 2, which the transport will fail.
    write_text(file, body_at(now - 73 * hour, 0) + "\n  \n" + body_at(now - hour, 1) + "\nnot json\n" + body_at(0, 3) + "\n" +
                         body_at(now, 2) + "\n");
    sending.drain_file(file);
    // The recording transport notes a body before failing it, so n = 2 appears here although it
    // was not delivered.
    EXPECT_EQ(transport->bodies(), (std::vector<std::string>{body_at(now - hour, 1), body_at(now, 2)}));
    // The file is rewritten with just the failed line; delivered and unwanted ones are gone, so a
    // later drain doesn't post them again.
    EXPECT_EQ(read_text(file), body_at(now, 2) + "\n");
    EXPECT_FALSE(fs::exists(fs::path(file.string() + ".tmp")));

    transport->fail_when.clear();
    // Now the remaining line is accepted, nothing is left to keep, and the file is deleted rather
    // than left empty.
    sending.drain_file(file);
    EXPECT_FALSE(fs::exists(file));

    write_text(file, " \n\n");
    sending.drain_file(file);
    EXPECT_FALSE(fs::exists(file));
    // The three are n = 1, the failed n = 2 and its repeat; the blank file added none.
    EXPECT_EQ(transport->bodies().size(), 3u);

    std::vector<std::string> many;
    for (int i = 0; i < 250; ++i) many.push_back(body_at(now, i));
    const std::vector<std::string> wanted = sender::still_wanted(many, now);
    ASSERT_EQ(wanted.size(), 200u);
    // Of 250 fresh lines the first 50, which are the oldest in the file, are given up, so the kept
    // ones start at n = 50.
    EXPECT_EQ(wanted.front(), body_at(now, 50));
}
