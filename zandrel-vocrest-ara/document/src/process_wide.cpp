/*
 * Keeps the process's list of live controllers and appends trace lines to a file named by an
 * environment variable. Controllers enter and leave the list under registry_lock, and a lookup by
 * serial or address finds them only in between. The list does not own the controllers.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_plugin/library.h"

namespace zandrel_vocrest_ara {

namespace {

struct Live {
    std::uint64_t serial = 0;
    DocumentController* controller = nullptr;
};

std::vector<Live>& live() {
    static std::vector<Live> list;
    return list;
}

// Read once, at the first trace; later changes to the variable have no effect, and an empty value
// counts as unset.
const std::optional<std::string>& trace_path() {
    static const std::optional<std::string> path = []() -> std::optional<std::string> {
        const char* value = std::getenv("ZANDREL_VOCREST_ARA_TRACE");
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::string(value);
    }();
    return path;
}

void trace_sink(std::string_view line) noexcept { trace(line); }

}  // namespace

namespace detail {

std::mutex& registry_lock() {
    static std::mutex lock;
    return lock;
}

// Takes no lock: the caller holds registry_lock, as registry_contains does. Locking here as well
// would deadlock it, since std::mutex is not recursive.
DocumentController* registered(std::uint64_t serial) {
    for (const Live& entry : live())
        if (entry.serial == serial) return entry.controller;
    return nullptr;
}

// Only compares the address and never reads through it, so the address of a destroyed controller
// may be passed in.
DocumentController* registered_address(const void* address) {
    for (const Live& entry : live())
        if (entry.controller == address) return entry.controller;
    return nullptr;
}

void register_controller(DocumentController& controller) {
    std::lock_guard lock(registry_lock());
    live().push_back(Live{controller.serial, &controller});
}

// True only if an entry was removed, so a repeated call with no registration in between answers
// false.
bool unregister_controller(const DocumentController* controller) {
    std::lock_guard lock(registry_lock());
    return std::erase_if(live(), [&](const Live& entry) { return entry.controller == controller; }) > 0;
}

}  // namespace detail

bool registry_contains(std::uint64_t serial) {
    std::lock_guard lock(detail::registry_lock());
    return detail::registered(serial) != nullptr;
}

void trace(std::string_view message) noexcept {
    try {
        const auto& path = trace_path();
        if (!path) return;
        const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return;
        std::string line(message);
        line += '\n';
        const char* at = line.data();
        std::size_t left = line.size();
        // write may take only part of the line, so the loop goes on from there; an error drops the
        // rest.
        while (left > 0) {
            const ssize_t wrote = ::write(fd, at, left);
            if (wrote <= 0) break;
            at += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        ::close(fd);
    } catch (...) {
    }
}

void pin_library() noexcept { zandrel_vocrest_plugin::library::pin_library(&trace_sink); }

bool library_exit(std::chrono::nanoseconds timeout) noexcept {
    return zandrel_vocrest_plugin::library::library_exit(timeout, &trace_sink);
}

}  // namespace zandrel_vocrest_ara
