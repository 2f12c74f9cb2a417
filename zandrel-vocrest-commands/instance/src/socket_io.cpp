/*
 * Opens loopback connections within a time limit, sets their time-outs and writes to them, with Fd
 * owning each descriptor on every way out. Failures of system calls come back as the text of
 * errno. A second, separate part trims Unicode white space by decoding UTF-8 forwards from the
 * start and backwards from the end.
 */
#include "socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zandrel_vocrest_commands::instance::detail {

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this check, a move onto itself would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::release() {
    int fd = fd_;
    // With -1 left behind, the destructor has nothing to close; the caller now owns the
    // descriptor.
    fd_ = -1;
    return fd;
}

std::string errno_text(int error_number) {
    return std::system_category().message(error_number);
}

Result<Fd> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
    // Non-blocking, so that connect returns at once and the poll below can keep to `limit`.
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return zandrel_vocrest_math::fail(errno_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return zandrel_vocrest_math::fail(errno_text(errno));
        // The deadline is fixed once, so a wait cut short by a signal resumes with the time left
        // instead of the whole limit.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // A negative time-out would make poll wait without end.
            if (left.count() < 0) left = std::chrono::milliseconds(0);
            pollfd p{fd.get(), POLLOUT, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return zandrel_vocrest_math::fail(errno_text(errno));
            if (ready == 0) return zandrel_vocrest_math::fail(errno_text(ETIMEDOUT));
            break;
        }
        // Being writable says only that the attempt is over; SO_ERROR tells whether it succeeded,
        // for instance ECONNREFUSED when nobody listens.
        int error_number = 0;
        socklen_t size = sizeof error_number;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error_number, &size) != 0)
            return zandrel_vocrest_math::fail(errno_text(errno));
        if (error_number != 0) return zandrel_vocrest_math::fail(errno_text(error_number));
    }
    // Back to blocking mode, in which the receive and send time-outs take effect.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return zandrel_vocrest_math::fail(errno_text(errno));
    return fd;
}

namespace {

Result<void> set_timeout(int fd, int option, std::chrono::milliseconds limit) {
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 µs.
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // zero would mean "wait forever"
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0)
        return zandrel_vocrest_math::fail(errno_text(errno));
    return {};
}

}  // namespace

Result<void> set_read_timeout(int fd, std::chrono::milliseconds limit) { return set_timeout(fd, SO_RCVTIMEO, limit); }

Result<void> set_write_timeout(int fd, std::chrono::milliseconds limit) { return set_timeout(fd, SO_SNDTIMEO, limit); }

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return zandrel_vocrest_math::fail(errno_text(errno));
        }
        // The kernel may take only part of the bytes, so the rest goes round again. On an error,
        // earlier parts may already have been sent.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

namespace {

bool is_white(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point that starts at `i` and its length; a malformed byte counts as itself.
std::uint32_t decode_at(std::string_view t, std::size_t i, std::size_t& length) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(t[k]); };
    std::uint8_t b = byte(i);
    if (b < 0x80) return length = 1, b;
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > t.size()) return length = 1, 0xFFFFFFFFu;
    // The mask keeps the lead byte's payload bits, and each further byte adds six: E2 80 A8 gives
    // 0x2, then 0x80, then 0x2028.
    std::uint32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
    length = n;
    return c;
}

// Where the code point that ends just before `end` starts.
std::size_t start_before(std::string_view t, std::size_t end) {
    // Steps back over at most three continuation bytes, as a code point has at most four bytes.
    // `end` must be above zero.
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<std::uint8_t>(t[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string_view trim_white(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 1;
        if (!is_white(decode_at(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = start_before(text, end);
        std::size_t length = 1;
        std::uint32_t c = decode_at(text, start, length);
        // The code point must end exactly at `end`. In a space followed by a lone 0x80, the step
        // back lands on the space, whose length 1 does not reach the end, so the stray byte stays.
        if (start + length != end || !is_white(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace zandrel_vocrest_commands::instance::detail
