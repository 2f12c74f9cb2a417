// A virtual X server (Xvfb) of the test's own on a display it picks itself (-displayfd),
// stopped with the test; for the tests that open real windows.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace zandrel_vocrest_testing {

class XServer {
public:
    /// A screen of `size` ("WIDTHxHEIGHTxDEPTH").
    explicit XServer(const std::string& size = "1280x800x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[32] = {};
        std::size_t got = 0;
        // The server writes its display number once it accepts connections.
        while (got < sizeof buffer - 1) {
            const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (buffer[got - 1] == '\n') break;
        }
        close(fds[0]);
        if (got > 0) display_ = ":" + std::string(buffer, buffer + got - (buffer[got - 1] == '\n' ? 1 : 0));
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    /// ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }
    /// Points this process and the programs it starts at the server, with software OpenGL
    /// (whose driver's own allocations the leak checker is told to leave alone); false when
    /// the server did not start.
    bool use() const {
        if (display_.empty()) return false;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        return true;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace zandrel_vocrest_testing
