// Loopback sockets and small text helpers shared by the registry, the server and the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_commands::instance::detail {

using zandrel_vocrest_math::Error;
using zandrel_vocrest_math::Result;

/// An owned file descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

/// The system's description of an error number ("Connection refused").
std::string errno_text(int error_number);

/// A TCP connection to 127.0.0.1:`port`, opened within `limit`, in blocking mode.
Result<Fd> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit);

/// Sets the receive time-out of a socket.
Result<void> set_read_timeout(int fd, std::chrono::milliseconds limit);

/// Sets the send time-out of a socket.
Result<void> set_write_timeout(int fd, std::chrono::milliseconds limit);

/// Writes all of `bytes` (no SIGPIPE); the system's description on failure.
Result<void> write_all(int fd, std::string_view bytes);

/// `text` without Unicode white space at either end (ASCII blanks, "\r", U+0085, U+00A0,
/// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_white(std::string_view text);

}  // namespace zandrel_vocrest_commands::instance::detail
