#include "zandrel_vocrest_commands/instance_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "request_line.h"
#include "socket_io.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_commands::instance {

namespace fs = std::filesystem;
using detail::answer_line;
using detail::errno_text;
using detail::Fd;
using zandrel_vocrest_math::fail;

Serving::Serving(InstanceInfo info, std::thread thread)
    : info_(std::move(info)), thread_(std::move(thread)) {}

Serving::~Serving() {
    if (thread_.joinable()) thread_.join();
}

void Serving::join() && {
    if (thread_.joinable()) thread_.join();
}

Result<std::string> make_token() {
    std::uint8_t bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("random source: " + errno_text(errno));
        filled += static_cast<std::size_t>(n);
    }
    return zandrel_vocrest_math::text::hex(bytes);
}

namespace {

std::uint64_t unix_seconds() {
    std::time_t now = std::time(nullptr);
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

// Creates `folder` and its missing parents with access for this user only, then checks that
// the folder is private.
Result<void> make_private_folder(const fs::path& folder) {
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(partial.string() + ": " + errno_text(errno));
    }
    return check_private_folder(folder);
}

// Writes the entry file through a private temporary file and a rename, so that a reader
// never sees half an entry and no link planted under either name is followed.
Result<void> write_entry(const fs::path& path, const InstanceInfo& info) {
    const std::string text = zandrel_vocrest_json::write_record(info, zandrel_vocrest_json::Style::pretty);
    fs::path temporary = path;
    temporary += ".tmp";
    ::unlink(temporary.c_str());
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return fail(temporary.string() + ": " + errno_text(errno));
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error_number = errno;
            ::unlink(temporary.c_str());
            return fail(temporary.string() + ": " + errno_text(error_number));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        int error_number = errno;
        ::unlink(temporary.c_str());
        return fail(path.string() + ": " + errno_text(error_number));
    }
    return {};
}

using Clock = std::chrono::steady_clock;

// At most this many connections are open at once, of which at most `max_unproven` have not yet
// sent a request with the right token; a new connection beyond that drops the oldest of those.
constexpr std::size_t max_connections = 32;
constexpr std::size_t max_unproven = 8;
// Bytes read from one connection before the others get their turn.
constexpr std::size_t read_share = 64u * 1024u;

struct Connection {
    Fd fd;
    Clock::time_point accepted;
    Clock::time_point idle_since;   // acceptance, then the last accepted request
    Clock::time_point stalled_since;  // when the reply waiting in `output` last moved
    std::string pending;            // bytes read that do not yet end a line
    std::size_t scanned = 0;        // bytes of `pending` known to hold no "\n"
    std::string output;             // reply bytes not yet sent
    bool at_end = false;            // the client has closed its side
    bool proven = false;            // a request with the right token has come
    bool done = false;              // to be closed
};

struct ServerState {
    std::string token;
    fs::path entry;
    Timeouts timeouts;
    Executor executor;
    Fd listener;
    std::vector<Connection> connections;

    // A fault of the owner's stop question counts as stopping.
    bool stopping() {
        try {
            return executor.stop();
        } catch (...) {
            return true;
        }
    }
};

// Sends what the connection's reply still holds, as far as the socket takes it now.
void flush(Connection& c) {
    while (!c.output.empty()) {
        ssize_t n = ::send(c.fd.get(), c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            c.done = true;
            return;
        }
        c.output.erase(0, static_cast<std::size_t>(n));
        c.stalled_since = Clock::now();
    }
}

// Reads what has arrived, up to `read_share` bytes.
void take_input(Connection& c) {
    char buffer[8192];
    for (std::size_t taken = 0; taken < read_share && !c.at_end;) {
        ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0) {
            c.done = true;
            return;
        }
        if (n == 0) {
            c.at_end = true;
            return;
        }
        c.pending.append(buffer, static_cast<std::size_t>(n));
        taken += static_cast<std::size_t>(n);
        if (c.pending.find('\n', c.scanned) != std::string::npos) return;
        c.scanned = c.pending.size();
        if (c.pending.size() > max_request_line) {
            c.done = true;
            return;
        }
    }
}

