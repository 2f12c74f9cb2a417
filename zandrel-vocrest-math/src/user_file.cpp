/*
 * Reads regular files into strings under a size limit, and reports failures as a FileError with a
 * kind and a message that starts with the path. open_regular yields an OpenFile that owns the
 * descriptor and remembers the size measured at opening. read_open then reads that descriptor in
 * full or fails, while read_tail keeps only the end of a long file. Checks and reads use the same
 * descriptor, so they concern the same file even if the path changes meanwhile.
 */
#include "zandrel_vocrest_math/user_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zandrel_vocrest_math::user_file {
namespace {

FileError at(const std::filesystem::path& path, FileErrorKind kind, std::string_view what) {
    return FileError{kind, path.string() + ": " + std::string(what)};
}

FileError system_failure(const std::filesystem::path& path, int error_number) {
    // ENOTDIR means a parent in the path is not a folder, so the file cannot exist either. Other
    // errors, such as denied permission, count as unreadable.
    const FileErrorKind kind = error_number == ENOENT || error_number == ENOTDIR ? FileErrorKind::missing
                                                                                 : FileErrorKind::unreadable;
    return at(path, kind, std::generic_category().message(error_number));
}

FileError too_large(const std::filesystem::path& path, std::uint64_t limit) {
    return at(path, FileErrorKind::too_large, "larger than the limit of " + size_text(limit));
}

// Reads up to `count` bytes at the descriptor's position into `out` (appended); false on an
// error of the system, with errno set.
bool read_up_to(int fd, std::uint64_t count, std::string& out) {
    char buffer[65536];
    while (count > 0) {
        const std::size_t want = count < sizeof buffer ? static_cast<std::size_t>(count) : sizeof buffer;
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            // A signal interrupted the call before any data arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            return false;
        }
        // End of file before `count` bytes is a success; callers judge by the length of `out`.
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
        count -= static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

OpenFile::~OpenFile() {
    // A negative descriptor marks an object that owns nothing, as after a move.
    if (fd_ >= 0) ::close(fd_);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    // Without this test, assigning an object to itself would close its own descriptor.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // Leaves `other` without a descriptor, so only one of the two closes it.
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

Result<OpenFile, FileError> open_regular(const std::filesystem::path& path, Links links) {
    // O_NONBLOCK keeps `open` of a FIFO without a writer from waiting; the type is then checked
    // on the descriptor itself, so nothing can swap the file in between.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // Only the last component of the path is refused as a link; links among its folders are still
    // followed.
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP is how a link at the end of the path shows up. When links are
        // followed it means too many links and is reported as a system failure.
        if (errno == ELOOP && links == Links::refuse) return fail(at(path, FileErrorKind::not_regular, "not a regular file"));
        return fail(system_failure(path, errno));
    }
    // Owns the descriptor from here on, so the early returns below close it.
    OpenFile file(fd, 0);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(system_failure(path, errno));
    if (!S_ISREG(info.st_mode)) return fail(at(path, FileErrorKind::not_regular, "not a regular file"));
    // The flag was only needed for opening; a failure to clear it is ignored.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return OpenFile(file.release(), static_cast<std::uint64_t>(info.st_size));
}

// Reads from the descriptor's current position, so a second call on the same file would not start
// at the beginning again.
Result<std::string, FileError> read_open(const OpenFile& file, const std::filesystem::path& path, std::uint64_t limit) {
    // Refuses a large file before reading anything.
    if (file.size() > limit) return fail(too_large(path, limit));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(file.size()));
    // One byte past the limit tells a file that grew since it was measured.
    if (!read_up_to(file.fd(), limit + 1, bytes)) return fail(system_failure(path, errno));
    // With a limit of 10, up to 11 bytes are requested, and an eleventh means too large. This also
    // bounds files that report size 0 yet have content.
    if (bytes.size() > limit) return fail(too_large(path, limit));
    return bytes;
}

Result<std::string, FileError> read_small(const std::filesystem::path& path, std::uint64_t limit, Links links) {
    auto opened = open_regular(path, links);
    if (!opened) return fail(std::move(opened).error());
    return read_open(*opened, path, limit);
}

Result<std::string, FileError> read_tail(const std::filesystem::path& path, std::uint64_t limit, Links links) {
    auto opened = open_regular(path, links);
    if (!opened) return fail(std::move(opened).error());
    // A file of 1000 bytes with a limit of 100 is read from offset 900; one within the limit is
    // read from the start.
    if (opened->size() > limit &&
        ::lseek(opened->fd(), static_cast<off_t>(opened->size() - limit), SEEK_SET) < 0)
        return fail(system_failure(path, errno));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(opened->size() < limit ? opened->size() : limit));
    if (!read_up_to(opened->fd(), limit, bytes)) return fail(system_failure(path, errno));
    return bytes;
}

// Moves to a larger unit only while the division is exact, so no digits are lost: 2048 is "2 KiB",
// but 1536 stays "1536 bytes".
std::string size_text(std::uint64_t bytes) {
    constexpr std::string_view units[] = {"KiB", "MiB", "GiB"};
    std::string_view unit = "bytes";
    std::uint64_t count = bytes;
    for (std::string_view next : units) {
        if (count < 1024 || count % 1024 != 0) break;
        count /= 1024;
        unit = next;
    }
    return std::to_string(count) + " " + std::string(unit);
}

}  // namespace zandrel_vocrest_math::user_file
