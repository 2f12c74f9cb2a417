// Test support for remote control: a private temporary registry folder, a headless owner
// process, and a raw line client over loopback. Every wait is bounded.
#pragma once

#include <fcntl.h>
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

extern char** environ;

namespace zandrel_vocrest_commands::instance::fixtures {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Sets (or unsets, for nullopt) an environment variable for the life of the guard.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

/// A fresh private folder; `ZANDREL_VOCREST_INSTANCE_DIR` names its "instances" subfolder
/// (not created) while the fixture lives.
class TempRegistry {
public:
    TempRegistry() {
        std::string pattern = (fs::temp_directory_path() / "zv-instance-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        folder_ = root_ / "instances";
        env_.emplace("ZANDREL_VOCREST_INSTANCE_DIR", folder_.string());
    }
    ~TempRegistry() {
        env_.reset();
        std::error_code ec;
        fs::permissions(folder_, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    const fs::path& folder() const { return folder_; }
    void create() const { ::mkdir(folder_.c_str(), 0700); }
    void write(const std::string& name, const std::string& content) const {
        create();
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }

private:
    fs::path root_;
    fs::path folder_;
    std::optional<EnvGuard> env_;
};

/// The entry record as its file holds it.
inline std::string entry_text(const InstanceInfo& info) {
    return zandrel_vocrest_json::write_record(info, zandrel_vocrest_json::Style::pretty);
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

/// The headless owner as a child process serving a new session; stopped by closing its
/// standard input, killed if it has not ended 10 s later.
class OwnerProcess {
public:
    explicit OwnerProcess(std::vector<std::string> options = {}) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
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
        stdin_ = detail::Fd(in[1]);
        detail::Fd stdout_fd(out[0]);
        if (pid_ <= 0) return;
        // "serving pid {} port {}\n", within 10 s.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{stdout_fd.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(stdout_fd.get(), &c, 1) != 1) break;
            line += c;
        }
        unsigned pid = 0, port = 0;
        if (std::sscanf(line.c_str(), "serving pid %u port %u", &pid, &port) != 2) return;
        info_.pid = pid;
        info_.port = static_cast<std::uint16_t>(port);
        // The token, as any client learns it: from the registry entry.
        for (const InstanceInfo& e : list())
            if (e.pid == info_.pid && e.port == info_.port) info_ = e;
    }
    ~OwnerProcess() { stop(); }

    bool serving() const { return !info_.token.empty(); }
    const InstanceInfo& info() const { return info_; }
    fs::path entry(const fs::path& folder) const { return folder / entry_file_name(info_); }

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
        if (pid_ <= 0) return exit_code_;
        stdin_ = detail::Fd();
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
    pid_t pid_ = -1;
    int exit_code_ = -1;
    detail::Fd stdin_;
    InstanceInfo info_;
};

}  // namespace zandrel_vocrest_commands::instance::fixtures
