/*
 * Feeds bytes to the audio readers from a file or from a block of memory. Both kinds answer read
 * with a count, 0 at the end of the data, and keep their own position. FileSource must be opened
 * successfully before it is read or sought, and on failure it stores a text for the caller.
 */
#include "zandrel_vocrest_model/audio_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "zandrel_vocrest_math/user_file.h"

namespace zandrel_vocrest_model::audio_bytes {

std::string system_text(int error_number) { return std::generic_category().message(error_number); }

FileSource::~FileSource() {
    if (file_ != nullptr) std::fclose(file_);
}

bool FileSource::open(const std::filesystem::path& path) {
    // Refused before any read: a FIFO or a device would block or never end.
    auto opened = zandrel_vocrest_math::user_file::open_regular(path);
    if (!opened) {
        error_ = zandrel_vocrest_math::user_file::reason(opened.error(), path);
        return false;
    }
    size_ = static_cast<std::int64_t>(opened->size());
    // The stream owns the descriptor only once fdopen has succeeded, so release waits until after
    // the check.
    file_ = ::fdopen(opened->fd(), "rb");
    if (file_ == nullptr) {
        error_ = system_text(errno);
        return false;
    }
    (void)opened->release();
    return true;
}

std::ptrdiff_t FileSource::read(std::span<std::uint8_t> out) {
    const std::size_t got = std::fread(out.data(), 1, out.size(), file_);
    position_ += got;
    // A short count alone means the end of the file; only a set error flag makes it -1.
    if (got < out.size() && std::ferror(file_) != 0) {
        error_ = system_text(errno != 0 ? errno : EIO);
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

bool FileSource::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        error_ = system_text(errno != 0 ? errno : EINVAL);
        return false;
    }
    position_ = offset;
    return true;
}

std::ptrdiff_t MemorySource::read(std::span<std::uint8_t> out) {
    if (position_ >= bytes_.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(out.size(), bytes_.size() - position_);
    std::memcpy(out.data(), bytes_.data() + position_, count);
    position_ += count;
    return static_cast<std::ptrdiff_t>(count);
}

bool MemorySource::seek(std::uint64_t offset) {
    // Seeking past the end succeeds; the next read then returns 0.
    position_ = offset;
    return true;
}

}  // namespace zandrel_vocrest_model::audio_bytes
