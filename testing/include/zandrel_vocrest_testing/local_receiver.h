// An HTTP receiver on 127.0.0.1 for tests of what this system sends or fetches over HTTP: it
// records each request and gives one fixed answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zandrel_vocrest_testing {

/// An HTTP receiver on 127.0.0.1 (a port the system picks) that records the request line and
/// body of every request and answers each with `answer` (by default 204 with no body). Each
/// wait is bounded; it stops when destroyed.
class LocalReceiver {
public:
    explicit LocalReceiver(std::string answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
        : answer_(std::move(answer)) {
        // If binding or listening fails, the constructor returns early: `port()` stays 0 and no
        // thread runs, which the destructor allows for with `joinable()`.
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
        // Started last, once the listener and port are set, since `serve()` uses the listener at
        // once.
        thread_ = std::thread([this] {
            // An exception that left the thread's function would end the whole test process.
            try {
                serve();
            } catch (...) {
            }
        });
    }
    // Joins before closing, so the thread never polls a closed descriptor. An idle thread sees the
    // flag within about 50 ms; one busy with a slow client may take until that client's 5 s
    // deadline.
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
    /// A complete answer with status 200 and `body` as JSON.
    static std::string json_answer(std::string_view body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + std::string(body);
    }
    // Returns a copy made under the lock, so a test can inspect it while the thread goes on
    // recording.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Serves one client at a time; later connections wait in the listen queue.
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
            // The 4 is the blank line's "\r\n\r\n". With the header ending at 34 and a body of 2
            // bytes, reading stops at 40 bytes.
            if (header_end != std::string::npos && data.size() >= header_end + 4 + body_length) break;
            pollfd ready{client, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            // The peer closed or the read failed; if the header is complete, the request is still
            // recorded with whatever body arrived.
            if (n <= 0) break;
            data.append(chunk, static_cast<std::size_t>(n));
            // Searches all data so far, so a terminator split between two reads is found.
            if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
                std::string headers = data.substr(0, header_end);
                // Header names are case-insensitive; only this copy is lowered, and the recorded
                // text keeps its case.
                for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const std::size_t at = headers.find("content-length:");
                // 15 is the length of "content-length:", and `strtoul` skips the space after it.
                // Without the header the length stays 0 and the recorded body is empty.
                if (at != std::string::npos) body_length = std::strtoul(headers.c_str() + at + 15, nullptr, 10);
            }
        }
        if (header_end == std::string::npos) return;
        {
            // Recorded before the answer is sent, so a client that has its answer will find its
            // request in `requests()`.
            std::lock_guard lock(mutex_);
            requests_.push_back({data.substr(0, data.find("\r\n")), data.substr(header_end + 4, body_length)});
        }
        ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    }

    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace zandrel_vocrest_testing
