// Memory blocks of tensors, with a cache of large blocks per run that a model keeps for its
// next runs.

#include "onnx/value.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zandrel_vocrest_nn::onnx {

namespace {

constexpr std::size_t cached_minimum = std::size_t{1} << 16;

// Bytes of the blocks one run has taken and not yet given back, against its budget.
struct RunBudget {
    std::atomic<std::size_t> live_bytes{0};
    std::size_t max_live_bytes = 0;
};

struct CurrentRun {
    std::shared_ptr<BlockCache> cache;
    std::shared_ptr<RunBudget> budget;
};

thread_local CurrentRun current;

}  // namespace

struct BlockCache {
    std::mutex mutex;
    std::multimap<std::size_t, void*> free_blocks;
    std::size_t free_bytes = 0;

    ~BlockCache() {
        for (auto& [size, p] : free_blocks) std::free(p);
    }

    // Frees the largest free blocks until at most `keep` bytes of them remain.
    void trim(std::size_t keep) {
        std::lock_guard lock(mutex);
        while (free_bytes > keep && !free_blocks.empty()) {
            auto last = std::prev(free_blocks.end());
            free_bytes -= last->first;
            std::free(last->second);
            free_blocks.erase(last);
        }
    }
};

namespace {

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
    if (!current.cache) return std::shared_ptr<void>(aligned_block(bytes), std::free);
    std::shared_ptr<RunBudget> budget = current.budget;
    const std::size_t live = budget->live_bytes.fetch_add(bytes) + bytes;
    if (live > budget->max_live_bytes) {
        budget->live_bytes.fetch_sub(bytes);
        throw std::length_error("tensors of one run would take " + std::to_string(live) +
                                " bytes, more than its budget of " + std::to_string(budget->max_live_bytes));
    }
    if (bytes < cached_minimum) {
        void* p = nullptr;
        try {
            p = aligned_block(bytes);
        } catch (...) {
            budget->live_bytes.fetch_sub(bytes);
            throw;
        }
        return std::shared_ptr<void>(p, [budget, bytes](void* q) {
            budget->live_bytes.fetch_sub(bytes);
            std::free(q);
        });
    }
    BlockCache& cache = *current.cache;
    void* p = nullptr;
    std::size_t size = bytes;
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.free_blocks.lower_bound(bytes);
        if (it != cache.free_blocks.end() && it->first <= 2 * bytes) {
            p = it->second;
            size = it->first;
            cache.free_bytes -= size;
            cache.free_blocks.erase(it);
        }
    }
    if (!p) {
        try {
            p = aligned_block(bytes);
        } catch (...) {
            budget->live_bytes.fetch_sub(bytes);
            throw;
        }
    }
    std::weak_ptr<BlockCache> owner = current.cache;
    return std::shared_ptr<void>(p, [owner, budget, size, bytes](void* q) {
        budget->live_bytes.fetch_sub(bytes);
        if (auto c = owner.lock()) {
            std::lock_guard lock(c->mutex);
            c->free_blocks.emplace(size, q);
            c->free_bytes += size;
        } else {
            std::free(q);
        }
    });
}

BlockStore::~BlockStore() = default;

std::shared_ptr<BlockCache> BlockStore::take() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return std::make_shared<BlockCache>();
    auto cache = std::move(idle_.back());
    idle_.pop_back();
    return cache;
}

void BlockStore::give_back(std::shared_ptr<BlockCache> cache) {
#ifdef __linux__
    // The pages of the kept blocks stay mapped for the next run, but the system may take them
    // back when it needs memory (their contents are never read before they are written).
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::lock_guard inner(cache->mutex);
        for (const auto& [size, p] : cache->free_blocks) {
            const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
            const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(page - 1);
            if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_FREE);
        }
    }
#endif
    std::lock_guard lock(mutex_);
    // The caches given back last keep their blocks first.
    std::size_t kept = 0;
    {
        std::lock_guard inner(cache->mutex);
        kept = cache->free_bytes;
    }
    if (kept > retained_bytes_) {
        cache->trim(retained_bytes_);
        kept = retained_bytes_;
    }
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        (*it)->trim(retained_bytes_ - kept);
        std::lock_guard inner((*it)->mutex);
        kept += (*it)->free_bytes;
    }
    idle_.push_back(std::move(cache));
}

std::size_t BlockStore::retained() const {
    std::lock_guard lock(mutex_);
    std::size_t sum = 0;
    for (const auto& c : idle_) {
        std::lock_guard inner(c->mutex);
        sum += c->free_bytes;
    }
    return sum;
}

RunBlocks::RunBlocks(std::size_t max_live_bytes, BlockStore* store) {
    if (!current.cache) {
        current.cache = store ? store->take() : std::make_shared<BlockCache>();
        current.budget = std::make_shared<RunBudget>();
        current.budget->max_live_bytes = max_live_bytes;
        store_ = store;
        installed_ = true;
    }
}

RunBlocks::~RunBlocks() {
    if (!installed_) return;
    auto cache = std::move(current.cache);
    current = {};
    if (!store_) return;
    try {
        store_->give_back(std::move(cache));
    } catch (const std::bad_alloc&) {
        // No room to keep it: the cache and its blocks are freed instead.
    }
}

}  // namespace zandrel_vocrest_nn::onnx
