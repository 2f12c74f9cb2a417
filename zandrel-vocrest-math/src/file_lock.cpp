#include "zandrel_vocrest_math/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace zandrel_vocrest_math::file_lock {

namespace {

using Key = std::pair<std::uint64_t, std::uint64_t>;   // device, inode

FileStamp stamp(const struct stat& st) {
    return FileStamp{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size),
                     std::int64_t{st.st_mtim.tv_sec} * 1000000000 + std::int64_t{st.st_mtim.tv_nsec}};
}

}  // namespace

class Held {
public:
    /// `made` is the lock file this holder removes on release (empty for a lock on the file).
    Held(int fd, Key key, std::filesystem::path made = {}) : fd_(fd), key_(key), made_(std::move(made)) {}
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Key key() const { return key_; }

private:
    int fd_;
    Key key_;
    std::filesystem::path made_;
};

namespace {

// The locks this process holds, by file.
struct Registry {
    std::mutex mutex;
    std::map<Key, std::weak_ptr<const Held>> held;
};
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

Held::~Held() {
    {
        std::lock_guard guard(registry().mutex);
        auto found = registry().held.find(key_);
        if (found != registry().held.end() && found->second.expired()) registry().held.erase(found);
    }
    // Removed while still held, so that a run waiting on it finds it gone and looks again.
    struct stat st {};
    if (!made_.empty() && ::lstat(made_.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == key_.first &&
        static_cast<std::uint64_t>(st.st_ino) == key_.second)
        ::unlink(made_.c_str());
    ::close(fd_);   // releases the lock
}

FileStamp stamp_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return stamp(st);
}

namespace {

// The lock file that stands for `path` while nothing is there: ".{name}.lock" beside it.
std::filesystem::path lock_file_of(const std::filesystem::path& path) {
    return path.parent_path() / ("." + path.filename().string() + ".lock");
}

}  // namespace

Lock lock(const std::filesystem::path& path, const std::function<void()>& on_wait) {
    bool told = false;
    for (;;) {
        // Not blocking on a FIFO; only a regular file is locked. While nothing is at the path,
        // the lock file beside it is (made if missing; a link there is never followed).
        std::filesystem::path made;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno != ENOENT || path.filename().empty()) return nullptr;
            made = lock_file_of(path);
            fd = ::open(made.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
            if (fd < 0) return nullptr;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        const Key key{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        {
            std::lock_guard guard(registry().mutex);
            auto found = registry().held.find(key);
            if (found != registry().held.end())
                if (Lock shared = found->second.lock()) {
                    ::close(fd);
                    return shared;
                }
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                ::close(fd);
                return nullptr;
            }
            if (!told && on_wait) on_wait();
            told = true;
            int locked;
            do locked = ::flock(fd, LOCK_EX);
            while (locked != 0 && errno == EINTR);
            if (locked != 0) {
                ::close(fd);
                return nullptr;
            }
        }
        // The path may name another file by now: the one locked was replaced while waiting, or
        // the lock file was removed by the run that made the file.
        struct stat now {};
        const std::filesystem::path& locked = made.empty() ? path : made;
        if ((made.empty() ? ::stat(locked.c_str(), &now) : ::lstat(locked.c_str(), &now)) != 0 ||
            static_cast<std::uint64_t>(now.st_dev) != key.first || static_cast<std::uint64_t>(now.st_ino) != key.second) {
            ::close(fd);
            continue;
        }
        // A file that appeared before the lock file was locked is locked itself instead.
        if (!made.empty() && ::access(path.c_str(), F_OK) == 0) {
            ::unlink(made.c_str());
            ::close(fd);
            continue;
        }
        auto held = std::make_shared<const Held>(fd, key, std::move(made));
        std::lock_guard guard(registry().mutex);
        registry().held[key] = held;
        return held;
    }
}

}  // namespace zandrel_vocrest_math::file_lock
