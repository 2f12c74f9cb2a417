// Opening and reading a file that a user or another program named: it is opened without
// blocking (a FIFO or a device never stalls the caller), refused before anything is read
// unless it is a regular file ("{path}: not a regular file"), and a small file is read whole
// only below a stated size ("{path}: larger than the limit of 4 MiB"), checked before anything
// is allocated. Every reader of an outside file goes through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_math::user_file {

enum class FileErrorKind : std::uint8_t {
    missing,       // nothing at the path (or a folder on the way is missing)
    not_regular,   // a FIFO, device, socket or folder; or a symbolic link where links are refused
    too_large,     // above the reader's limit
    unreadable,    // any other failure of the system
};

struct FileErrorNames {
    static constexpr std::string_view prefix(FileErrorKind) { return {}; }
};

/// Its text names the file first: "{path}: not a regular file", "{path}: Permission denied".
using FileError = LayerError<FileErrorKind, FileErrorNames>;

/// Whether a symbolic link at the path itself is followed. Our own state files refuse them: a
/// link there is "not a regular file", so nothing is read through a link someone else planted.
enum class Links : std::uint8_t { follow, refuse };

/// The usual limit of a small file read whole (preferences, shortcut sets, scale files,
/// settings files, recipes).
inline constexpr std::uint64_t small_file_limit = std::uint64_t{4} << 20;

/// An open regular file for reading, closed when it goes. Reads block as usual (the descriptor
/// loses the non-blocking flag it was opened with).
class OpenFile {
public:
    OpenFile() = default;
    OpenFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return fd_; }
    /// The size when it was opened.
    std::uint64_t size() const { return size_; }
    /// Gives up ownership of the descriptor (for `fdopen`).
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

/// Opens `path` for reading without blocking and checks, on the open descriptor, that it is a
/// regular file.
Result<OpenFile, FileError> open_regular(const std::filesystem::path& path, Links links = Links::follow);

/// The rest of an open file when it holds at most `limit` bytes (also when it grows while
/// being read); `path` names it in errors.
Result<std::string, FileError> read_open(const OpenFile& file, const std::filesystem::path& path,
                                         std::uint64_t limit = small_file_limit);

/// The whole content of the regular file at `path` when it holds at most `limit` bytes (also
/// when it grows while being read).
Result<std::string, FileError> read_small(const std::filesystem::path& path, std::uint64_t limit = small_file_limit,
                                          Links links = Links::follow);

/// The last `limit` bytes of the regular file at `path` (all of it when it is smaller); for
/// logs that keep their newest lines.
Result<std::string, FileError> read_tail(const std::filesystem::path& path, std::uint64_t limit,
                                         Links links = Links::follow);

/// The error's text without the path in front, for callers that name the file themselves.
inline std::string reason(const FileError& error, const std::filesystem::path& path) {
    const std::string prefix = path.string() + ": ";
    return error.detail.rfind(prefix, 0) == 0 ? error.detail.substr(prefix.size()) : error.detail;
}

/// A byte count for messages: "4 MiB", "512 KiB", "100 bytes" (whole units only where exact).
std::string size_text(std::uint64_t bytes);

}  // namespace zandrel_vocrest_math::user_file
