// Memory blocks of tensors: a cache of large blocks per run that a model keeps for its next
// runs, the recorded plans of runs and the arenas that follow them, and the reservation of a
// run's bytes against the process's tensor budget.

#include "onnx/value.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

#include "onnx/tensor_budget.h"
#include "onnx/tensor_plan.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zandrel_vocrest_nn::onnx {

namespace {

constexpr std::size_t cached_minimum = std::size_t{1} << 16;

// Bytes of the blocks one run has taken and not yet given back, against its budget, and what
// it has reserved of the process's tensor budget (grown on the run's thread when it needs more).
struct RunBudget {
    std::atomic<std::size_t> live_bytes{0};
    std::size_t max_live_bytes = 0;
    TensorBudget* shared = nullptr;
    std::size_t reserved = 0;
};

// The blocks a first run takes and gives back, in order, to plan the runs after it.
struct RunTrace {
    std::mutex mutex;
    bool closed = false;
    std::size_t events = 0;
    std::vector<TensorLife> lives;
    std::size_t apart_bytes = 0;   // the copies of its outputs
};

constexpr std::size_t still_live = static_cast<std::size_t>(-1);

struct CurrentRun {
    std::shared_ptr<BlockCache> cache;
    std::shared_ptr<RunBudget> budget;
    std::shared_ptr<const RunPlan> plan;   // null once the run leaves its plan
    std::shared_ptr<Arena> arena;
    std::size_t next = 0;                  // index of the next block in the plan or trace
    bool planned = false;                  // the run started on a plan
    bool apart = false;                    // blocks that outlive the run: never in the arena
    std::shared_ptr<RunTrace> trace;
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

// One block holding the tensors of a planned run at their offsets. It checks each placement
// against the tensors live in it, so a run that strays from its plan never gets a byte twice.
struct Arena {
    void* base = nullptr;
    std::size_t bytes = 0;
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> live;   // [begin, end) of the tensors in it

