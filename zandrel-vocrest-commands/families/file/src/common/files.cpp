// Finding a source's audio file again, and the whole-file reads and copies of the family.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "common/files.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/user_file.h"
#include "zandrel_vocrest_model/atomic_write.h"

namespace zandrel_vocrest_commands::cmd_file::files {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

using util::system_text;

// Refused before any read unless it is a regular file: a FIFO would block, a device never end.
CmdResult<File> open_for_reading(const fs::path& path) {
    auto opened = zandrel_vocrest_math::user_file::open_regular(path);
    if (!opened) return failed(opened.error().text());
    File file(::fdopen(opened->fd(), "rb"));
    if (!file) return failed(path.string() + ": " + system_text(errno));
    (void)opened->release();
    return file;
}

// Writes the rest of `input` to `fd` and flushes it to disk; the error number on a failure.
int write_rest(std::FILE* input, int fd) {
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    while (true) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), input);
        for (std::size_t done = 0; done < got;) {
            const ssize_t wrote = ::write(fd, block.data() + done, got - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return wrote < 0 ? errno : EIO;
            done += static_cast<std::size_t>(wrote);
        }
        if (got < block.size()) break;
    }
    if (std::ferror(input)) return errno != 0 ? errno : EIO;
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

fs::path project_folder(const fs::path& project) { return project.parent_path(); }

fs::path project_folder(const Session& session) {
    return session.project_path ? project_folder(fs::path(*session.project_path)) : fs::path();
}

CmdResult<void> check_readable(const fs::path& path) {
    auto file = open_for_reading(path);
    if (!file) return cmd_fail(std::move(file).error());
    return {};
}

CmdResult<void> copy_file(const fs::path& from, const fs::path& to) {
    auto input = open_for_reading(from);
    if (!input) return cmd_fail(std::move(input).error());
    zandrel_vocrest_model::atomic_write::AtomicFile output;
    if (auto opened = output.open(to); !opened) return failed(std::move(opened).error());
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    while (true) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), input->get());
        if (got > 0 && std::fwrite(block.data(), 1, got, output.stream()) != got)
            return failed(to.string() + ": " + system_text(errno));
        if (got < block.size()) break;
    }
    if (std::ferror(input->get())) return failed(from.string() + ": " + system_text(errno));
    if (auto committed = output.commit(); !committed) return failed(std::move(committed).error());
    return {};
}

CmdResult<bool> copy_to_new_file(const fs::path& from, const fs::path& to) {
    auto input = open_for_reading(from);
    if (!input) return cmd_fail(std::move(input).error());
    const auto input_failed = [&] { return failed(from.string() + ": " + system_text(errno != 0 ? errno : EIO)); };
#ifdef O_TMPFILE
    // Written unnamed in the destination's folder and given its name only once whole: a name
    // that is taken meanwhile stays as it is (linking never replaces), and a copy cut short
    // leaves nothing behind.
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    if (const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); unnamed >= 0) {
        const int error = write_rest(input->get(), unnamed);
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        const bool linked =
            error == 0 && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
        const int link_error = errno;
        ::close(unnamed);
        if (linked) return true;
        if (error != 0) return failed(to.string() + ": " + system_text(error));
        if (link_error == EEXIST) return false;
        // No way to name it (no /proc): written again under its name below.
        if (std::fseek(input->get(), 0, SEEK_SET) != 0) return input_failed();
    }
#endif
    // Made under its name, never through a link; removed again when the copy fails.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        return failed(to.string() + ": " + system_text(errno));
    }
    const int error = write_rest(input->get(), fd);
    if (::close(fd) != 0 || error != 0) {
        ::unlink(to.c_str());
        return failed(to.string() + ": " + system_text(error != 0 ? error : EIO));
    }
    return true;
}

}  // namespace zandrel_vocrest_commands::cmd_file::files
