#include "port_holder.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "socket_io.h"

namespace zandrel_vocrest_commands::instance::detail {

namespace {

constexpr unsigned tcp_listen_state = 10;  // the kernel's TCP_LISTEN

// Whether a listener's local address (four 32-bit words in network order; IPv4 uses the
// first) takes connections to 127.0.0.1.
bool takes_loopback(int family, const std::array<std::uint32_t, 4>& address) {
    if (family == AF_INET) return address[0] == 0 || address[0] == htonl(INADDR_LOOPBACK);
    const bool wildcard = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
    const bool mapped = address[0] == 0 && address[1] == 0 && address[2] == htonl(0xFFFF) &&
                        address[3] == htonl(INADDR_LOOPBACK);
    return wildcard || mapped;
}

// Whether an IPv6 listener's reply says it takes no IPv4 connection.
bool v6_only(const nlmsghdr* header, const inet_diag_msg* message) {
    // The attributes fill what the message leaves of the packet; RTA_NEXT lowers this length at
    // each step, which ends the loop.
    auto length = static_cast<int>(header->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof *message));
    for (auto* attribute = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length))
        if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1)
            return *static_cast<const std::uint8_t*>(RTA_DATA(attribute)) != 0;
    // Without the attribute the listener is taken to accept IPv4 too, so its owner is counted
    // rather than overlooked.
    return false;
}

// A hexadecimal field of the /proc tables; nullopt when it is not one.
std::optional<std::uint32_t> hex(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole field must be used up: "1F90" gives 8080, but "1F9x" stops early and is refused.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Holds the current override; an empty function means the real lookup is used.
std::function<PortHolder(std::uint16_t)>& override_slot() {
    static std::function<PortHolder(std::uint16_t)> check;
    return check;
}

}  // namespace

std::optional<std::vector<uid_t>> listener_users_by_netlink(int family, std::uint16_t port) {
    Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd.valid()) return std::nullopt;
    // If the kernel stays silent for a second, recv fails and the caller gets nullopt, which sends
    // port_holder to the /proc table.
    timeval limit{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // A dump lists every socket that fits the family, protocol and state, so the port has to be
    // matched on the replies.
    query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.request.sdiag_family = static_cast<std::uint8_t>(family);
    query.request.sdiag_protocol = IPPROTO_TCP;
    // The field is a bit set of states: bit 10 alone asks for listeners.
    query.request.idiag_states = 1u << tcp_listen_state;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof query))
        return std::nullopt;

    std::vector<uid_t> users;
    // The headers are read in place, so the buffer needs their alignment.
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        auto left = static_cast<unsigned>(got);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            // The list is returned only at the end mark. An error or timeout before it gives
            // nullopt, so a partial list is never taken for the full one.
            if (header->nlmsg_type == NLMSG_DONE) return users;
            if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (message->idiag_state != tcp_listen_state || ntohs(message->id.idiag_sport) != port) continue;
            std::array<std::uint32_t, 4> address{};
            std::memcpy(address.data(), message->id.idiag_src, sizeof address);
            if (!takes_loopback(message->idiag_family, address)) continue;
            if (message->idiag_family == AF_INET6 && v6_only(header, message)) continue;
            users.push_back(static_cast<uid_t>(message->idiag_uid));
        }
    }
}

std::optional<std::vector<uid_t>> listener_users_by_proc(int family, std::uint16_t port) {
    std::ifstream table(family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!table) return std::nullopt;
    // An address word is eight hex digits, so the colon before the port must stand at position 8
    // for IPv4 and 32 for IPv6.
    const std::size_t words = family == AF_INET6 ? 4 : 1;
    std::vector<uid_t> users;
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        const std::size_t colon = local.find(':');
        // The state is printed in hex: 0A is 10, the listening state.
        if (colon != words * 8 || state != "0A") continue;
        const std::string_view text(local);
        if (hex(text.substr(colon + 1)) != std::optional<std::uint32_t>(port)) continue;
        // Each word is printed as the host reads the address's bytes: the network-order value.
        std::array<std::uint32_t, 4> address{};
        bool read = true;
        for (std::size_t w = 0; w < words && read; ++w) {
            const auto word = hex(text.substr(w * 8, 8));
            read = word.has_value();
            if (read) address[w] = *word;
        }
        if (read && takes_loopback(family, address)) users.push_back(static_cast<uid_t>(uid));
    }
    return users;
}

PortHolder port_holder(std::uint16_t port) {
    if (const auto& check = override_slot(); check) return check(port);
    auto v4 = listener_users_by_netlink(AF_INET, port);
    if (!v4) v4 = listener_users_by_proc(AF_INET, port);
    // Without the IPv4 answer there is no verdict, whereas a failed IPv6 lookup is tolerated and
    // leaves the IPv4 owners to decide.
    if (!v4) return PortHolder::unknown;
    auto v6 = listener_users_by_netlink(AF_INET6, port);
    if (!v6) v6 = listener_users_by_proc(AF_INET6, port);
    if (v6) v4->insert(v4->end(), v6->begin(), v6->end());
    if (v4->empty()) return PortHolder::nobody;
    // One foreign listener is enough: with owners 1000 and 0 and this user 1000, the result is
    // other_user, as either could take the connection.
    for (uid_t user : *v4)
        if (user != ::geteuid()) return PortHolder::other_user;
    return PortHolder::this_user;
}

// Connects first and asks for the holder second, before the caller can write a byte. An unknown
// holder is refused like a foreign one.
Result<Fd> connect_own_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
    auto connection = connect_loopback(port, limit);
    if (!connection) return connection;
    const std::string at = "port " + std::to_string(port);
    switch (port_holder(port)) {
        case PortHolder::this_user: return connection;
        case PortHolder::other_user:
            return zandrel_vocrest_math::fail("another user's process listens at " + at + ": nothing was sent");
        case PortHolder::nobody:
            return zandrel_vocrest_math::fail("no listener of this user at " + at + ": nothing was sent");
        case PortHolder::unknown: break;
    }
    return zandrel_vocrest_math::fail("the system's socket table does not say who listens at " + at +
                                      ": nothing was sent");
}

// The replaced check is kept and put back on destruction, so overrides may nest if they end in the
// reverse order of their creation.
PortHolderOverride::PortHolderOverride(std::function<PortHolder(std::uint16_t)> check)
    : previous_(std::exchange(override_slot(), std::move(check))) {}

PortHolderOverride::~PortHolderOverride() { override_slot() = std::move(previous_); }

}  // namespace zandrel_vocrest_commands::instance::detail
