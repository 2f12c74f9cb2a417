/*
 * Writes entry files by hand into a temporary registry folder and checks what listing, selecting,
 * probing and sending make of them. `entry` builds a record, and the fixtures' `entry_file_name`
 * and `entry_text` calls put it on disk where `list()` and `find()` read it back. Listing has a
 * side effect, as it deletes stale entries, so checks on the files come after the call that is
 * meant to delete or spare them. The plain listeners here accept nothing by themselves:
 * connections wait in the backlog until `bytes_sent` takes them and counts what the client wrote.
 * Cases with a second user need root and are left out or skipped elsewhere.
 */
#include "zandrel_vocrest_commands/instance_registry.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "instance_fixtures.h"
#include "port_holder.h"
#include "zandrel_vocrest_commands/instance_client.h"

namespace zandrel_vocrest_commands::instance {
namespace {

using namespace fixtures;

// A pid that no process has: a child that has already been reaped.
std::uint32_t dead_pid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // Without this wait the child would stay a zombie, and signal 0 still finds a zombie's pid.
    // Afterwards the kernel may give the number out again, so the result is good for use soon
    // after the call, not for keeping.
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<std::uint32_t>(child);
}

// Entries share one token, so they differ by pid, port, kind and start time alone. The start time
// is what the tests use to fix the order of a listing.
InstanceInfo entry(std::uint32_t pid, std::uint16_t port, FrontEnd kind, std::uint64_t started) {
    return InstanceInfo{pid, port, "0123456789abcdef0123456789abcdef", kind, started};
}


// Nothing is opened at ports 40001 and 40002, so this also shows that an entry of a live process
// stays when its port has no listener.
TEST(InstanceRegistryTest, ListKeepsLiveEntriesNewestFirstAndDeletesDeadOnes) {
    TempRegistry reg;
    const auto me = static_cast<std::uint32_t>(::getpid());
    const InstanceInfo older = entry(me, 40001, FrontEnd::vst3, 100), newer = entry(me, 40002, FrontEnd::clap, 200);
    // With the latest start time, 300, this entry would come first in the listing if its dead pid
    // were overlooked.
    const InstanceInfo dead = entry(dead_pid(), 40003, FrontEnd::ara, 300);
    reg.write(entry_file_name(older), entry_text(older));
    reg.write(entry_file_name(dead), entry_text(dead));
    // The array form reads too.
    reg.write(entry_file_name(newer), "[" + std::to_string(me) + ",40002,\"" + newer.token + "\",\"clap\",200]");
    // Ignored or unreadable: left in place.
    const std::vector<std::string> ignored = {"a.JSON",        "b.json.bak", "c.txt",          "empty.json",
                                              "twice.json",    "big-port.json", "VST3.json",   "blank-kind.json",
                                              "map-kind.json"};
    // These three files hold a valid entry of this live process, so the name alone must keep them
    // out: the ending has to be exactly `.json`, in lower case and last. If one were read, `older`
    // would be listed twice.
    reg.write("a.JSON", entry_text(older));
    reg.write("b.json.bak", entry_text(older));
    reg.write("c.txt", entry_text(older));
    reg.write("empty.json", "{}");
    // A repeated key spoils the record even though both values agree.
    reg.write("twice.json", "{\"pid\":1,\"pid\":1,\"port\":1,\"token\":\"t\",\"kind\":\"ara\",\"started\":1}");
    // 65536 is one more than a 16-bit port can hold; cut down to 16 bits it would pass as port 0.
    reg.write("big-port.json", "{\"pid\":1,\"port\":65536,\"token\":\"t\",\"kind\":\"ara\",\"started\":1}");
    // A kind that is none of the front ends' texts, from a live process, is refused.
    for (const auto& [name, kind] : {std::pair{"VST3.json", "\"VST3\""}, std::pair{"blank-kind.json", "\"\""},
                                     std::pair{"map-kind.json", "{\"vst3\":null}"}})
        reg.write(name, "{\"pid\":" + std::to_string(me) + ",\"port\":40004,\"token\":\"t\",\"kind\":" + kind +
                            ",\"started\":400}");
    // A link to a valid entry is not followed.
    fs::create_symlink(reg.folder() / entry_file_name(older), reg.folder() / "link.json");

    // The comparison covers order and content: 200 comes before 100. It must run before the file
    // checks below, because this call is what deletes the dead entry.
    EXPECT_EQ(list(), (std::vector<InstanceInfo>{newer, older}));
    EXPECT_FALSE(fs::exists(reg.folder() / entry_file_name(dead)));
    for (const std::string& name : ignored) EXPECT_TRUE(fs::exists(reg.folder() / name)) << name;
}

TEST(InstanceRegistryTest, FolderThatIsNotPrivateIsNotRead) {
    TempRegistry reg;
    const InstanceInfo info = entry(static_cast<std::uint32_t>(::getpid()), 40001, FrontEnd::vst3, 1);
    reg.write(entry_file_name(info), entry_text(info));
    // Shows that the entry is good while the folder is private, so the empty listing after the
    // change of mode can come from the mode alone.
    ASSERT_EQ(list().size(), 1u);
    ::chmod(reg.folder().c_str(), 0777);
    EXPECT_TRUE(list().empty());
    EXPECT_FALSE(check_private_folder(reg.folder()));
}

TEST(InstanceRegistryTest, MissingFolderListsNothingAndFindNamesIt) {
    TempRegistry reg;
    // No entry was written and the folder was not created, so a folder that is not there has to
    // count as an empty registry and not as an error.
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
    // Listening first and then closing gives a port number that was just free and now has no
    // listener, which a made-up number could not promise.
    const std::uint16_t silent_port = gone.port;
    gone.fd = detail::Fd();
    // Started at 300, this is the newest entry. The pid case below expects the clap entry of 200
    // instead, so `find` has to pass over entries that nobody answers for before it takes the
    // first match.
    const InstanceInfo silent = entry(me, silent_port, FrontEnd::ara, 300);
    for (const InstanceInfo& e : {vst3_low, vst3_high, clap, silent}) reg.write(entry_file_name(e), entry_text(e));

    struct Case {
        std::string selector;
        // Set where the selector must find an entry; when empty, `error` holds the whole expected
        // message.
        std::optional<std::uint16_t> port;
        std::string error;
    };
    // Taken from `list()` itself, so that the expected message describes the entries in the same
    // order `find` meets them.
    std::vector<InstanceInfo> live;  // equal `started` keeps the folder's order
    for (const InstanceInfo& e : list())
        if (e.port != silent_port) live.push_back(e);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live.front(), clap);
    const std::string many =
        "3 Zandrel - Vocrest instances are running; name one by pid or port: " + describe(live);
    // The selector is trimmed, and a number may carry one leading plus, though a plus alone is no
    // number. A blank selector chooses nothing and so fails as ambiguous with three instances.
    // 4294967296 is 2^32, one past the largest 32-bit pid, and kinds are matched with their case.
    // The closed port's entry is still in the folder, yet the error reads as if no entry had that
    // number.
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


TEST(InstanceRegistryTest, ProcessAliveCountsOnlyThisUsersLiveProcesses) {
    // Another user's process: one made for the test where this process may change its user,
    // else pid 1, which is root's (and signal 0 to it is refused).
    ForeignListener foreign;
    const bool root = ::geteuid() == 0;
    // As root, pid 1 would be a process of this very user, so without the forked child there is no
    // foreign process to test with.
    if (root && !foreign.made()) GTEST_SKIP() << "root here cannot become user 65534";
    const std::uint32_t other = root ? foreign.pid() : 1;
    // The last two numbers must be refused before any signal call: `kill` takes 0 as the caller's
    // own process group, which is alive, and 0x80000000 turns into a negative `pid_t`, which
    // addresses a group too.
    const std::vector<std::pair<std::uint32_t, bool>> cases = {
        {static_cast<std::uint32_t>(::getpid()), true},
        {other, false}, {dead_pid(), false}, {0, false}, {0x80000000u, false}};
    for (const auto& [pid, alive] : cases) EXPECT_EQ(process_alive(pid), alive) << pid;
}

TEST(InstanceRegistryTest, PortHolderNamesTheUsersOfListenersALoopbackConnectionReaches) {
    const uid_t me = ::geteuid();
    auto v6_listener = [](bool v6_only) {
        detail::Fd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int only = v6_only ? 1 : 0;
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        socklen_t size = sizeof a;
        std::uint16_t port = 0;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd.get(), 4) == 0 &&
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin6_port);
        return std::pair{std::move(fd), port};
    };
    Listener own;
    Listener gone;
    const std::uint16_t closed = gone.port;
    gone.fd = detail::Fd();
    auto [dual, dual_port] = v6_listener(false);
    auto [v6_only, v6_only_port] = v6_listener(true);
    ForeignListener foreign_v4, foreign_v6(AF_INET6);

    struct Case {
        std::string what;
        std::uint16_t port;
        std::vector<uid_t> v4, v6;  // the users each table lists
        detail::PortHolder holder;
    };
    std::vector<Case> cases = {
        {"own IPv4 listener", own.port, {me}, {}, detail::PortHolder::this_user},
        {"closed port", closed, {}, {}, detail::PortHolder::nobody},
    };
    if (dual_port != 0) cases.push_back({"own IPv6 wildcard", dual_port, {}, {me}, detail::PortHolder::this_user});
    if (foreign_v4.made())
        cases.push_back({"another user's IPv4 listener", foreign_v4.port(), {ForeignListener::user}, {},
                         detail::PortHolder::other_user});
    if (foreign_v6.made())
        cases.push_back({"another user's IPv6 wildcard", foreign_v6.port(), {}, {ForeignListener::user},
                         detail::PortHolder::other_user});
    // Netlink and /proc are asked separately for each family and must agree, so that either can
    // stand in for the other; `port_holder` must then give the one answer that follows from both
    // families.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(detail::listener_users_by_netlink(AF_INET, c.port), c.v4);
        EXPECT_EQ(detail::listener_users_by_proc(AF_INET, c.port), c.v4);
        EXPECT_EQ(detail::listener_users_by_netlink(AF_INET6, c.port), c.v6);
        EXPECT_EQ(detail::listener_users_by_proc(AF_INET6, c.port), c.v6);
        EXPECT_EQ(detail::port_holder(c.port), c.holder);
    }
    // A listener limited to IPv6 takes no connection to 127.0.0.1: netlink tells so; /proc
    // cannot, and counts it.
    if (v6_only_port != 0) {
        EXPECT_EQ(detail::listener_users_by_netlink(AF_INET6, v6_only_port), std::vector<uid_t>{});
        EXPECT_EQ(detail::listener_users_by_proc(AF_INET6, v6_only_port), std::vector<uid_t>{me});
    }
    // Comes last on purpose: the cases for this user's own listeners have been checked by now, and
    // the skip merely reports that the foreign ones were not.
    if (!foreign_v4.made()) GTEST_SKIP() << "no listener of another user can be made here";
}

