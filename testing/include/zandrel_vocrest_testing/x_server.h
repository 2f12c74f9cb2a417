// A virtual X server (Xvfb) of the test's own on a display it picks itself (-displayfd),
// handed out only once a client has connected to it, stopped with the test; for the tests that
// open real windows.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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
        if (got == 0) return;
        const std::string number(buffer, buffer + got - (buffer[got - 1] == '\n' ? 1 : 0));
        // The number alone is no proof that a client gets through: connect as one first.
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!answers(number)) {
            if (waitpid(pid_, nullptr, WNOHANG) != 0) {
                pid_ = -1;   // it ended (and is reaped): nothing to stop
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(20ms);
        }
        display_ = ":" + number;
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
    /// Whether the X server of display `number` accepts a client on its local socket (the
    /// file, else the abstract one): its answer to the connection setup is "success".
    static bool answers(const std::string& number) {
        const std::string path = "/tmp/.X11-unix/X" + number;
        for (const bool abstract : {false, true}) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
            // One more byte: the file name's end, or the abstract name's leading zero.
            const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
            bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
            if (ok) {
                // Little-endian, protocol 11.0, no authorisation.
                const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                ok = write(fd, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup);
                pollfd p{fd, POLLIN, 0};
                unsigned char status = 0;
                ok = ok && poll(&p, 1, 10000) == 1 && read(fd, &status, 1) == 1 && status == 1;
            }
            close(fd);
            if (ok) return true;
        }
        return false;
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace zandrel_vocrest_testing
