// A named pipe of a test's own and a reader of it on a thread of its own: what a writer sends
// through it, read until the writer closes it. `finish` lets a reader that no writer reached go
// (a write that replaced the pipe instead of opening it), so no test waits for ever.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace zandrel_vocrest_testing {

class PipeReader {
public:
    /// Makes the pipe at `path` (and a second name of it, "{path}.keep", that stays when the
    /// first is replaced) and starts reading it.
    explicit PipeReader(std::filesystem::path path) : path_(std::move(path)), keep_(path_.string() + ".keep") {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0 && ::link(path_.c_str(), keep_.c_str()) == 0;
        if (!made_) return;
        thread_ = std::thread([this] {
            std::ifstream in(path_, std::ios::binary);
            text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            done_ = true;
        });
    }
    ~PipeReader() { finish(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    /// True when the pipe was made.
    bool made() const { return made_; }

    /// What was read, once the reader is done: call it after the write has ended.
    const std::string& finish() {
        while (thread_.joinable() && !done_) {
            // A writer that opens and closes at once: the reader's open returns, and its read ends.
            const int fd = ::open(keep_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            std::this_thread::yield();
        }
        if (thread_.joinable()) thread_.join();
        return text_;
    }

private:
    std::filesystem::path path_;
    std::filesystem::path keep_;
    bool made_ = false;
    std::atomic<bool> done_{false};
    std::string text_;
    std::thread thread_;
};

}  // namespace zandrel_vocrest_testing
