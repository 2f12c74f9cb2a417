#include "text_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fd_util.h"

namespace zandrel_vocrest_telemetry::text_util {

namespace user_file = zandrel_vocrest_math::user_file;

zandrel_vocrest_math::Result<std::string, user_file::FileError> read_file(const std::filesystem::path& path) {
    return user_file::read_small(path, own_file_limit, user_file::Links::refuse);
}

bool replace_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    // A left-over temporary (or anything planted under its name) goes first; O_EXCL then
    // creates a new file and never follows a link.
    ::unlink(temporary.c_str());
    fd_util::Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.fd < 0) return false;
    const bool written = fd_util::write_all(fd.fd, text);
    fd.close();
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace zandrel_vocrest_telemetry::text_util
