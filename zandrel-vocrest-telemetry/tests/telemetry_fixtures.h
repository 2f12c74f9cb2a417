// Test support of the telemetry tests: a scratch folder, a transport that records what it is
// given, a fake `curl` program, and an HTTP receiver on 127.0.0.1 that records requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zandrel_vocrest_telemetry/sender.h"

namespace telemetry_test {

namespace fs = std::filesystem;

/// A new empty folder under the temporary folder, removed with everything in it at the end.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zandrel-vocrest-telemetry-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// Records every post; fails those whose body contains `fail_when` (all when it is empty and
/// `fail_all` is set).
class RecordingTransport final : public zandrel_vocrest_telemetry::sender::Transport {
public:
    zandrel_vocrest_math::Result<void> post(std::string_view url, std::string_view body) override {
        std::lock_guard lock(mutex_);
        urls_.emplace_back(url);
        bodies_.emplace_back(body);
        if (fail_all || (!fail_when.empty() && body.find(fail_when) != std::string_view::npos))
            return zandrel_vocrest_math::fail("refused");
        return zandrel_vocrest_math::ok();
    }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }

    std::atomic<bool> fail_all{false};
    std::string fail_when;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_, bodies_;
};

/// A stand-in for curl: a script that writes its arguments (one per line), the config named
/// after -K and its standard input into `folder`, then prints `err` on standard error and
/// exits with `status`.
inline fs::path write_fake_curl(const fs::path& folder, int status, std::string_view err) {
    const fs::path script = folder / "fake-curl";
    std::ostringstream text;
    text << "#!/bin/sh\n"
         << "out='" << folder.string() << "'\n"
         << ": > \"$out/argv\"\n"
         << "config=\n"
         << "previous=\n"
         << "for arg in \"$@\"; do\n"
         << "  printf '%s\\n' \"$arg\" >> \"$out/argv\"\n"
         << "  if [ \"$previous\" = -K ]; then config=\"$arg\"; fi\n"
         << "  previous=\"$arg\"\n"
         << "done\n"
         << "cat \"$config\" > \"$out/config\"\n"
         << "cat > \"$out/stdin\"\n"
         << "printf '%s' '" << err << "' >&2\n"
         << "exit " << status << "\n";
    write_text(script, text.str());
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

/// An HTTP receiver on 127.0.0.1 (a port the system picks) that answers every request with
/// 204 and records its request line and body. Each wait is bounded; it stops when destroyed.
class LocalReceiver {
public:
    LocalReceiver() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            try {
                serve();
            } catch (...) {
            }
        });
    }
    ~LocalReceiver() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }

    int port() const { return port_; }
    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

    struct Request {
        std::string line;  // "POST /collect?x=1 HTTP/1.1"
        std::string body;
    };
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_.load()) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            handle(client);
            ::close(client);
        }
    }

    void handle(int client) {
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::size_t header_end = std::string::npos, body_length = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (header_end != std::string::npos && data.size() >= header_end + 4 + body_length) break;
            pollfd ready{client, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            data.append(chunk, static_cast<std::size_t>(n));
            if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
                std::string headers = data.substr(0, header_end);
                for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const std::size_t at = headers.find("content-length:");
                if (at != std::string::npos) body_length = std::strtoul(headers.c_str() + at + 15, nullptr, 10);
            }
        }
        if (header_end == std::string::npos) return;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({data.substr(0, data.find("\r\n")), data.substr(header_end + 4, body_length)});
        }
        constexpr std::string_view answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace telemetry_test
