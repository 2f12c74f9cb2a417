#include "zandrel_vocrest_model/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

Result<void> AtomicFile::open(const std::filesystem::path& link_or_target) {
    discard();
    auto resolved = resolve_links(link_or_target);
    if (!resolved) return fail(at(link_or_target, resolved.error()));
    const std::filesystem::path& target = *resolved;
    target_ = target;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    static std::atomic<unsigned> counter{0};
    const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(stamp % 1000000007ull) + "-" + std::to_string(counter++);
        std::filesystem::path candidate = folder / name;
        // 0666 before the umask, as for any newly created file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(at(target, last_error()));
        }
        // Keep the permissions of the file being replaced.
        struct stat existing {};
        if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);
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

Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    AtomicFile file;
    if (auto opened = file.open(path); !opened) return opened;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
        const Error error = at(path, last_error());
        file.discard();
        return fail(error);
    }
    return file.commit();
}

}  // namespace zandrel_vocrest_model::atomic_write
