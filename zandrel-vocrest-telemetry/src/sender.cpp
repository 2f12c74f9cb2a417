#include "zandrel_vocrest_telemetry/sender.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "text_util.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_telemetry/contract.h"
#include "zandrel_vocrest_telemetry/system.h"

extern char** environ;

namespace zandrel_vocrest_telemetry::sender {

namespace fs = std::filesystem;
using zandrel_vocrest_math::fail;

namespace {

constexpr std::int64_t keep_micros = 259'200'000'000;  // 72 hours
constexpr std::size_t keep_lines = 200;
constexpr std::size_t problem_limit = 200;
// The descriptor on which curl reads its config.
constexpr int config_fd = 3;
// Descriptors handed to the child are kept at or above this number until they are moved.
constexpr int child_fd_floor = 10;
// A child still running this long after its own limit is ended.
constexpr int grace_seconds = 5;

// A descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    Fd read, write;
    bool open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        read.fd = ends[0];
        write.fd = ends[1];
        return true;
    }
};

bool write_all(int fd, std::string_view data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Writing to a child that has already ended raises SIGPIPE, which would end the whole host
// process: the signal is blocked on this thread while writing and a pending one is taken.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_) == 0;
    }
    ~SigpipeBlock() {
        if (!was_pending_) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_set_, nullptr, &zero) == SIGPIPE) {
            }
        }
        if (blocked_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_set_{}, old_{};
    bool was_pending_ = false;
    bool blocked_ = false;
};

// The url line of a curl config: quoted, with backslash and quote escaped.
std::string config_text(std::string_view url) {
    std::string text = "url = \"";
    for (char c : url) {
        if (c == '\\' || c == '"') text += '\\';
        text += c;
    }
    text += "\"\n";
    return text;
}

// The first line of curl's standard error that is not blank, trimmed and cut.
std::string first_problem_line(std::string_view err) {
    const std::string text = zandrel_vocrest_math::text::utf8_or_replaced(err);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = text_util::trim(rest.substr(0, end));
        if (!line.empty()) return text_util::first_chars(line, problem_limit);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return {};
}

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::string file_name_of(const fs::path& path) {
    return zandrel_vocrest_math::text::utf8_or_replaced(path.filename().string());
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// ---- transport --------------------------------------------------------------

Result<void> HttpTransport::post(std::string_view url, std::string_view body) {
    // A control character would end the config's url line and start another option.
    if (has_control_character(url)) return fail("telemetry address holds a control character");

    Pipe config, input, errors;
    if (!config.open() || !input.open() || !errors.open()) return fail("curl is not available");
    // The config is a line, far below a pipe's capacity: it is written before the child starts.
    if (!write_all(config.write.fd, config_text(url))) return fail("curl is not available");
    config.write.close();
    // The child's ends move to 0, 2 and 3 in turn: each is first lifted above those numbers, so
    // that no move overwrites an end still to be moved (a host may run with 0 to 2 closed).
    for (Fd* end : {&input.read, &errors.write, &config.read}) {
        Fd lifted(::fcntl(end->fd, F_DUPFD_CLOEXEC, child_fd_floor));
        if (lifted.fd < 0) return fail("curl is not available");
        std::swap(end->fd, lifted.fd);
    }

    const std::string timeout = std::to_string(timeout_seconds_);
    const std::string config_path = "/dev/fd/" + std::to_string(config_fd);
    const char* const args[] = {program_.c_str(), "--silent", "--show-error", "--fail", "--max-time", timeout.c_str(),
                                "--proto", "=http,https", "-X", "POST", "-H", "Content-Type: application/json",
                                "--data-binary", "@-", "-K", config_path.c_str(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.read.fd, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors.write.fd, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, config.read.fd, config_fd);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    input.read.close();
    errors.write.close();
    config.read.close();
    if (spawned != 0) return fail("curl is not available");

    // Feed the body and collect standard error together, so that neither pipe fills up.
    std::string err;
    {
        SigpipeBlock no_sigpipe;
        ::fcntl(input.write.fd, F_SETFL, O_NONBLOCK);
        std::size_t written = 0;
        if (body.empty()) input.write.close();
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::seconds(static_cast<std::int64_t>(timeout_seconds_) + grace_seconds);
        bool err_open = true;
        while (err_open) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                break;
            }
            pollfd fds[2] = {{errors.read.fd, POLLIN, 0}, {input.write.fd, POLLOUT, 0}};
            if (::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 1000))) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents != 0) {
                char chunk[4096];
                const ssize_t n = ::read(errors.read.fd, chunk, sizeof chunk);
                if (n > 0)
                    err.append(chunk, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EINTR)
                    err_open = false;
            }
            if (input.write.fd >= 0 && fds[1].revents != 0) {
                const ssize_t n = ::write(input.write.fd, body.data() + written, body.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // An interrupted or full write is tried again; any other error ends the body.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == body.size()) input.write.close();
            }
        }
        input.write.close();
    }

    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) return fail("curl did not finish");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return zandrel_vocrest_math::ok();
    std::string problem = first_problem_line(err);
    if (problem.empty()) problem = "curl exited with " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return fail(std::move(problem));
}

// ---- addresses and files ----------------------------------------------------

std::string endpoint_url(std::string_view override_url, const BuildEndpoint& build) {
    if (!override_url.empty()) {
        // A receiver of one's own: it gets the measurement id to tell streams apart, never
        // the secret of the built-in endpoint.
        std::string url(override_url);
        if (build.measurement_id.empty()) return url;
        url += url.find('?') == std::string::npos ? '?' : '&';
        return url + "measurement_id=" + build.measurement_id;
    }
    if (build.base.empty() || build.measurement_id.empty() || build.api_secret.empty()) return {};
    return build.base + "?measurement_id=" + build.measurement_id + "&api_secret=" + build.api_secret;
}

