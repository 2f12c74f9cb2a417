// How a program of ours asks the C library to hold its heap: large blocks mapped on their own,
// so that what a long job frees goes back to the system at once; and, for the length of a job
// that frees and makes again many blocks, what is freed kept in the heap to be used again.
// Also the hint that backs a large new buffer with huge pages, and faulting one in side by side.
#pragma once

#include <cstddef>

namespace zandrel_vocrest_math::memory {

/// Blocks of at least this many bytes are mapped on their own.
inline constexpr std::size_t own_mapping_bytes = std::size_t{1} << 20;

/// From now on every block of `own_mapping_bytes` or more is mapped on its own and unmapped
/// when freed. By default the C library raises that bound to the size of each such block
/// freed (up to 32 MiB), so that the buffers of a long job, once freed, stay in the per-thread
/// arenas of the threads that made them and the process keeps the sum of all of them. For a
/// program's `main` only (never a library loaded into a host): it also marks the heap as the
/// program's own, which `HeldFreedMemory` needs. Returns false where the C library does not
/// take the setting.
bool map_large_blocks_on_their_own();

/// While one lives, the smaller blocks a job frees stay in the heap for its next ones instead
/// of going back to the system at each free, to be zeroed and faulted in again on the next
/// use (a detection frees and makes its frame and tensor buffers thousands of times). When the
/// last one ends, what is free goes back to the system at once. Does nothing unless the
/// program's `main` called `map_large_blocks_on_their_own` (a library in a host never changes
/// the host's heap). Holders may overlap, on any threads; the setting is the process's.
/// Blocks mapped on their own are not affected. Not for a job whose peak is what counts more
/// than its time (a render's freed pieces would pile up in the pool threads' heaps).
class HeldFreedMemory {
public:
    HeldFreedMemory();
    ~HeldFreedMemory();
    HeldFreedMemory(const HeldFreedMemory&) = delete;
    HeldFreedMemory& operator=(const HeldFreedMemory&) = delete;

private:
    bool holding_ = false;
};

/// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages
/// where it allows that, so that filling a large new buffer takes a page fault per 2 MiB
/// instead of per 4 KiB. Call it before the first write to the memory. Only a hint: nothing
/// changes where the system does not take it, and the contents stay what they are.
void prefer_huge_pages(void* data, std::size_t bytes);

/// Has the system fault in the pages inside [data, data + bytes) from the compute pool's threads,
/// 2 MiB each (a range under 4 MiB in four pieces), so that zeroing a large new buffer's fresh
/// pages is spread over the cores instead of falling on the thread that first writes it. Call
/// it right after reserving the memory, before the first write. Contents stay what they are;
/// does nothing for a range under half a MiB or where the system cannot fault in ahead of use.
void fault_in_side_by_side(void* data, std::size_t bytes);

/// For a program that ends when its one job does: from now on what is freed stays in the
/// heap until the process ends, as under a `HeldFreedMemory` that is never dropped (the last
/// other holder then gives nothing back), which spares giving back what the end of the
/// process would free anyway. Does nothing unless the program's `main` called
/// `map_large_blocks_on_their_own`.
void hold_freed_memory_until_exit();

}  // namespace zandrel_vocrest_math::memory
