// Finding a source's audio file again, and the whole-file reads and copies of the family.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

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

}  // namespace

fs::path project_folder(const fs::path& project) { return project.parent_path(); }

fs::path project_folder(const Session& session) {
    return session.project_path ? project_folder(fs::path(*session.project_path)) : fs::path();
}

CmdResult<std::vector<std::uint8_t>> read_bytes(const fs::path& path) {
    auto file = open_for_reading(path);
    if (!file) return cmd_fail(std::move(file).error());
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    while (true) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file->get());
        bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < block.size()) break;
    }
    if (std::ferror(file->get())) return failed(path.string() + ": " + system_text(errno));
    return bytes;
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

}  // namespace zandrel_vocrest_commands::cmd_file::files
