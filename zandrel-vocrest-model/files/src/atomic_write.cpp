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
#include "zandrel_vocrest_model/own_stdout.h"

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

std::function<void(Step, const std::filesystem::path&)>& step_observer() {
    static std::function<void(Step, const std::filesystem::path&)> observer;
    return observer;
}

void step(Step done, const std::filesystem::path& path) {
    if (step_observer()) step_observer()(done, path);
}

// Flushes the folder's entries (a rename in it) to disk.
int sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int synced = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

// What a file that is neither regular nor a stream is, for the refusal that names it.
std::string_view kind_of(mode_t mode) {
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a folder";
    return "not a regular file";
}

}  // namespace

void observe_steps(std::function<void(Step, const std::filesystem::path&)> observer) {
    step_observer() = std::move(observer);
}

std::optional<int> stream_descriptor(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text == "-" || text == "/dev/stdout") return STDOUT_FILENO;
    if (text == "/dev/stdin") return STDIN_FILENO;
    if (text == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (!text.starts_with(prefix)) continue;
        const std::string_view number = std::string_view(text).substr(prefix.size());
        int fd = -1;
        if (!all_digits(number) || std::from_chars(number.data(), number.data() + number.size(), fd).ec != std::errc())
            return std::nullopt;
        return fd;
    }
    return std::nullopt;
}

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

Result<void> AtomicFile::open_stream(int fd, const std::filesystem::path& name) {
    if (fd < 0) return fail(at(name, last_error()));
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        const Error error = at(name, last_error());
        ::close(fd);
        return fail(error);
    }
    streamed_ = true;
    return {};
}

Result<void> AtomicFile::open(const std::filesystem::path& link_or_target, Links links) {
    discard();
    streamed_ = false;
    if (const auto stream = stream_descriptor(link_or_target)) {
        const int given = *stream == STDOUT_FILENO ? standard_output_fd() : *stream;
        if (given < 0)
            return fail(Error(link_or_target.string() + ": standard output carries this program's protocol; write to a file"));
        target_ = link_or_target;
        return open_stream(::fcntl(given, F_DUPFD_CLOEXEC, 0), link_or_target);
    }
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
    // A pipe or a device is written in place; nothing is ever renamed over a file that is not a
    // regular file (or, replacing a link, a link).
    if (exists && (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode)) && links == Links::follow)
        return open_stream(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC), link_or_target);
    if (exists && !S_ISREG(existing.st_mode) && !(links == Links::replace && S_ISLNK(existing.st_mode)))
        return fail(Error(link_or_target.string() + ": is " + std::string(kind_of(existing.st_mode)) +
                          "; it is not written"));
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
    if (streamed_) {
        if (std::fflush(file_) != 0) error = last_error();
        if (std::fclose(file_) != 0 && !error) error = last_error();
        file_ = nullptr;
        streamed_ = false;
        if (error) return fail(at(target_, std::move(*error)));
        return {};
    }
    if (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0) error = last_error();
    if (!error) step(Step::file_synced, temporary_);
    if (std::fclose(file_) != 0 && !error) error = last_error();
    file_ = nullptr;
    if (!error && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = last_error();
    if (error) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return fail(at(target_, std::move(*error)));
    }
    temporary_.clear();
    step(Step::renamed, target_);
    // The rename reaches the disk with the folder's entries; the new file is in place either way.
    const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    if (sync_folder(folder) == 0) step(Step::folder_synced, folder);
    return {};
}

void AtomicFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    streamed_ = false;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(at(from, last_error()));
    const auto failing = [fd](Error error) {
        ::close(fd);
        return fail(std::move(error));
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0) return failing(at(from, last_error()));
    if (!S_ISREG(status.st_mode)) return failing(Error(from.string() + ": not a regular file"));
    AtomicFile file;
    if (auto opened = file.open(to, Links::replace); !opened) return failing(std::move(opened).error());
    std::vector<char> block(std::size_t{1} << 16);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failing(at(from, last_error()));
        if (got == 0) break;
        if (std::fwrite(block.data(), 1, static_cast<std::size_t>(got), file.stream()) != static_cast<std::size_t>(got))
            return failing(at(to, last_error()));
    }
    ::close(fd);
    return file.commit();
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
