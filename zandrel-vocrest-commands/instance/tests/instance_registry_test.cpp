#include "zandrel_vocrest_commands/instance_registry.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "instance_fixtures.h"

namespace zandrel_vocrest_commands::instance {
namespace {

using namespace fixtures;

// A pid that no process has: a child that has already been reaped.
std::uint32_t dead_pid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<std::uint32_t>(child);
}

InstanceInfo entry(std::uint32_t pid, std::uint16_t port, FrontEnd kind, std::uint64_t started) {
    return InstanceInfo{pid, port, "0123456789abcdef0123456789abcdef", kind, started};
}


TEST(InstanceRegistryTest, ListKeepsLiveEntriesNewestFirstAndDeletesDeadOnes) {
    TempRegistry reg;
    const auto me = static_cast<std::uint32_t>(::getpid());
    const InstanceInfo older = entry(me, 40001, FrontEnd::vst3, 100), newer = entry(me, 40002, FrontEnd::clap, 200);
    const InstanceInfo dead = entry(dead_pid(), 40003, FrontEnd::ara, 300);
    reg.write(entry_file_name(older), entry_text(older));
    reg.write(entry_file_name(dead), entry_text(dead));
    // The array form reads too.
    reg.write(entry_file_name(newer), "[" + std::to_string(me) + ",40002,\"" + newer.token + "\",\"clap\",200]");
    // Ignored or unreadable: left in place.
    const std::vector<std::string> ignored = {"a.JSON",        "b.json.bak", "c.txt",          "empty.json",
                                              "twice.json",    "big-port.json", "VST3.json",   "blank-kind.json",
                                              "map-kind.json"};
    reg.write("a.JSON", entry_text(older));
    reg.write("b.json.bak", entry_text(older));
    reg.write("c.txt", entry_text(older));
    reg.write("empty.json", "{}");
    reg.write("twice.json", "{\"pid\":1,\"pid\":1,\"port\":1,\"token\":\"t\",\"kind\":\"ara\",\"started\":1}");
    reg.write("big-port.json", "{\"pid\":1,\"port\":65536,\"token\":\"t\",\"kind\":\"ara\",\"started\":1}");
    // A kind that is none of the front ends' texts, from a live process, is refused.
    for (const auto& [name, kind] : {std::pair{"VST3.json", "\"VST3\""}, std::pair{"blank-kind.json", "\"\""},
                                     std::pair{"map-kind.json", "{\"vst3\":null}"}})
        reg.write(name, "{\"pid\":" + std::to_string(me) + ",\"port\":40004,\"token\":\"t\",\"kind\":" + kind +
                            ",\"started\":400}");
    // A link to a valid entry is not followed.
    fs::create_symlink(reg.folder() / entry_file_name(older), reg.folder() / "link.json");

    EXPECT_EQ(list(), (std::vector<InstanceInfo>{newer, older}));
    EXPECT_FALSE(fs::exists(reg.folder() / entry_file_name(dead)));
    for (const std::string& name : ignored) EXPECT_TRUE(fs::exists(reg.folder() / name)) << name;
}

TEST(InstanceRegistryTest, FolderThatIsNotPrivateIsNotRead) {
    TempRegistry reg;
    const InstanceInfo info = entry(static_cast<std::uint32_t>(::getpid()), 40001, FrontEnd::vst3, 1);
    reg.write(entry_file_name(info), entry_text(info));
    ASSERT_EQ(list().size(), 1u);
    ::chmod(reg.folder().c_str(), 0777);
    EXPECT_TRUE(list().empty());
    EXPECT_FALSE(check_private_folder(reg.folder()));
}

TEST(InstanceRegistryTest, MissingFolderListsNothingAndFindNamesIt) {
    TempRegistry reg;
    EXPECT_TRUE(list().empty());
    auto found = find("any");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message,
              "no Zandrel - Vocrest instance is running (registry " + reg.folder().string() + ")");
}

TEST(InstanceRegistryTest, FindPicksByKindPidOrPortAmongReachableEntries) {
    TempRegistry reg;
    const auto me = static_cast<std::uint32_t>(::getpid());
    Listener a, b, c;
    // Two vst3 entries started in the same second, a newer clap entry whose port is also the
    // number of the pid-selected case below, and a live entry nobody listens for.
    const InstanceInfo vst3_low = entry(me, std::min(a.port, b.port), FrontEnd::vst3, 100);
    const InstanceInfo vst3_high = entry(me, std::max(a.port, b.port), FrontEnd::vst3, 100);
    const InstanceInfo clap = entry(me, c.port, FrontEnd::clap, 200);
    Listener gone;
    const std::uint16_t silent_port = gone.port;
    gone.fd = detail::Fd();
    const InstanceInfo silent = entry(1, silent_port, FrontEnd::ara, 300);  // pid 1 lives
    for (const InstanceInfo& e : {vst3_low, vst3_high, clap, silent}) reg.write(entry_file_name(e), entry_text(e));

    struct Case {
        std::string selector;
        std::optional<std::uint16_t> port;
        std::string error;
    };
    std::vector<InstanceInfo> live;  // equal `started` keeps the folder's order
    for (const InstanceInfo& e : list())
        if (e.port != silent_port) live.push_back(e);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live.front(), clap);
    const std::string many =
        "3 Zandrel - Vocrest instances are running; name one by pid or port: " + describe(live);
    const std::vector<Case> cases = {
        {"vst3", vst3_high.port, ""},
        {" clap\t", clap.port, ""},
        {"+" + std::to_string(vst3_low.port), vst3_low.port, ""},
        {std::to_string(me), clap.port, ""},  // first in list order, the newest
        {"standalone", std::nullopt, "no running Zandrel - Vocrest standalone instance"},
        {"ara", std::nullopt, "no running Zandrel - Vocrest ara instance"},
        {std::to_string(silent_port), std::nullopt,
         "no running Zandrel - Vocrest instance has pid or port " + std::to_string(silent_port)},
        {"  ", std::nullopt, many},
        {"-5", std::nullopt, "--instance takes a pid, a port, a kind or `any`, not -5"},
        {"4294967296", std::nullopt, "--instance takes a pid, a port, a kind or `any`, not 4294967296"},
        {"ARA", std::nullopt, "--instance takes a pid, a port, a kind or `any`, not ARA"},
        {"+", std::nullopt, "--instance takes a pid, a port, a kind or `any`, not +"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        auto found = find(c.selector);
        if (c.port) {
            ASSERT_TRUE(found) << found.error().message;
            EXPECT_EQ(found->port, *c.port);
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().message, c.error);
        }
    }
    EXPECT_EQ(describe({}), "");
}

}  // namespace
}  // namespace zandrel_vocrest_commands::instance
