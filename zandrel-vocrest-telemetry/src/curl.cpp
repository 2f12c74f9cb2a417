#include "zandrel_vocrest_telemetry/curl.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "fd_util.h"

extern char** environ;

namespace zandrel_vocrest_telemetry::curl {
namespace {

using fd_util::Fd;
using fd_util::Pipe;
using zandrel_vocrest_math::fail;

// The descriptor on which curl reads its config.
constexpr int config_fd = 3;
// Descriptors handed to the child are kept at or above this number until they are moved.
constexpr int child_fd_floor = 10;
// A child still running this long after its own limit is ended.
constexpr int grace_seconds = 5;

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

zandrel_vocrest_math::Unexpected<zandrel_vocrest_math::Error> system_failure(int code) {
    return fail(std::system_category().message(code));
}

// Reads what is there into `into`; false once the pipe is closed or broken.
bool read_some(int fd, std::string& into) {
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
        into.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

zandrel_vocrest_math::Result<Outcome> run(const Request& request) {
    const bool keep_output = request.output_limit > 0;
    Pipe config, input, errors, output;
    if (!config.open() || !input.open() || !errors.open() || (keep_output && !output.open())) return system_failure(errno);
    // The config is a line, far below a pipe's capacity: it is written before the child starts.
    if (!fd_util::write_all(config.write.fd, config_text(request.url))) return system_failure(errno);
    config.write.close();
    // The child's ends move to 0 to 3 in turn: each is first lifted above those numbers, so that
    // no move overwrites an end still to be moved (a host may run with 0 to 2 closed).
    for (Fd* end : {&input.read, &errors.write, &config.read, &output.write}) {
        if (end->fd < 0) continue;
        Fd lifted(::fcntl(end->fd, F_DUPFD_CLOEXEC, child_fd_floor));
        if (lifted.fd < 0) return system_failure(errno);
        std::swap(end->fd, lifted.fd);
    }

    const std::string config_path = "/dev/fd/" + std::to_string(config_fd);
    std::vector<const char*> args{request.program.c_str()};
    for (const std::string& option : request.options) args.push_back(option.c_str());
    args.push_back("-K");
    args.push_back(config_path.c_str());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.read.fd, STDIN_FILENO);
    if (keep_output)
        posix_spawn_file_actions_adddup2(&actions, output.write.fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors.write.fd, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, config.read.fd, config_fd);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, request.program.c_str(), &actions, nullptr, const_cast<char* const*>(args.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    input.read.close();
    errors.write.close();
    config.read.close();
    output.write.close();
    if (spawned != 0) return system_failure(spawned);

    // Feed the input and collect both outputs together, so that no pipe fills up.
    Outcome outcome;
    bool ended_early = false;
    {
        SigpipeBlock no_sigpipe;
        ::fcntl(input.write.fd, F_SETFL, O_NONBLOCK);
        std::size_t written = 0;
        if (request.input.empty()) input.write.close();
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::seconds(static_cast<std::int64_t>(request.timeout_seconds) + grace_seconds);
        bool err_open = true, out_open = keep_output;
        while (err_open || out_open) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                ended_early = true;
                break;
            }
            pollfd fds[3] = {{err_open ? errors.read.fd : -1, POLLIN, 0},
                             {out_open ? output.read.fd : -1, POLLIN, 0},
                             {input.write.fd, POLLOUT, 0}};
            if (::poll(fds, 3, static_cast<int>(std::min<std::int64_t>(left.count(), 1000))) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents != 0) err_open = read_some(errors.read.fd, outcome.errors);
            if (fds[1].revents != 0) {
                out_open = read_some(output.read.fd, outcome.output);
                if (outcome.output.size() > request.output_limit) {
                    outcome.output.resize(request.output_limit);
                    outcome.output_cut = true;
                    ::kill(pid, SIGKILL);
                    ended_early = true;
                    break;
                }
            }
            if (input.write.fd >= 0 && fds[2].revents != 0) {
                const std::string_view body = request.input;
                const ssize_t n = ::write(input.write.fd, body.data() + written, body.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // An interrupted or full write is tried again; any other error ends the input.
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
    outcome.finished = waited == pid && !ended_early;
    if (waited == pid && WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    return outcome;
}

}  // namespace zandrel_vocrest_telemetry::curl