    explicit Arena(std::size_t size) : base(aligned_block(size)), bytes(size) {}
    ~Arena() { std::free(base); }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    bool claim(std::size_t offset, std::size_t size) {
        if (offset > bytes || size > bytes - offset) return false;
        std::lock_guard lock(mutex);
        for (const auto& [b, e] : live)
            if (offset < e && b < offset + size) return false;
        live.emplace_back(offset, offset + size);
        return true;
    }
    // The lowest offset with room for `size` between the tensors live in it, claimed; or none.
    std::optional<std::size_t> claim_first_fit(std::size_t size) {
        std::lock_guard lock(mutex);
        std::sort(live.begin(), live.end());
        std::size_t offset = 0;
        for (const auto& [b, e] : live) {
            if (b >= offset + size) break;
            offset = std::max(offset, e);
        }
        if (offset > bytes || size > bytes - offset) return std::nullopt;
        live.emplace_back(offset, offset + size);
        return offset;
    }
    void give_back(std::size_t offset) {
        std::lock_guard lock(mutex);
        for (auto it = live.begin(); it != live.end(); ++it)
            if (it->first == offset) {
                live.erase(it);
                return;
            }
    }
    bool empty() {
        std::lock_guard lock(mutex);
        return live.empty();
    }
};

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

namespace {

// Counts `bytes` against the run's own budget and its reservation of the process's.
void count_block(RunBudget& budget, std::size_t bytes) {
    const std::size_t live = budget.live_bytes.fetch_add(bytes) + bytes;
    if (live > budget.max_live_bytes) {
        budget.live_bytes.fetch_sub(bytes);
        throw std::length_error("tensors of one run would take " + std::to_string(live) +
                                " bytes, more than its budget of " + std::to_string(budget.max_live_bytes));
    }
    if (budget.shared && live > budget.reserved) {
        budget.shared->reserve_now(live - budget.reserved);
        budget.reserved = live;
    }
}

// Marks a traced block given back (blocks given back after the run ended outlive it).
void traced_release(const std::shared_ptr<RunTrace>& trace, std::size_t index) {
    if (!trace) return;
    std::lock_guard lock(trace->mutex);
    if (!trace->closed) trace->lives[index].last = trace->events++;
}

std::shared_ptr<void> cached_block(std::size_t bytes, const std::shared_ptr<RunBudget>& budget,
                                   std::shared_ptr<RunTrace> trace, std::size_t index) {
    if (bytes < cached_minimum) {
        void* p = nullptr;
        try {
            p = aligned_block(bytes);
        } catch (...) {
            budget->live_bytes.fetch_sub(bytes);
            throw;
        }
        return std::shared_ptr<void>(p, [budget, bytes, trace = std::move(trace), index](void* q) {
            traced_release(trace, index);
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
    return std::shared_ptr<void>(p, [owner, budget, size, bytes, trace = std::move(trace), index](void* q) {
        traced_release(trace, index);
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

}  // namespace

std::shared_ptr<void> allocate_block(std::size_t bytes) {
    if (bytes > (std::size_t{1} << 40)) throw std::bad_alloc();
    bytes = (std::max<std::size_t>(bytes, 64) + 63) & ~std::size_t{63};
    if (!current.cache) return std::shared_ptr<void>(aligned_block(bytes), std::free);
    std::shared_ptr<RunBudget> budget = current.budget;
    count_block(*budget, bytes);
    if (current.apart) {
        if (current.trace) {
            std::lock_guard lock(current.trace->mutex);
            current.trace->apart_bytes += bytes;
        }
        return cached_block(bytes, budget, nullptr, 0);
    }
    if (current.plan) {
        const RunPlan& plan = *current.plan;
        const std::size_t index = current.next;
        if (index < plan.bytes.size() && plan.bytes[index] == bytes) {
            ++current.next;
            const std::size_t offset = plan.offsets[index];
            if (offset == RunPlan::kept_apart) return cached_block(bytes, budget, nullptr, 0);
            std::shared_ptr<Arena> arena = current.arena;
            if (arena->claim(offset, bytes)) {
                void* p = static_cast<char*>(arena->base) + offset;
                return std::shared_ptr<void>(p, [arena, budget, bytes, offset](void*) {
                    budget->live_bytes.fetch_sub(bytes);
                    arena->give_back(offset);
                });
            }
        }
        // The run has left its plan (a block of another size, or one where a live tensor is):
        // its remaining blocks come from the cache, beside the arena's.
        current.plan = nullptr;
    }
    if (current.trace) {
        std::size_t index = 0;
        {
            std::lock_guard lock(current.trace->mutex);
            index = current.trace->lives.size();
            current.trace->lives.push_back({bytes, current.trace->events++, still_live});
        }
        // A first run fills an idle arena it found where there is room, so that it needs no
        // fresh memory beside it.
        if (std::shared_ptr<Arena> arena = current.arena) {
            if (auto offset = arena->claim_first_fit(bytes)) {
                void* p = static_cast<char*>(arena->base) + *offset;
                return std::shared_ptr<void>(p, [arena, budget, bytes, offset = *offset, trace = current.trace, index](void*) {
                    traced_release(trace, index);
                    budget->live_bytes.fetch_sub(bytes);
                    arena->give_back(offset);
                });
            }
        }
        return cached_block(bytes, budget, current.trace, index);
    }
    return cached_block(bytes, budget, nullptr, 0);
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
    // The kept blocks give their pages back at once (their contents are never read before they
    // are written): pages merely marked free still count as the process's memory until the system
    // runs short, and the arenas serve the runs that follow anyway.
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::lock_guard inner(cache->mutex);
        for (const auto& [size, p] : cache->free_blocks) {
            const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
            const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(page - 1);
            if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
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

namespace {

bool same_key(const RunKey& a, const RunKey& b) { return a.words == b.words; }

// Plans kept per model: a run's length changes its key, and a long take has a few lengths.
constexpr std::size_t kept_plans = 16;
constexpr std::size_t kept_idle_arenas = 2;

}  // namespace

std::shared_ptr<const RunPlan> BlockStore::plan(const RunKey& key) const {
    std::lock_guard lock(mutex_);
    for (const auto& [k, p] : plans_)
        if (same_key(k, key)) return p;
    return nullptr;
}

void BlockStore::keep_plan(const RunKey& key, std::shared_ptr<const RunPlan> plan) {
    std::lock_guard lock(mutex_);
    for (auto& [k, p] : plans_)
        if (same_key(k, key)) return;   // a run beside the first recorded the same
    if (plans_.size() >= kept_plans) plans_.erase(plans_.begin());
    plans_.emplace_back(key, std::move(plan));
}

std::size_t BlockStore::estimate(const RunKey& key, std::size_t unknown) const {
    std::lock_guard lock(mutex_);
    // Per input element from the run nearest in length (the larger figure of two as near): the
    // fixed tensors of a short run weigh far more per element than a long run's, so the
    // largest figure of all would size a long run as many times its peak.
    double per_element = -1.0;
    std::int64_t nearest = 0;
    for (const auto& [k, p] : plans_) {
        if (same_key(k, key)) return p->peak_bytes;
        if (k.input_elements <= 0) continue;
        const std::int64_t distance = std::abs(k.input_elements - key.input_elements);
        const double figure = static_cast<double>(p->peak_bytes) / static_cast<double>(k.input_elements);
        if (per_element < 0.0 || distance < nearest || (distance == nearest && figure > per_element)) {
            per_element = figure;
            nearest = distance;
        }
    }
    if (per_element < 0.0) return unknown;
    // A little over the scaled figure: the fixed tensors of a run do not shrink with it.
    const double scaled = per_element * static_cast<double>(std::max<std::int64_t>(key.input_elements, 1)) * 1.125;
    constexpr auto most = std::numeric_limits<std::size_t>::max();
    return scaled >= static_cast<double>(most) ? most : static_cast<std::size_t>(scaled);
}

std::shared_ptr<Arena> BlockStore::take_arena(std::size_t bytes, std::size_t bound) {
    std::vector<std::shared_ptr<Arena>> freed;   // freed outside the lock
    std::lock_guard lock(mutex_);
    // The smallest idle arena that holds the run, unless it is more than twice as large: a small
    // run would keep a large arena from the large run that follows, which then needs another.
    auto best = idle_arenas_.end();
    for (auto it = idle_arenas_.begin(); it != idle_arenas_.end(); ++it)
        if ((*it)->bytes >= bytes && (*it)->bytes / 2 <= bytes &&
            (best == idle_arenas_.end() || (*it)->bytes < (*best)->bytes))
            best = it;
    if (best != idle_arenas_.end()) {
        auto arena = std::move(*best);
        idle_arenas_.erase(best);
        arenas_in_use_bytes_ += arena->bytes;
        return arena;
    }
    std::size_t idle = 0;
    for (const auto& a : idle_arenas_) idle += a->bytes;
    while (!idle_arenas_.empty() && arenas_in_use_bytes_ + idle + bytes + bytes / 16 > bound) {
        idle -= idle_arenas_.front()->bytes;
        freed.push_back(std::move(idle_arenas_.front()));
        idle_arenas_.erase(idle_arenas_.begin());
    }
    // A little more than asked, in whole 2 MiB pages, so that the runs of a long take, whose
    // last piece and second pass differ a little in length, share one arena.
    const std::size_t page = std::size_t{1} << 21;
    const std::size_t size = std::max(bytes, ((bytes + bytes / 16) + page - 1) / page * page);
    auto arena = std::make_shared<Arena>(size);
    arenas_in_use_bytes_ += size;
    return arena;
}

void BlockStore::give_back_arena(std::shared_ptr<Arena> arena) {
    std::shared_ptr<Arena> freed;   // freed outside the lock
    std::lock_guard lock(mutex_);
    arenas_in_use_bytes_ -= std::min(arenas_in_use_bytes_, arena->bytes);
    // An arena with a tensor still in it is freed with the last of them, not lent out again.
    if (!arena->empty()) return;
    idle_arenas_.push_back(std::move(arena));
    // Runs of many lengths would otherwise leave an arena for each: the two largest stay.
    if (idle_arenas_.size() > kept_idle_arenas) {
        auto smallest = std::min_element(idle_arenas_.begin(), idle_arenas_.end(),
                                         [](const auto& a, const auto& b) { return a->bytes < b->bytes; });
        freed = std::move(*smallest);
        idle_arenas_.erase(smallest);
    }
}

std::shared_ptr<Arena> BlockStore::take_idle_arena() {
    std::lock_guard lock(mutex_);
    if (idle_arenas_.empty()) return nullptr;
    auto largest = std::max_element(idle_arenas_.begin(), idle_arenas_.end(),
                                    [](const auto& a, const auto& b) { return a->bytes < b->bytes; });
    auto arena = std::move(*largest);
    idle_arenas_.erase(largest);
    arenas_in_use_bytes_ += arena->bytes;
    return arena;
}

std::size_t BlockStore::idle_arena_bytes() const {
    std::lock_guard lock(mutex_);
    std::size_t sum = 0;
    for (const auto& a : idle_arenas_) sum += a->bytes;
    return sum;
}

void BlockStore::run_begins() {
    std::lock_guard lock(mutex_);
    ++runs_;
}

void BlockStore::run_ends() {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        last = runs_ > 0 && --runs_ == 0;
    }
    if (last) release_idle();
}

void BlockStore::release_idle() {
    std::vector<std::shared_ptr<Arena>> freed;
    std::lock_guard lock(mutex_);
    // The smallest arenas stay while they fit in what may be kept idle; the free blocks of the
    // caches get what is left.
    std::sort(idle_arenas_.begin(), idle_arenas_.end(),
              [](const auto& a, const auto& b) { return a->bytes < b->bytes; });
    std::size_t kept = 0;
    auto keep_end = idle_arenas_.begin();
    while (keep_end != idle_arenas_.end() && kept + (*keep_end)->bytes <= idle_bytes_) kept += (*keep_end++)->bytes;
    freed.assign(std::make_move_iterator(keep_end), std::make_move_iterator(idle_arenas_.end()));
    idle_arenas_.erase(keep_end, idle_arenas_.end());
    for (auto& cache : idle_) {
        cache->trim(kept < idle_bytes_ ? idle_bytes_ - kept : 0);
        std::lock_guard inner(cache->mutex);
        kept += cache->free_bytes;
    }
}

namespace {

// The plan of a recorded run: the blocks given back before it ended share the arena by
// liveness; the ones that outlive it (its outputs) are kept apart.
std::shared_ptr<const RunPlan> plan_of(RunTrace& trace) {
    std::lock_guard lock(trace.mutex);
    trace.closed = true;
    auto plan = std::make_shared<RunPlan>();
    std::vector<TensorLife> inside;
    std::vector<std::size_t> where;
    plan->bytes.reserve(trace.lives.size());
    plan->offsets.assign(trace.lives.size(), RunPlan::kept_apart);
    std::size_t apart = trace.apart_bytes;
    for (std::size_t i = 0; i < trace.lives.size(); ++i) {
        const TensorLife& life = trace.lives[i];
        plan->bytes.push_back(life.bytes);
        if (life.last == still_live) {
            apart += life.bytes;
        } else {
            inside.push_back(life);
            where.push_back(i);
        }
    }
    const TensorPlan placed = plan_offsets(inside);
    for (std::size_t k = 0; k < where.size(); ++k) plan->offsets[where[k]] = placed.offsets[k];
    plan->arena_bytes = placed.total;
    plan->peak_bytes = placed.total + apart;
    return plan;
}

// Runs on this thread that hold a reservation of the process's tensor budget.
thread_local std::size_t reserving_runs = 0;

}  // namespace

struct RunBlocks::Saved {
    CurrentRun outer;
};

RunBlocks::RunBlocks(std::size_t max_live_bytes, BlockStore* store, const RunKey* key, TensorBudget* budget)
    : store_(store), key_(store ? key : nullptr), budget_(budget) {
    std::shared_ptr<const RunPlan> plan = key_ ? store_->plan(*key_) : nullptr;
    if (key_) store_->run_begins();
    auto run_budget = std::make_shared<RunBudget>();
    run_budget->max_live_bytes = max_live_bytes;
    try {
        if (budget_) {
            if (reserving_runs > 0) {
                run_budget->reserved = key_ ? store_->estimate(*key_, 0) : 0;
                budget_->reserve_now(run_budget->reserved);
            } else {
                run_budget->reserved = budget_->admit([&] {
                    if (!key_) return std::size_t{0};
                    if (!plan) plan = store_->plan(*key_);
                    return store_->estimate(*key_, static_cast<std::size_t>(-1));
                });
            }
            run_budget->shared = budget_;
            ++reserving_runs;
        }
        outer_ = std::make_unique<Saved>(Saved{std::move(current)});
        current = {};
        current.cache = store_ ? store_->take() : std::make_shared<BlockCache>();
        current.budget = run_budget;
        if (plan && plan->arena_bytes > 0) {
            current.arena = store_->take_arena(plan->arena_bytes, budget_ ? budget_->capacity() : static_cast<std::size_t>(-1));
            current.plan = plan;
            current.planned = true;
        } else if (plan) {
            current.plan = plan;
            current.planned = true;
        } else if (key_) {
            current.trace = std::make_shared<RunTrace>();
            // With runs of other lengths known, an arena of the size scaled from them; else the
            // largest idle one.
            const std::size_t expected = store_->estimate(*key_, 0);
            current.arena = expected > 0 ? store_->take_arena(expected, budget_ ? budget_->capacity() : static_cast<std::size_t>(-1))
                                         : store_->take_idle_arena();
        }
    } catch (...) {
        if (outer_) current = std::move(outer_->outer);
        if (run_budget->shared) {
            --reserving_runs;
            budget_->release(run_budget->reserved);
        }
        if (key_) store_->run_ends();
        throw;
    }
}

bool in_run_arena(const void* p) {
    if (!current.arena || !p) return false;
    const auto* base = static_cast<const char*>(current.arena->base);
    const auto* q = static_cast<const char*>(p);
    return q >= base && q < base + current.arena->bytes;
}

BlocksApart::BlocksApart() : was_(current.apart) { current.apart = true; }
BlocksApart::~BlocksApart() { current.apart = was_; }

bool RunBlocks::followed_plan() const { return current.planned && current.plan != nullptr; }

RunBlocks::~RunBlocks() {
    CurrentRun run = std::move(current);
    current = std::move(outer_->outer);
    try {
        // The plan is kept before the reservation goes, so that a run let in by that finds it.
        if (run.trace && key_) {
            auto plan = plan_of(*run.trace);
            store_->keep_plan(*key_, std::move(plan));
        }
        if (run.arena) store_->give_back_arena(std::move(run.arena));
        if (store_) store_->give_back(std::move(run.cache));
    } catch (const std::bad_alloc&) {
        // No room to keep them: the cache, the arena and their blocks are freed instead.
    }
    run.arena.reset();
    run.cache.reset();
    if (run.budget->shared) {
        --reserving_runs;
        budget_->release(run.budget->reserved);
        run.budget->shared = nullptr;
    }
    run = {};
    if (key_) store_->run_ends();
}

}  // namespace zandrel_vocrest_nn::onnx
