// Replacing a file safely: the new content goes to a temporary file in the same folder, which
// is flushed to disk and then renamed over the target. A failed or interrupted write never
// destroys the previous file. A target that is a symbolic link is resolved first: the file it
// points to is replaced and the link stays (a user's documents); our own state files replace the
// link itself instead (`Links::replace`), so a planted link never redirects a write. A file whose mode does not let its user write it
// (made read-only by them) is not replaced: "{path}: permission denied". Temporary files are
// named ".{target name}.tmp-{pid}-{stamp}-{counter}"; each new write removes those in its
// folder whose writing process is gone (killed midway). Other failures name the file and carry
// the operating system's text ("{path}: Too many levels of symbolic links", "{path}: File too
// large").
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/byte_sink.h"

namespace zandrel_vocrest_model::atomic_write {

/// What a write does with a symbolic link at the target: write the file it points to, or
/// replace the link itself with the new file.
enum class Links : std::uint8_t { follow, replace };

/// A temporary file that becomes `target` on `commit`. Dropping it uncommitted removes the
/// temporary file. One owner; not for concurrent use.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Creates the temporary file beside `target`, or beside the file that `target` links to
    /// (the folder must exist).
    zandrel_vocrest_math::Result<void> open(const std::filesystem::path& target, Links links = Links::follow);
    /// The open stream for writing (buffered); valid between `open` and `commit`.
    std::FILE* stream() const { return file_; }
    /// Flushes, syncs, closes and renames the temporary file over the target.
    zandrel_vocrest_math::Result<void> commit();
    /// Closes and removes the temporary file; the target stays as it was.
    void discard();

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
};

/// Writes `bytes` as the whole new content of `path`, replacing it safely.
zandrel_vocrest_math::Result<void> write_file(const std::filesystem::path& path,
                                                               std::span<const std::uint8_t> bytes,
                                                               Links links = Links::follow);

/// Writes the bytes that `produce` hands to the sink it is given, piece by piece, as the whole
/// new content of `path`, replacing it as the write above does: the same file for the same
/// bytes, and on a failure to write any piece the target stays as it was (the pieces after it
/// are dropped).
zandrel_vocrest_math::Result<void> write_file(const std::filesystem::path& path,
                                              const std::function<void(const ByteSink&)>& produce,
                                              Links links = Links::follow);

/// The path that a write to `path` really replaces: `path` with every symbolic link along it
/// followed (the last one may dangle). Fails with the text of ELOOP for a cycle.
zandrel_vocrest_math::Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

/// Makes a write past the file-size limit fail ("File too large") instead of ending the process by
/// SIGXFSZ, so that the temporary file is removed. For executables to call at start-up; the
/// library itself never changes signal handling.
void ignore_file_size_signal();

}  // namespace zandrel_vocrest_model::atomic_write