std::string without_secret(std::string_view text) {
    constexpr std::string_view key = "api_secret=";
    std::string out;
    std::size_t index = 0;
    while (true) {
        const std::size_t found = text.find(key, index);
        if (found == std::string_view::npos) break;
        out.append(text.substr(index, found + key.size() - index));
        index = found + key.size();
        while (index < text.size() && std::string_view("&#\"' \t\r\n<>;,").find(text[index]) == std::string_view::npos)
            ++index;
    }
    out.append(text.substr(index));
    return out;
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::error_code error;
    const std::string text = zandrel_vocrest_math::text::utf8_or_replaced(text_util::read_file(path, error).value_or(std::string()));
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!text_util::trim(line).empty()) lines.emplace_back(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return lines;
}

void append_lines(const fs::path& path, std::span<const std::string> lines) {
    if (lines.empty()) return;
    std::error_code ignored;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    write_all(fd, text);
    ::close(fd);
}

void replace_lines(const fs::path& path, std::span<const std::string> lines) {
    std::error_code ignored;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
    fs::path temporary = path;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    const bool written = write_all(fd, text);
    ::close(fd);
    std::error_code error;
    if (written) fs::rename(temporary, path, error);
    if (!written || error) fs::remove(temporary, ignored);
}

std::uint32_t pid_from_name(std::string_view name, std::string_view prefix) {
    if (!starts_with(name, prefix)) return 0;
    std::uint64_t pid = 0;
    bool any = false;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') break;
        any = true;
        pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
        if (pid > UINT32_MAX) return 0;
    }
    return any ? static_cast<std::uint32_t>(pid) : 0;
}

std::vector<std::string> still_wanted(std::span<const std::string> lines, std::int64_t now_micros) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        const std::int64_t stamp = contract::timestamp_of(line);
        if (stamp > 0 && now_micros - stamp < keep_micros) kept.push_back(line);
    }
    if (kept.size() > keep_lines) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(keep_lines));
    return kept;
}

std::vector<fs::path> claim_leftovers(const fs::path& folder, std::uint32_t own_pid, const RunningTest& running) {
    std::vector<fs::path> claimed;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return claimed;
    const std::string own_spool = "spool-" + std::to_string(own_pid) + ".jsonl";
    for (const fs::directory_entry& entry : entries) {
        std::error_code type_error;
        if (!entry.is_regular_file(type_error)) continue;
        const std::string name = file_name_of(entry.path());
        if (name.size() < 6 || name.substr(name.size() - 6) != ".jsonl") continue;
        if (starts_with(name, "spool-")) {
            if (name == own_spool) continue;
            const std::uint32_t pid = pid_from_name(name, "spool-");
            if (pid != 0 && running(pid)) continue;
        } else if (starts_with(name, "sending-")) {
            const std::uint32_t pid = pid_from_name(name, "sending-");
            if (pid == own_pid || running(pid)) continue;
        } else {
            continue;
        }
        // Earlier claims are stripped, so that a name carries only its latest owner.
        std::string_view base = name;
        while (starts_with(base, "sending-")) {
            const std::size_t dash = base.find('-', 8);
            base = dash == std::string_view::npos ? std::string_view() : base.substr(dash + 1);
        }
        const fs::path target = folder / ("sending-" + std::to_string(own_pid) + "-" + std::string(base));
        std::error_code rename_error;
        fs::rename(entry.path(), target, rename_error);
        if (!rename_error) claimed.push_back(target);
    }
    return claimed;
}

// ---- sender -----------------------------------------------------------------

Sender::Sender(std::string url, fs::path folder, bool debug, std::shared_ptr<Transport> transport)
    : url_(std::move(url)), folder_(std::move(folder)), debug_(debug), transport_(std::move(transport)) {}

fs::path Sender::own_spool() const { return folder_ / ("spool-" + std::to_string(system::current_process_id()) + ".jsonl"); }

bool Sender::post_and_count(std::string_view body) {
    Result<void> posted = url_.empty() ? Result<void>(fail("no telemetry address in this build"))
                                       : transport_->post(url_, body);
    if (debug_) {
        const std::string line(body);
        append_lines(folder_ / "sent.jsonl", std::span(&line, 1));
    }
    std::lock_guard lock(status_mutex_);
    if (posted) {
        ++status_.posted;
    } else {
        ++status_.failed;
        // The transport's text may quote the address, and with it the secret.
        status_.last_problem = without_secret(posted.error().text());
    }
    return posted.has_value();
}

bool Sender::post_or_spool(const std::string& body) {
    const bool posted = post_and_count(body);
    if (!posted) spool(std::span(&body, 1));
    return posted;
}

void Sender::spool(std::span<const std::string> lines) { append_lines(own_spool(), lines); }

void Sender::drain_own_spool() { drain_file(own_spool()); }

void Sender::drain_file(const fs::path& path) {
    std::error_code ignored;
    const std::vector<std::string> lines = read_lines(path);
    if (lines.empty()) {
        fs::remove(path, ignored);
        return;
    }
    std::vector<std::string> retained;
    for (const std::string& line : still_wanted(lines, contract::now_micros()))
        if (!post_and_count(line)) retained.push_back(line);
    if (retained.empty())
        fs::remove(path, ignored);
    else
        replace_lines(path, retained);
}

void Sender::send_leftovers() {
    for (const fs::path& path : claim_leftovers(folder_, system::current_process_id(), system::is_process_running))
        drain_file(path);
}

SendStatus Sender::status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

}  // namespace zandrel_vocrest_telemetry::sender
