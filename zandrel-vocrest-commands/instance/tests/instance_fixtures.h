// Test support for remote control: a raw line client over loopback and the entry text, beside
// the registry folder and owner process every remote-control test shares (instance_owner.h).
// Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "socket_io.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_testing/instance_owner.h"

namespace zandrel_vocrest_commands::instance::fixtures {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using zandrel_vocrest_testing::EnvGuard;
using zandrel_vocrest_testing::OwnerProcess;
using zandrel_vocrest_testing::TempRegistry;

/// The entry record as its file holds it.
inline std::string entry_text(const InstanceInfo& info) {
    return zandrel_vocrest_json::write_record(info, zandrel_vocrest_json::Style::pretty);
}

/// A loopback listener on a free port.
struct Listener {
    detail::Fd fd;
    std::uint16_t port = 0;
    explicit Listener(int backlog = 16) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd.get(), backlog);
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
};

/// A loopback listener held by another user (uid and gid 65534): a forked child that drops to
/// that user, listens (IPv4 on 127.0.0.1, or IPv6 on the wildcard taking IPv4 too) and, for each
/// connection, writes on its report pipe how many bytes it read before the client closed it.
/// `made()` is false where this process may not change its user (only root may).
class ForeignListener {
public:
    static constexpr uid_t user = 65534;

    explicit ForeignListener(int family = AF_INET) {
        if (::geteuid() != 0) return;
        int control[2], report[2];
        if (::pipe2(control, O_CLOEXEC) != 0) return;
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(control[1]);
            ::close(report[0]);
            serve(family, control[0], report[1]);
        }
        ::close(control[0]);
        ::close(report[1]);
        control_ = control[1];
        report_ = report[0];
        std::uint16_t port = 0;
        if (pid_ > 0 && read_exactly(&port, sizeof port)) port_ = port;
    }
    ~ForeignListener() {
        if (control_ >= 0) ::close(control_);  // the child ends when it sees this end close
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (report_ >= 0) ::close(report_);
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool made() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    /// The bytes the child read on its next connection, once the client has closed it (at most
    /// 10 s); nullopt when no report came.
    std::optional<std::uint32_t> next_connection_bytes() {
        std::uint32_t count = 0;
        if (!read_exactly(&count, sizeof count)) return std::nullopt;
        return count;
    }

private:
    [[noreturn]] static void serve(int family, int control, int report) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(1);
        int fd = ::socket(family, SOCK_STREAM, 0);
        if (family == AF_INET6) {
            int only = 0;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_any;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(1);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(1);
        }
        if (::listen(fd, 16) != 0) ::_exit(1);
        sockaddr_storage bound{};
        socklen_t size = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
        const std::uint16_t port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        if (::write(report, &port, sizeof port) != sizeof port) ::_exit(1);
        for (;;) {
            pollfd p[2] = {{control, POLLIN, 0}, {fd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            if (p[0].revents != 0) ::_exit(0);
            if ((p[1].revents & POLLIN) == 0) continue;
            const int connection = ::accept(fd, nullptr, nullptr);
            if (connection < 0) continue;
            std::uint32_t count = 0;
            char chunk[4096];
            for (ssize_t n; (n = ::read(connection, chunk, sizeof chunk)) > 0;) count += static_cast<std::uint32_t>(n);
            ::close(connection);
            if (::write(report, &count, sizeof count) != sizeof count) ::_exit(1);
        }
    }

    bool read_exactly(void* into, std::size_t size) {
        auto* bytes = static_cast<char*>(into);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::size_t got = 0;
        while (got < size && std::chrono::steady_clock::now() < deadline) {
            pollfd p{report_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(report_, bytes + got, size - got);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return got == size;
    }

    pid_t pid_ = -1;
    int control_ = -1;
    int report_ = -1;
    std::uint16_t port_ = 0;
};

/// The bytes clients sent on the next `connections` connections at `listener`, each read to
/// its end (its client closes it); nullopt when one of them does not come within 10 s.
inline std::optional<std::size_t> bytes_sent(const Listener& listener, int connections) {
    std::size_t total = 0;
    for (int i = 0; i < connections; ++i) {
        pollfd p{listener.fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
        detail::Fd connection(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid() || !detail::set_read_timeout(connection.get(), 10000ms)) return std::nullopt;
        char chunk[4096];
        for (ssize_t n; (n = ::recv(connection.get(), chunk, sizeof chunk, 0)) > 0;)
            total += static_cast<std::size_t>(n);
    }
    return total;
}

/// A line client on one loopback connection.
class LineClient {
public:
    explicit LineClient(std::uint16_t port) {
        auto fd = detail::connect_loopback(port, 2000ms);
        if (fd) fd_ = std::move(fd).value();
    }
    bool connected() const { return fd_.valid(); }
    bool write(std::string_view bytes) { return detail::write_all(fd_.get(), bytes).has_value(); }
    /// The next line without "\n"; nullopt when the server closed the connection or nothing
    /// came within `limit`. `closed` tells which.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = 5000ms, bool* closed = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto at = buffer_.find('\n'); at != std::string::npos) {
                std::string line = buffer_.substr(0, at);
                buffer_.erase(0, at + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                if (closed) *closed = false;
                return std::nullopt;
            }
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[8192];
            ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    /// True when the server closes the connection within `limit` without sending a line.
    bool closed_within(std::chrono::milliseconds limit) {
        bool closed = false;
        return !read_line(limit, &closed) && closed;
    }

private:
    detail::Fd fd_;
    std::string buffer_;
};

}  // namespace zandrel_vocrest_commands::instance::fixtures
