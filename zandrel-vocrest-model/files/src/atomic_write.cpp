#include "zandrel_vocrest_model/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "zandrel_vocrest_model/audio_bytes.h"

namespace zandrel_vocrest_model::atomic_write {

using zandrel_vocrest_math::Error;
namespace {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

Error system_error(int error_number) { return Error(audio_bytes::system_text(error_number)); }
Error last_error() { return system_error(errno != 0 ? errno : EIO); }

// Every failure names the file it was about: "{path}: {system message}".
Error at(const std::filesystem::path& path, Error error) {
    error.message = path.string() + ": " + error.message;
    return error;
}

// The temporary files of this writer: "." + target name + ".tmp-{pid}-{stamp}-{counter}".
constexpr std::string_view temporary_mark = ".tmp-";

std::string temporary_name(const std::filesystem::path& target, unsigned long long stamp, unsigned counter) {
    return "." + target.filename().string() + std::string(temporary_mark) + std::to_string(::getpid()) + "-" +
           std::to_string(stamp) + "-" + std::to_string(counter);
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The pid of the process that wrote a file named by `temporary_name`, or none for any other
// name.
std::optional<pid_t> writer_of(std::string_view name) {
    if (name.size() < 2 || name.front() != '.') return std::nullopt;
    const std::size_t mark = name.rfind(temporary_mark);
    if (mark == std::string_view::npos || mark < 2) return std::nullopt;
    const std::string_view rest = name.substr(mark + temporary_mark.size());
    const std::size_t first = rest.find('-');
    const std::size_t second = first == std::string_view::npos ? first : rest.find('-', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view pid = rest.substr(0, first);
    if (!all_digits(pid) || !all_digits(rest.substr(first + 1, second - first - 1)) ||
        !all_digits(rest.substr(second + 1)))
        return std::nullopt;
    pid_t value = 0;
    const auto parsed = std::from_chars(pid.data(), pid.data() + pid.size(), value);
    if (parsed.ec != std::errc() || value <= 0) return std::nullopt;
    return value;
}

// Removes the temporary files in `folder` that a writer left behind when it was killed midway
// (its process is gone). A file whose writer still runs, or may run (another user's process),
// stays, and so does every file of another name. Best effort: a folder that cannot be listed
// is left as it is.
void remove_stale_temporaries(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> stale;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const auto writer = writer_of(entry->path().filename().native());
        if (!writer || *writer == ::getpid()) continue;
        std::error_code kind_error;
        if (!entry->is_regular_file(kind_error)) continue;
        if (::kill(*writer, 0) != 0 && errno == ESRCH) stale.push_back(entry->path());
    }
    for (const auto& path : stale) ::unlink(path.c_str());
}

// Whether the file's mode lets this process write it: the owner's bit for its owner (root
// included, which the kernel would let through: a file its owner made read-only stays so),
// the group's for a member of its group, the others' for anyone else.
bool mode_allows_writing(const struct stat& file) {
    if (file.st_uid == ::geteuid()) return (file.st_mode & S_IWUSR) != 0;
    bool in_group = file.st_gid == ::getegid();
    if (!in_group) {
        const int count = ::getgroups(0, nullptr);
        if (count > 0) {
            std::vector<gid_t> groups(static_cast<std::size_t>(count));
            const int got = ::getgroups(count, groups.data());
            for (int i = 0; i < got && !in_group; ++i) in_group = groups[static_cast<std::size_t>(i)] == file.st_gid;
        }
    }
    if (in_group) return (file.st_mode & S_IWGRP) != 0;
    return (file.st_mode & S_IWOTH) != 0;
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

Result<std::filesystem::path> resolve_links(const std::filesystem::path& path) {
    constexpr int max_links = 40;   // as the kernel's own limit on a path
    std::filesystem::path current = path;
    for (int hop = 0; hop < max_links; ++hop) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(current, error);
        if (error || !std::filesystem::is_symlink(status)) return current;
        std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) return fail(system_error(error.value()));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return fail(system_error(ELOOP));
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

Result<void> AtomicFile::open(const std::filesystem::path& link_or_target, Links links) {
    discard();
    std::filesystem::path target = link_or_target;
    if (links == Links::follow) {
        auto resolved = resolve_links(link_or_target);
        if (!resolved) return fail(at(link_or_target, resolved.error()));
        target = std::move(*resolved);
    }
    target_ = target;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // A file its user may not write is not replaced behind their back (renaming over it would
    // succeed in a writable folder). A link that is replaced is looked at itself, not its target.
    struct stat existing {};
    const bool exists = (links == Links::follow ? ::stat(target.c_str(), &existing)
                                                : ::lstat(target.c_str(), &existing)) == 0;
    if (exists && S_ISREG(existing.st_mode) && !mode_allows_writing(existing))
        return fail(Error(link_or_target.string() + ": permission denied"));
    remove_stale_temporaries(folder);
    static std::atomic<unsigned> counter{0};
    const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = folder / temporary_name(target, stamp % 1000000007ull, counter++);
        // 0666 before the umask, as for any newly created file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(at(target, last_error()));
        }
        // Keep the permissions of the file being replaced.
        if (exists && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);
        file_ = ::fdopen(fd, "wb");
        if (file_ == nullptr) {
            const Error error = at(target, last_error());
            ::close(fd);
            ::unlink(candidate.c_str());
            return fail(error);
        }
        temporary_ = std::move(candidate);
        return {};
    }
    return fail(at(target, system_error(EEXIST)));
}

Result<void> AtomicFile::commit() {
    if (file_ == nullptr) return fail(at(target_, system_error(EBADF)));
    std::optional<Error> error;
    if (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0) error = last_error();
    if (std::fclose(file_) != 0 && !error) error = last_error();
    file_ = nullptr;
    if (!error && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = last_error();
    if (error) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return fail(at(target_, std::move(*error)));
    }
    temporary_.clear();
    return {};
}

void AtomicFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, Links links) {
    return write_file(path, [bytes](const ByteSink& sink) { sink(bytes); }, links);
}

Result<void> write_file(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& produce,
                        Links links) {
    AtomicFile file;
    if (auto opened = file.open(path, links); !opened) return opened;
    std::optional<Error> error;
    produce([&](std::span<const std::uint8_t> bytes) {
        if (error || bytes.empty()) return;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) error = at(path, last_error());
    });
    if (error) {
        file.discard();
        return fail(std::move(*error));
    }
    return file.commit();
}

}  // namespace zandrel_vocrest_model::atomic_write