TEST(InstanceRegistryTest, AnotherUsersListenerOrProcessMakesAnEntryStaleAndGetsNothing) {
    ForeignListener foreign;
    if (!foreign.made()) GTEST_SKIP() << "no listener of another user can be made here";
    TempRegistry reg;
    const auto me = static_cast<std::uint32_t>(::getpid());
    Listener own;
    // A crashed owner's entry whose port another user now holds; one whose pid another user's
    // process now has; and a live owner's.
    const InstanceInfo taken_port = entry(me, foreign.port(), FrontEnd::standalone, 300);
    // Here the port is held by this user and only the pid is foreign; in `taken_port` it is the
    // other way round. Either one alone must make the entry stale.
    const InstanceInfo taken_pid = entry(foreign.pid(), own.port, FrontEnd::standalone, 200);
    // The oldest of the three, so a stale entry left in place would come before it in the listing.
    const InstanceInfo live = entry(me, own.port, FrontEnd::clap, 100);
    for (const InstanceInfo& e : {taken_port, taken_pid, live}) reg.write(entry_file_name(e), entry_text(e));

    EXPECT_EQ(list(), std::vector<InstanceInfo>{live});
    EXPECT_FALSE(fs::exists(reg.folder() / entry_file_name(taken_port)));
    EXPECT_FALSE(fs::exists(reg.folder() / entry_file_name(taken_pid)));
    auto found = find("any");
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(*found, live);
    ASSERT_EQ(bytes_sent(own, 1), std::optional<std::size_t>(0));  // find's probe

    // A client holding the entry still sends nothing to the other user's listener.
    EXPECT_FALSE(reachable(taken_port, 2000ms));
    // A count of 0 means that a connection came and closed without a byte, whereas nullopt would
    // mean that none was seen. Reading the report here also keeps it from being taken for that of
    // `send` below.
    EXPECT_EQ(foreign.next_connection_bytes(), std::optional<std::uint32_t>(0));
    auto sent = send(taken_port, "edit.undo", Value::object());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "instance pid " + std::to_string(me) + " port " + std::to_string(foreign.port()) +
                                        ": another user's process listens at port " + std::to_string(foreign.port()) +
                                        ": nothing was sent");
    EXPECT_EQ(foreign.next_connection_bytes(), std::optional<std::uint32_t>(0));
}

