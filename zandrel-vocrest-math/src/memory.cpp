#include "zandrel_vocrest_math/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_math::memory {
namespace {

#if defined(__GLIBC__)
// Free space at the top of a heap is given back past this many bytes: the C library's own
// default while nothing is held, and more than a detection's whole peak while a job holds.
constexpr int trim_bytes = 128 * 1024;
constexpr int held_trim_bytes = 1 << 30;
#endif

std::atomic<bool> heap_is_ours{false};
std::mutex holders_mutex;
int holders = 0;
bool held_until_exit = false;

// Takes a hold; the caller holds `holders_mutex`.
void take_hold() {
#if defined(__GLIBC__)
    if (holders++ == 0) (void)mallopt(M_TRIM_THRESHOLD, held_trim_bytes);
#endif
}

}  // namespace

bool map_large_blocks_on_their_own() {
#if defined(__GLIBC__)
    // Setting the bound also stops the library from moving it.
    const bool taken = mallopt(M_MMAP_THRESHOLD, static_cast<int>(own_mapping_bytes)) == 1;
    if (taken) heap_is_ours.store(true);
    return taken;
#else
    return false;
#endif
}

HeldFreedMemory::HeldFreedMemory() {
#if defined(__GLIBC__)
    if (!heap_is_ours.load()) return;
    const std::lock_guard lock(holders_mutex);
    take_hold();
    holding_ = true;
#endif
}

HeldFreedMemory::~HeldFreedMemory() {
#if defined(__GLIBC__)
    if (!holding_) return;
    const std::lock_guard lock(holders_mutex);
    if (--holders == 0) {
        (void)mallopt(M_TRIM_THRESHOLD, trim_bytes);
        (void)malloc_trim(0);
    }
#endif
}

void prefer_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (start + bytes) & ~(huge_page - 1);
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void fault_in_side_by_side(void* data, std::size_t bytes) {
#if defined(__linux__)
    // Faults pages in for writing without changing them (Linux 5.14 on; older kernels refuse it).
    constexpr int populate_write = 23;
    constexpr std::uintptr_t huge_piece = std::uintptr_t{1} << 21;
    constexpr std::uintptr_t least_piece = std::uintptr_t{1} << 18;
    constexpr std::uintptr_t page = 4096;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + bytes) & ~(page - 1);
    if (end <= first || end - first < 2 * least_piece) return;
    // Pieces of a long range end on 2 MiB boundaries, so that a huge page is never split between
    // two of them; a range of a few MiB is cut in four.
    const bool long_range = end - first >= 2 * huge_piece;
    const std::uintptr_t piece =
        long_range ? huge_piece : std::max(least_piece, ((end - first) / 4 + page - 1) & ~(page - 1));
    const std::uintptr_t aligned = long_range ? first & ~(piece - 1) : first;
    const std::size_t pieces = static_cast<std::size_t>((end - aligned + piece - 1) / piece);
    pool::parallel_for(pieces, [&](std::size_t i) {
        const std::uintptr_t from = std::max(first, aligned + i * piece);
        const std::uintptr_t to = std::min(end, aligned + (i + 1) * piece);
        if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, populate_write);
    });
#else
    (void)data;
    (void)bytes;
#endif
}

void hold_freed_memory_until_exit() {
    if (!heap_is_ours.load()) return;
    const std::lock_guard lock(holders_mutex);
    if (held_until_exit) return;
    held_until_exit = true;
    take_hold();
}

}  // namespace zandrel_vocrest_math::memory