// Answers the complete lines of the connection one at a time, each once the reply before it
// has gone out.
void answer_lines(ServerState& s, Connection& c) {
    while (!c.done && c.output.empty()) {
        if (s.stopping()) return;
        std::size_t newline = c.pending.find('\n', c.scanned);
        if (newline == std::string::npos) {
            c.scanned = c.pending.size();
            if (!c.at_end) return;
            if (c.pending.empty()) {
                c.done = true;  // the client has finished and every line is answered
                return;
            }
        }
        const std::size_t length = newline == std::string::npos ? c.pending.size() : newline;
        if (length > max_request_line) {
            c.done = true;
            return;
        }
        std::string line = c.pending.substr(0, length);
        c.pending.erase(0, newline == std::string::npos ? c.pending.size() : newline + 1);
        c.scanned = 0;
        if (!zandrel_vocrest_math::text::is_utf8(line)) {
            c.done = true;
            return;
        }
        std::string_view trimmed = detail::trim_white(line);
        if (trimmed.empty()) continue;
        detail::Reply reply = answer_line(trimmed, s.token, s.executor);
        if (reply.authorised) {
            c.proven = true;
            c.idle_since = Clock::now();
        }
        c.output = std::move(reply.line);
        c.output += '\n';
        c.stalled_since = Clock::now();
        flush(c);
    }
}

// Whether the connection has outlived one of its limits: its first proven request, a complete
// request line, or a reply the client does not take.
bool expired(const ServerState& s, const Connection& c, Clock::time_point now) {
    if (!c.output.empty()) return now - c.stalled_since >= s.timeouts.send;
    if (!c.proven && now - c.accepted >= s.timeouts.first_request) return true;
    return now - c.idle_since >= s.timeouts.idle;
}

// Closes the connection with a reset rather than an orderly end: its client learns that its
// request was never taken, and may send it again on a new connection.
void reset(Connection& c) {
    const linger abort_on_close{1, 0};
    ::setsockopt(c.fd.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    c.done = true;
}

// Serves what has come on every connection not yet proven: a client that has closed is then
// known to be done, and one whose request is complete gets its answer and counts as proven.
void serve_unproven(ServerState& s) {
    for (Connection& c : s.connections) {
        if (c.proven || c.done) continue;
        try {
            if (c.output.empty()) take_input(c);
            if (!c.done) answer_lines(s, c);
        } catch (...) {
            c.done = true;
        }
    }
}

// The connection to drop for a new one once `max_unproven` wait for their first request: the
// oldest that has sent nothing yet, else the oldest.
std::vector<Connection>::iterator to_drop(std::vector<Connection>& connections) {
    auto oldest = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->proven || it->done) continue;
        if (oldest == connections.end()) {
            oldest = it;
            continue;
        }
        const bool silent = it->pending.empty(), oldest_silent = oldest->pending.empty();
        if (silent != oldest_silent ? silent : it->accepted < oldest->accepted) oldest = it;
    }
    return oldest;
}

std::size_t unproven_count(const std::vector<Connection>& connections) {
    return static_cast<std::size_t>(
        std::count_if(connections.begin(), connections.end(), [](const Connection& c) { return !c.proven && !c.done; }));
}

