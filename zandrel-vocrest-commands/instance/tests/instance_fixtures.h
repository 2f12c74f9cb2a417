// Test support for remote control: a raw line client over loopback and the entry text, beside
// the registry folder and owner process every remote-control test shares (instance_owner.h).
// Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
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
