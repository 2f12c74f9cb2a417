// Who holds a loopback port: the owners of the listening sockets that a TCP connection to
// 127.0.0.1 at that port can reach, as the kernel's socket table tells them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "socket_io.h"

namespace zandrel_vocrest_commands::instance::detail {

enum class PortHolder {
    this_user,   // every such listener is this user's, and there is one
    other_user,  // one of them is another user's
    nobody,      // no socket listens there
    unknown,     // the socket table could not be read
};

/// The users of the listening sockets of `family` (AF_INET or AF_INET6) that can take a
/// connection to 127.0.0.1:`port`: IPv4 listeners on 127.0.0.1 or the wildcard, IPv6 listeners
/// on ::ffff:127.0.0.1 or the wildcard (the netlink table leaves out those limited to IPv6).
/// nullopt when the table cannot be read. Two sources: the kernel's socket diagnostics over
/// netlink (listeners only, cheap however many connections are open) and /proc/net/tcp{,6}.
std::optional<std::vector<uid_t>> listener_users_by_netlink(int family, std::uint16_t port);
std::optional<std::vector<uid_t>> listener_users_by_proc(int family, std::uint16_t port);

/// Who holds `port`, from the netlink table or, where it cannot be read, from /proc; compared
/// with this process's effective user. No IPv6 table at all means no IPv6 listener; no IPv4
/// table means `unknown`.
PortHolder port_holder(std::uint16_t port);

/// A connection to 127.0.0.1:`port` (as `connect_loopback`) that only this user's listener
/// holds, checked once it is open and before a byte is sent: whoever else listens there would
/// read the request and its token. The error says who holds the port.
Result<Fd> connect_own_loopback(std::uint16_t port, std::chrono::milliseconds limit);

/// Replaces `port_holder` while the guard lives: for tests that cannot make another user's
/// listener. Not for concurrent use.
class PortHolderOverride {
public:
    explicit PortHolderOverride(std::function<PortHolder(std::uint16_t)> check);
    ~PortHolderOverride();
    PortHolderOverride(const PortHolderOverride&) = delete;
    PortHolderOverride& operator=(const PortHolderOverride&) = delete;

private:
    std::function<PortHolder(std::uint16_t)> previous_;
};

}  // namespace zandrel_vocrest_commands::instance::detail
