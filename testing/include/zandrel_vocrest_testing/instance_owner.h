// Test support for remote control, for programs that link the instance library: a private
// temporary registry folder and the headless owner process (the program whose path the test
// program is given as ZANDREL_VOCREST_INSTANCE_OWNER). Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_testing/env_guard.h"

extern char** environ;

namespace zandrel_vocrest_testing {

/// A fresh private folder; `ZANDREL_VOCREST_INSTANCE_DIR` names its "instances" subfolder
/// (not created) while the fixture lives.
class TempRegistry {
public:
    TempRegistry() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zv-instance-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        folder_ = root_ / "instances";
        env_.emplace("ZANDREL_VOCREST_INSTANCE_DIR", folder_.string());
    }
    ~TempRegistry() {
        env_.reset();
        std::error_code ec;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    void create() const { ::mkdir(folder_.c_str(), 0700); }
    void write(const std::string& name, const std::string& content) const {
        create();
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }

private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
    std::optional<EnvGuard> env_;
};

/// The headless owner as a child process serving a new session; stopped by closing its
/// standard input, killed if it has not ended 10 s later.
class OwnerProcess {
public:
    using InstanceInfo = zandrel_vocrest_commands::instance::InstanceInfo;

    explicit OwnerProcess(std::vector<std::string> options = {}) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> words{ZANDREL_VOCREST_INSTANCE_OWNER};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        if (pid_ > 0) read_serving_line(out[0]);
        ::close(out[0]);
    }
    ~OwnerProcess() {
        stop();
        close_stdin();
    }
    OwnerProcess(const OwnerProcess&) = delete;
    OwnerProcess& operator=(const OwnerProcess&) = delete;

    bool serving() const { return !info_.token.empty(); }
    const InstanceInfo& info() const { return info_; }
    std::filesystem::path entry(const std::filesystem::path& folder) const {
        return folder / zandrel_vocrest_commands::instance::entry_file_name(info_);
    }

    /// Ends the owner at once, as a crash would: its entry file stays behind.
    void kill_now() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    /// Closes the owner's standard input and waits for its exit code (-1 when it was killed).
    int stop() {
        using namespace std::chrono_literals;
        if (pid_ <= 0) return exit_code_;
        close_stdin();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_code_;
    }

private:
    // "serving pid {} port {}\n" on the owner's standard output, within 10 s; then the token,
    // as any client learns it: from the registry entry.
    void read_serving_line(int from) {
        using namespace std::chrono_literals;
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(from, &c, 1) != 1) break;
            line += c;
        }
        unsigned pid = 0, port = 0;
        if (std::sscanf(line.c_str(), "serving pid %u port %u", &pid, &port) != 2) return;
        info_.pid = pid;
        info_.port = static_cast<std::uint16_t>(port);
        for (const InstanceInfo& e : zandrel_vocrest_commands::instance::list())
            if (e.pid == info_.pid && e.port == info_.port) info_ = e;
    }

    void close_stdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }

    pid_t pid_ = -1;
    int exit_code_ = -1;
    int stdin_ = -1;
    InstanceInfo info_;
};

}  // namespace zandrel_vocrest_testing
