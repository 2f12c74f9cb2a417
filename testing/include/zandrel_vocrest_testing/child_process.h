// Test support for driving an executable as a child process: its standard input given as
// text, standard output and standard error captured apart, extra environment variables, and a
// bounded wait (the child is killed when it overruns); or a child left running beside the
// test. POSIX only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace zandrel_vocrest_testing {

/// What a finished child left: its exit status (-1 when it was killed or did not start, and
/// `timed_out` when the limit ended it) and the two output streams.
struct ChildResult {
    int status = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
};

/// How to run a child: its arguments after the program, its standard input (closed after the
/// text is written; none leaves it empty), environment variables to set (a value of nullopt
/// removes the variable) and the longest wait.
struct ChildRequest {
    std::string program;
    std::vector<std::string> args;
    std::string input;
    std::map<std::string, std::optional<std::string>> env;
    std::chrono::milliseconds limit{60000};
};

namespace child_detail {

inline std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (!changes.contains(name)) out.push_back(std::move(text));
    }
    for (const auto& [name, value] : changes)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

/// A request's arguments and environment as `posix_spawn` takes them (the pointers point into
/// the strings kept beside them).
struct SpawnVectors {
    std::vector<std::string> words;
    std::vector<std::string> env_text;
    std::vector<char*> argv;
    std::vector<char*> envp;
    explicit SpawnVectors(const ChildRequest& request)
        : words{request.program}, env_text(environment_with(request.env)) {
        words.insert(words.end(), request.args.begin(), request.args.end());
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

}  // namespace child_detail

/// Runs the child to its end (or the limit) and returns what it wrote.
inline ChildResult run_child(const ChildRequest& request) {
    ChildResult result;
    // A child that stops reading its input must not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return result;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    child_detail::SpawnVectors vectors(request);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, vectors.argv[0], &actions, nullptr, vectors.argv.data(), vectors.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }

    // Feed the input and drain both outputs together, so that no pipe fills up.
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    int in_fd = in[1];
    if (request.input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + request.limit;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 100))) < 0) continue;
        char chunk[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                (i == 0 ? out_open : err_open) = false;
            }
        }
        if (in_fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = ::write(in_fd, request.input.data() + written, request.input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == request.input.size()) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!result.timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

/// A child left running beside the test, its two output streams written to the file `log`
/// (standard input empty); killed and reaped when this ends. For programs that serve until
/// they are stopped.
class RunningChild {
public:
    RunningChild(const ChildRequest& request, const std::string& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        child_detail::SpawnVectors vectors(request);
        if (::posix_spawn(&pid_, vectors.argv[0], &actions, nullptr, vectors.argv.data(), vectors.envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    /// The child's process id, -1 when it did not start.
    pid_t pid() const { return pid_; }
    /// False once the child has ended (or when it never started).
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace zandrel_vocrest_testing
