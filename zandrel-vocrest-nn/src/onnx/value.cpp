// Memory blocks of tensors, with a per-run cache of large blocks.

#include "onnx/value.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zandrel_vocrest_nn::onnx {

namespace {

constexpr std::size_t cached_minimum = std::size_t{1} << 16;

struct BlockCache {
    std::mutex mutex;
    std::multimap<std::size_t, void*> free_blocks;
    // Bytes of the blocks handed out and not yet given back, against the run's budget.
    std::atomic<std::size_t> live_bytes{0};
    std::size_t max_live_bytes = 0;

    ~BlockCache() {
        for (auto& [size, p] : free_blocks) std::free(p);
    }
};

thread_local std::shared_ptr<BlockCache> current_cache;

// Blocks of this size and more (the planes of a large convolution) are aligned to, and
// asked to be backed by, 2 MiB pages: a fresh tensor then costs a few hundred page faults
// rather than tens of thousands.
constexpr std::size_t huge_page = std::size_t{1} << 21;
constexpr std::size_t huge_minimum = 4 * huge_page;

void* aligned_block(std::size_t bytes) {
#ifdef __linux__
    if (bytes >= huge_minimum) {
        const std::size_t rounded = (bytes + huge_page - 1) & ~(huge_page - 1);
        void* p = std::aligned_alloc(huge_page, rounded);
        if (!p) throw std::bad_alloc();
        madvise(p, rounded, MADV_HUGEPAGE);   // a hint: without it the block still works
        return p;
    }
#endif
    void* p = std::aligned_alloc(64, bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

std::int64_t checked_count(const Shape& shape) {
    // 2^29 elements (2 GiB of floats) is far past any tensor of the networks we run, even
    // over hours of audio; a model file that asks for more is refused before anything is
    // allocated or filled.
    constexpr std::int64_t limit = std::int64_t{1} << 29;
    std::int64_t n = 1;
    for (auto d : shape) {
        if (d < 0) throw std::length_error("negative dimension in " + shape_text(shape));
        if (d > 0 && n > limit / d) throw std::length_error("tensor too large: " + shape_text(shape));
        n *= d;
    }
    return n;
}

std::shared_ptr<void> allocate_block(std::size_t bytes) {
    if (bytes > (std::size_t{1} << 40)) throw std::bad_alloc();
    bytes = (std::max<std::size_t>(bytes, 64) + 63) & ~std::size_t{63};
    if (!current_cache) return std::shared_ptr<void>(aligned_block(bytes), std::free);
    const std::size_t live = current_cache->live_bytes.fetch_add(bytes) + bytes;
    if (live > current_cache->max_live_bytes) {
        current_cache->live_bytes.fetch_sub(bytes);
        throw std::length_error("tensors of one run would take " + std::to_string(live) +
                                " bytes, more than its budget of " +
                                std::to_string(current_cache->max_live_bytes));
    }
    std::weak_ptr<BlockCache> owner = current_cache;
    if (bytes < cached_minimum) {
        void* p = nullptr;
        try {
            p = aligned_block(bytes);
        } catch (...) {
            current_cache->live_bytes.fetch_sub(bytes);
            throw;
        }
        return std::shared_ptr<void>(p, [owner, bytes](void* q) {
            if (auto cache = owner.lock()) cache->live_bytes.fetch_sub(bytes);
            std::free(q);
        });
    }
    void* p = nullptr;
    std::size_t size = bytes;
    {
        std::lock_guard lock(current_cache->mutex);
        auto it = current_cache->free_blocks.lower_bound(bytes);
        if (it != current_cache->free_blocks.end() && it->first <= 2 * bytes) {
            p = it->second;
            size = it->first;
            current_cache->free_blocks.erase(it);
        }
    }
    if (!p) {
        try {
            p = aligned_block(bytes);
        } catch (...) {
            current_cache->live_bytes.fetch_sub(bytes);
            throw;
        }
    }
    return std::shared_ptr<void>(p, [owner, size, bytes](void* q) {
        if (auto cache = owner.lock()) {
            cache->live_bytes.fetch_sub(bytes);
            std::lock_guard lock(cache->mutex);
            cache->free_blocks.emplace(size, q);
        } else {
            std::free(q);
        }
    });
}

RunBlocks::RunBlocks(std::size_t max_live_bytes) {
    if (!current_cache) {
        current_cache = std::make_shared<BlockCache>();
        current_cache->max_live_bytes = max_live_bytes;
        installed_ = true;
    }
}

RunBlocks::~RunBlocks() {
    if (installed_) current_cache.reset();
}

}  // namespace zandrel_vocrest_nn::onnx