TEST(InstanceRegistryTest, ClientsSendOnlyWhereThisUserHoldsThePort) {
    // The same rule where no other user's listener can be made: the holder is told.
    struct Case {
        detail::PortHolder holder;
        bool listed, sent;
        std::string error;  // after "instance pid {} port {}: "
    };
    // Only a port held by another user makes the entry stale. With no listener or an unknown
    // holder the entry stays listed, but still nothing may be sent.
    const std::vector<Case> cases = {
        {detail::PortHolder::this_user, true, true, "the instance pid {} port {} did not answer within 0.3 s"},
        {detail::PortHolder::other_user, false, false, "another user's process listens at port {}: nothing was sent"},
        {detail::PortHolder::nobody, true, false, "no listener of this user at port {}: nothing was sent"},
        {detail::PortHolder::unknown, true, false,
         "the system's socket table does not say who listens at port {}: nothing was sent"},
    };
    const auto me = static_cast<std::uint32_t>(::getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.holder));
        TempRegistry reg;
        Listener own;
        const InstanceInfo info = entry(me, own.port, FrontEnd::standalone, 1);
        reg.write(entry_file_name(info), entry_text(info));
        // The callback refers to `own` and `c`. Declared after `own`, the override is destroyed
        // before it.
        detail::PortHolderOverride told([&](std::uint16_t port) {
            return port == own.port ? c.holder : detail::PortHolder::unknown;
        });
        EXPECT_EQ(list().size(), c.listed ? 1u : 0u);
        EXPECT_EQ(fs::exists(reg.folder() / entry_file_name(info)), c.listed);
        EXPECT_EQ(reachable(info, 2000ms), c.sent);
        Timeouts timeouts;
        timeouts.answer = 300ms;
        auto sent = send(info, "edit.undo", Value::object(), timeouts);
        // Fails even where the request is sent: nobody accepts on `own`, so the request waits
        // unread and the 300 ms run out, which the message gives as 0.3 s.
        ASSERT_FALSE(sent);
        std::string error = c.error;
        const std::string port = std::to_string(own.port);
        // Each replacement fills the first `{}` still left, so the pid has to go in before the
        // port. With pid 812 and port 40100 the first case becomes "the instance pid 812 port
        // 40100 did not answer within 0.3 s".
        if (c.sent) error.replace(error.find("{}"), 2, std::to_string(me));
        error.replace(error.find("{}"), 2, port);
        if (!c.sent) error = "instance pid " + std::to_string(me) + " port " + port + ": " + error;
        EXPECT_EQ(sent.error().message, error);
        // The probe's connection and the command's: only a port of this user gets the request.
        const auto bytes = bytes_sent(own, 2);
        // An empty result would mean that fewer than two connections came. The refused cases
        // connect too; they just close without writing.
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes != 0, c.sent);
    }
}

}  // namespace
}  // namespace zandrel_vocrest_commands::instance
