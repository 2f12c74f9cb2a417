#include "zandrel_vocrest_commands/instance_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "socket_io.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_commands::instance {

namespace fs = std::filesystem;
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

// Compares two texts in time that depends only on their lengths, not on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
    return diff == 0;
}

std::string failure_reply(std::string_view text) {
    return zandrel_vocrest_json::write(Value::object({{"error", Value(std::string(text))}, {"ok", false}}));
}

struct Reply {
    std::string line;
    bool authorised = false;  // the request passed the token check
};

Reply answer_line(std::string_view line, const std::string& token, Executor& executor) {
    auto parsed = zandrel_vocrest_json::parse(line);
    if (!parsed) return {failure_reply("not JSON: " + parsed.error().message), false};
    const Value& request = *parsed;
    const Value* given = request.find("token");
    if (!request.is_object() || given == nullptr || !given->is_string() ||
        !same_secret(given->as_string(), token))
        return {failure_reply("wrong token"), false};
    const Value* command = request.find("command");
    if (command == nullptr || !command->is_string()) return {failure_reply("no command"), true};
    const Value* args = request.find("args");
    Result<Value> result = executor.run(command->as_string(), args ? *args : Value(zandrel_vocrest_json::Object{}));
    if (!result) return {failure_reply(result.error().message), true};
    return {zandrel_vocrest_json::write(Value::object({{"ok", true}, {"result", std::move(result).value()}})), true};
}

struct ServerState {
    std::string token;
    fs::path entry;
    Timeouts timeouts;
    Executor executor;
    Fd listener;
};

void serve_connection(ServerState& s, int fd) {
    using clock = std::chrono::steady_clock;
    auto idle_since = clock::now();
    std::string pending;
    std::size_t scanned = 0;  // bytes of `pending` known to hold no "\n"
    bool at_end = false;
    char buffer[8192];
    for (;;) {
        if (s.executor.stop()) return;
        if (clock::now() - idle_since >= s.timeouts.idle) return;
        std::size_t newline = pending.find('\n', scanned);
        if (newline == std::string::npos && !at_end) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                return;
            }
            if (n == 0) {
                if (pending.empty()) return;
                at_end = true;  // the last line has no "\n"
            } else {
                pending.append(buffer, static_cast<std::size_t>(n));
                newline = pending.find('\n', scanned);
            }
            if (newline == std::string::npos) scanned = pending.size();
            if (newline == std::string::npos && pending.size() > max_request_line) return;
            if (newline == std::string::npos && !at_end) continue;
        }
        if (newline == std::string::npos && pending.empty()) return;
        std::size_t length = newline == std::string::npos ? pending.size() : newline;
        if (length > max_request_line) return;
        std::string line = pending.substr(0, length);
        pending.erase(0, newline == std::string::npos ? pending.size() : newline + 1);
        scanned = 0;
        if (!zandrel_vocrest_math::text::is_utf8(line)) return;
        std::string_view trimmed = detail::trim_white(line);
        if (trimmed.empty()) continue;
        Reply reply = answer_line(trimmed, s.token, s.executor);
        if (reply.authorised) idle_since = clock::now();
        reply.line += '\n';
        if (!detail::write_all(fd, reply.line)) return;
    }
}

void server_loop(ServerState& s) {
    for (;;) {
        if (s.executor.stop()) return;
        Fd connection(::accept4(s.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            std::this_thread::sleep_for(s.timeouts.poll);
            continue;
        }
        int flags = ::fcntl(connection.get(), F_GETFL);
        if (flags < 0 || ::fcntl(connection.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) continue;
        if (!detail::set_read_timeout(connection.get(), s.timeouts.poll)) continue;
        serve_connection(s, connection.get());
    }
}

void server_thread(ServerState s) {
    // Linux keeps at most 15 bytes of a thread's name: "zandrel-vocrest".
    ::pthread_setname_np(::pthread_self(), std::string("zandrel-vocrest-commands").substr(0, 15).c_str());
    try {
        server_loop(s);
    } catch (...) {
        // A fault of the owner's executor ends the server like a stop.
    }
    ::unlink(s.entry.c_str());
    std::fill(s.token.begin(), s.token.end(), '\0');
}

}  // namespace

Result<Serving> serve(std::string_view kind, Executor executor, Timeouts timeouts) {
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
    info.kind = std::string(kind);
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