void accept_waiting(ServerState& s) {
    while (s.connections.size() < max_connections) {
        Fd fd(::accept4(s.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.valid()) return;
        // Before one is dropped for the newcomer, those that have closed or already sent their
        // request are served: a flood of connections that open and close crowds out no request.
        if (unproven_count(s.connections) >= max_unproven) serve_unproven(s);
        if (unproven_count(s.connections) >= max_unproven) reset(*to_drop(s.connections));
        std::erase_if(s.connections, [](const Connection& c) { return c.done; });
        const auto now = Clock::now();
        Connection c;
        c.fd = std::move(fd);
        c.accepted = c.idle_since = c.stalled_since = now;
        s.connections.push_back(std::move(c));
        if (s.stopping()) return;
    }
}

// One round: waits up to `poll` for a connection, a request or room for a reply, then serves
// what is ready. A fault while serving one connection closes that connection only.
void serve_round(ServerState& s) {
    std::vector<pollfd> waits;
    waits.push_back({s.listener.get(), static_cast<short>(s.connections.size() < max_connections ? POLLIN : 0), 0});
    for (const Connection& c : s.connections) {
        short events = 0;
        if (!c.output.empty()) events = POLLOUT;
        else if (!c.at_end) events = POLLIN;
        waits.push_back({c.fd.get(), events, 0});
    }
    const int ready = ::poll(waits.data(), waits.size(), static_cast<int>(s.timeouts.poll.count()));
    if (ready < 0 && errno != EINTR) std::this_thread::sleep_for(s.timeouts.poll);
    // Limits are judged at the time the round began: a request that came in while another
    // connection's command ran is read in the next round, not dropped for the command's time.
    // The connections there are go first, new ones are taken after them: a request that has
    // come is answered before newcomers can crowd out its connection.
    const auto now = Clock::now();
    for (std::size_t i = 0; i < s.connections.size(); ++i) {
        Connection& c = s.connections[i];
        const short events = waits[i + 1].revents;
        try {
            if (events & (POLLERR | POLLNVAL)) c.done = true;
            if (!c.done && (events & POLLOUT)) flush(c);
            if (!c.done && (events & (POLLIN | POLLHUP)) && c.output.empty()) take_input(c);
            if (!c.done) answer_lines(s, c);
        } catch (...) {
            c.done = true;
        }
        if (s.stopping()) return;
    }
    std::erase_if(s.connections, [&](const Connection& c) { return c.done || expired(s, c, now); });
    if (waits[0].revents & POLLIN) accept_waiting(s);
}

void server_loop(ServerState& s) {
    while (!s.stopping()) {
        try {
            serve_round(s);
        } catch (...) {
            // Out of memory for the round's own lists: the connections stay, the next round
            // tries again.
            std::this_thread::sleep_for(s.timeouts.poll);
        }
    }
}

void server_thread(ServerState s) {
    // Linux keeps at most 15 bytes of a thread's name: "zandrel-vocrest".
    ::pthread_setname_np(::pthread_self(), std::string("zandrel-vocrest-commands").substr(0, 15).c_str());
    server_loop(s);
    s.connections.clear();
    ::unlink(s.entry.c_str());
    std::fill(s.token.begin(), s.token.end(), '\0');
}

}  // namespace

Result<Serving> serve(FrontEnd kind, Executor executor, Timeouts timeouts) {
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) return fail(errno_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0)
        return fail(errno_text(errno));
    int flags = ::fcntl(listener.get(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail(errno_text(errno));
    socklen_t size = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return fail(errno_text(errno));

    InstanceInfo info;
    info.pid = static_cast<std::uint32_t>(::getpid());
    info.port = ntohs(address.sin_port);
    auto token = make_token();
    if (!token) return fail(std::move(token).error());
    info.token = std::move(token).value();
    info.kind = kind;
    info.started = unix_seconds();

    const fs::path folder = registry_dir();
    if (auto made = make_private_folder(folder); !made) return fail(std::move(made).error());
    const fs::path entry = folder / entry_file_name(info);
    if (auto written = write_entry(entry, info); !written) return fail(std::move(written).error());

    ServerState state{info.token, entry, timeouts, std::move(executor), std::move(listener)};
    std::thread thread;
    try {
        thread = std::thread(server_thread, std::move(state));
    } catch (const std::system_error& e) {
        ::unlink(entry.c_str());
        return fail(std::string(e.what()));
    }
    return Serving(std::move(info), std::move(thread));
}

}  // namespace zandrel_vocrest_commands::instance
