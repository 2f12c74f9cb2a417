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
    Held(int fd, Key key) : fd_(fd), key_(key) {}
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Key key() const { return key_; }

private:
    int fd_;
    Key key_;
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
    ::close(fd_);   // releases the lock
}

FileStamp stamp_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return stamp(st);
}

Lock lock(const std::filesystem::path& path, const std::function<void()>& on_wait) {
    bool told = false;
    for (;;) {
        // Not blocking on a FIFO; only a regular file is locked.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return nullptr;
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
        // The path may name another file by now: the one locked was replaced while waiting.
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0 || static_cast<std::uint64_t>(now.st_dev) != key.first ||
            static_cast<std::uint64_t>(now.st_ino) != key.second) {
            ::close(fd);
            continue;
        }
        auto held = std::make_shared<const Held>(fd, key);
        std::lock_guard guard(registry().mutex);
        registry().held[key] = held;
        return held;
    }
}

}  // namespace zandrel_vocrest_math::file_lock
