// Saving a file that others may save too: the stamp that tells whether a file was replaced or
// changed since it was read, and the advisory lock a read-modify-write holds on it.
//
// The lock is an exclusive `flock` on the file at the path. Files are replaced by a rename, so
// a lock taken on a file that has been replaced meanwhile is dropped and taken again on the new
// one: whoever holds it holds the file the path names. Within one process the lock is shared:
// taking it again on a file this process already holds gives the same lock (a command that
// saves inside a run that holds it does not wait for itself).
//
// A file that does not exist yet is made by whoever holds the lock on the name: the lock is then
// taken on a hidden, empty file beside it (".{name}.lock"), which its holder removes on release.
// A run that waited for it finds the file the holder made and locks that.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace zandrel_vocrest_math::file_lock {

/// A file as it was seen: nothing there, or its device, inode, size and modification time.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// The stamp of what is at `path` now (links followed); "nothing there" for a path that cannot
/// be inspected.
FileStamp stamp_of(const std::filesystem::path& path);

/// A held lock; released when the last holder in the process lets it go.
class Held;
using Lock = std::shared_ptr<const Held>;

/// The exclusive lock on the regular file at `path`, or on the name while nothing is there,
/// waiting while another process holds it; `on_wait` (when given) is called once before the
/// wait. None when something other than a regular file is at the path, or when the lock file
/// for a missing one cannot be made (a folder that is missing or not writable): nothing could
/// be saved there.
Lock lock(const std::filesystem::path& path, const std::function<void()>& on_wait = {});

}  // namespace zandrel_vocrest_math::file_lock
