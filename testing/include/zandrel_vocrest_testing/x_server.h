// A virtual X server (Xvfb) of the test's own on a display it picks itself (-displayfd),
// handed out only once a client has got through to it and found that very server there,
// stopped with the test; for the tests that open real windows.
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
#include <optional>
#include <string>
#include <thread>

namespace zandrel_vocrest_testing {

class XServer {
public:
    /// A screen of `size` ("WIDTHxHEIGHTxDEPTH").
    explicit XServer(const std::string& size = "1280x800x24") {
        // The server picks a free number by its lock files; where those have gone (another
        // program cleared the temporary folder) it may take one another server holds, so a
        // display reached by another server is tried again on a number chosen here.
        std::string number;
        for (int attempt = 0; attempt < 4 && display_.empty(); ++attempt) {
            const std::optional<std::string> chosen = attempt == 0 ? std::optional<std::string>() : free_number();
            if (attempt > 0 && !chosen) return;
            if (!start(size, chosen, number)) return;
            const Reached reached = wait_for(number);
            if (reached == Reached::ours) display_ = ":" + number;
            else if (reached != Reached::other) return;
            else stop();
        }
    }
    ~XServer() { stop(); }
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
    enum class Reached { ours, other, none };

    // Starts Xvfb on `chosen` (its own pick when none) and reads the number it writes once it
    // takes connections; false when it wrote none. The server does not reset when its last
    // client leaves: the helper's own check is a client too, and the test's first client must
    // not meet a server in the middle of a reset.
    bool start(const std::string& size, const std::optional<std::string>& chosen, std::string& number) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            const std::string display = chosen ? ":" + *chosen : "";
            if (chosen)
                execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", size.c_str(),
                       "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            else
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                       "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[32] = {};
        std::size_t got = 0;
        while (got < sizeof buffer - 1) {
            const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (buffer[got - 1] == '\n') break;
        }
        close(fds[0]);
        if (got == 0) return false;
        number.assign(buffer, buffer + got - (buffer[got - 1] == '\n' ? 1 : 0));
        return true;
    }

    // The number alone is no proof that a client gets through: connects as one until the
    // display answers (at most 60 s), or another server is found there, or the server ends.
    Reached wait_for(const std::string& number) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const Reached reached = reach(number, pid_);
            if (reached != Reached::none) return reached;
            if (waitpid(pid_, nullptr, WNOHANG) != 0) {
                pid_ = -1;   // it ended (and is reaped): nothing to stop
                return Reached::none;
            }
            if (std::chrono::steady_clock::now() > deadline) return Reached::none;
            std::this_thread::sleep_for(20ms);
        }
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // A display number with no local socket of any server, from a range the servers' own
    // picks (from 0 up) rarely reach.
    static std::optional<std::string> free_number() {
        const int first = 200 + static_cast<int>(getpid() % 500);
        for (int n = first; n < first + 200; ++n) {
            const std::string number = std::to_string(n);
            if (reach(number, -1) == Reached::none && access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0)
                return number;
        }
        return std::nullopt;
    }

    // Who takes a client of display `number` on the local socket a client reaches first (the
    // abstract one, else the file): the process `server`, whose answer to the connection setup
    // is "success"; another process; or nobody yet.
    static Reached reach(const std::string& number, pid_t server) {
        const std::string path = "/tmp/.X11-unix/X" + number;
        for (const bool abstract : {true, false}) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return Reached::none;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
            // One more byte: the file name's end, or the abstract name's leading zero.
            const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
                close(fd);
                continue;   // no such socket: clients go on to the other one
            }
            ucred peer{};
            socklen_t peer_size = sizeof peer;
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 || peer.pid != server) {
                close(fd);
                return Reached::other;
            }
            // Little-endian, protocol 11.0, no authorisation.
            const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            bool ok = write(fd, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup);
            pollfd p{fd, POLLIN, 0};
            unsigned char status = 0;
            ok = ok && poll(&p, 1, 10000) == 1 && read(fd, &status, 1) == 1 && status == 1;
            close(fd);
            return ok ? Reached::ours : Reached::none;
        }
        return Reached::none;
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace zandrel_vocrest_testing
