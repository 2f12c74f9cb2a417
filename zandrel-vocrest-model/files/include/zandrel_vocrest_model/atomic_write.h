// Replacing a file safely: the new content goes to a temporary file in the same folder, which
// is flushed to disk and then renamed over the target, and the folder is flushed after the
// rename. A target that is a stream is written as one, never renamed over: "-" and the names of
// the process's own streams ("/dev/stdout", "/dev/fd/N", "/proc/self/fd/N") write that
// descriptor, standard output being the program's real one (own_stdout.h); an existing named
// pipe or character device is opened and written in place; any other file that is not a
// regular file (a socket, a block device) is refused naming it. A failed or interrupted write
// never destroys the previous file. A target that is a symbolic link is resolved first: the file it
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
#include <optional>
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
    /// True when the target is a stream written in place (nothing is renamed on `commit`).
    bool streams() const { return streamed_; }

private:
    // Writes the open descriptor `fd` (-1: the failure in errno) in place, as `name`.
    zandrel_vocrest_math::Result<void> open_stream(int fd, const std::filesystem::path& name);

    std::FILE* file_ = nullptr;
    bool streamed_ = false;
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

/// Writes a copy of the regular file `from` as the whole new content of `to`, replacing it as
/// the writes above do; a link at `to` is replaced itself, never written through.
zandrel_vocrest_math::Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

/// The path that a write to `path` really replaces: `path` with every symbolic link along it
/// followed (the last one may dangle). Fails with the text of ELOOP for a cycle.
zandrel_vocrest_math::Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

/// A step of a replace, in the order they happen.
enum class Step : std::uint8_t { file_synced, renamed, folder_synced };

/// Calls `observer` with each step of every replace in this process, and the path it was
/// about (the temporary file, the target, the folder); an empty function for none. For tests.
void observe_steps(std::function<void(Step, const std::filesystem::path&)> observer);

/// The descriptor a name stands for whatever the file system holds there: "-" and "/dev/stdout"
/// 1, "/dev/stdin" 0, "/dev/stderr" 2, "/dev/fd/N" and "/proc/self/fd/N" N; none for any other.
std::optional<int> stream_descriptor(const std::filesystem::path& path);

/// Makes a write past the file-size limit fail ("File too large") instead of ending the process by
/// SIGXFSZ, so that the temporary file is removed. For executables to call at start-up; the
/// library itself never changes signal handling.
void ignore_file_size_signal();

}  // namespace zandrel_vocrest_model::atomic_write
