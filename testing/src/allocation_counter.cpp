/*
 * Replaces the unaligned global new and delete with malloc and free, adding each request to one
 * shared atomic tally that allocation_count() reads.
 */
#include "zandrel_vocrest_testing/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Constant-initialised, so allocations made by other files' static constructors are counted
// correctly too.
std::atomic<std::size_t> count{0};

void* counted_allocation(std::size_t size) {
    // Counted before malloc runs, so a request that fails still adds one. Relaxed order is enough
    // for a bare tally that guards no other data.
    count.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be thrown as bad_alloc here; asking for 1 byte avoids
    // that.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
// The non-throwing forms too (temporary buffers of the standard algorithms use them): every
// block must come from here, since every one is freed here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    count.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    count.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zandrel_vocrest_testing {
// Frees never lower the total, so measure a stretch of code by the difference of two readings.
std::size_t allocation_count() { return count.load(std::memory_order_relaxed); }
}  // namespace zandrel_vocrest_testing
