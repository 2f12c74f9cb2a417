// A JACK server of the test's own on the dummy driver (no sound card), under a name no other
// test uses, stopped with the test. The servers of tests run side by side take turns: JACK's
// shared-memory registry is one for all servers, and a client opened while another test's
// server starts or stops could fail to attach.
#pragma once

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zandrel_vocrest_testing/child_process.h"

namespace zandrel_vocrest_testing {

/// The full path of `program` on PATH, or empty.
inline std::string on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

class JackServer {
public:
    explicit JackServer(unsigned rate) {
        // Opened for reading only: the lock needs no more, and the file may be another user's.
        lock_ = ::open("/tmp/zandrel-vocrest-jack-tests.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (lock_ >= 0) ::flock(lock_, LOCK_EX);
        static std::atomic<int> count{0};
        name_ = "zandrel-vocrest-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
        const std::string rate_text = std::to_string(rate);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
            ::setenv("JACK_NO_START_SERVER", "1", 1);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("jackd", "jackd", "-r", "-n", name_.c_str(), "-d", "dummy", "-r", rate_text.c_str(), "-p", "256",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The server answers once `jack_lsp` lists its ports.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (run("jack_lsp", {}).status == 0) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~JackServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (lock_ >= 0) ::close(lock_);   // the next test's server may start
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }

    /// Runs one of JACK's tools against this server.
    ChildResult run(const std::string& tool, std::vector<std::string> args) const {
        ChildRequest request;
        request.program = on_path(tool);
        request.args = std::move(args);
        request.env = {{"JACK_DEFAULT_SERVER", name_}, {"JACK_NO_START_SERVER", "1"}};
        request.limit = std::chrono::milliseconds(10000);
        return run_child(request);
    }

    /// Loops our output ports into our input ports; on a busy machine the tool may need more
    /// than one try. The error text of the last try, empty on success.
    std::string loop_back() const {
        std::string error;
        for (int attempt = 0; attempt < 20; ++attempt) {
            error.clear();
            for (int channel : {0, 1}) {
                const std::string out = "zandrel-vocrest:out_" + std::to_string(channel);
                const std::string in = "zandrel-vocrest:in_" + std::to_string(channel);
                const auto connected = run("jack_connect", {out, in});
                // An existing connection from an earlier try is fine.
                if (connected.status != 0 && connected.err.find("already") == std::string::npos)
                    error += out + " -> " + in + ": " + connected.err + connected.out;
            }
            if (error.empty()) return error;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return error;
    }

private:
    std::string name_;
    pid_t pid_ = -1;
    int lock_ = -1;
    bool ready_ = false;
};

}  // namespace zandrel_vocrest_testing
