// The process-wide pool of compute threads on which analysis, the network front ends and
// rendering run their data-parallel loops, with its live-thread count and shut-down.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zandrel_vocrest_math/denormal.h"

namespace zandrel_vocrest_math::pool {

namespace detail {
struct PoolState;
}

/// A fixed set of named compute threads that run data-parallel loops.
///
/// `parallel_for` may be called from any thread, from several threads at once and from inside
/// a task of another loop: the calling thread runs iterations itself and, while it waits for
/// the last ones, helps with nested loops instead of blocking, so nesting never deadlocks.
/// Iterations are split by index only, never by thread, and every task (on a pool thread or on
/// the helping caller) runs with flush-to-zero set, so results do not depend on the number of
/// threads. The pool's threads end once the last handle to it is released.
/// `parallel_for` allocates nothing (`map` allocates its result); building the pool allocates
/// and starts threads.
class ComputePool {
public:
    /// A pool of `thread_count` threads (0 means one per processor the process may use: its
    /// affinity mask, lowered by its control group's CPU quota; see `usable_cpus`), named
    /// "zandrel-vocrest-analysis-" and the index. Returns nothing when a thread cannot be started.
    /// The process-wide pool comes from `pool()`; separate pools serve tests and special callers.
    static std::shared_ptr<ComputePool> create(std::size_t thread_count = 0);

    ~ComputePool();
    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;

    std::size_t thread_count() const { return thread_names().size(); }
    /// Full names of the threads in index order ("zandrel-vocrest-analysis-0", ...). The
    /// operating system gets a shortened form, since some allow only 15 bytes.
    const std::vector<std::string>& thread_names() const;

    /// Runs body(i) for every i in [0, count) and returns when all have run. Threads take the
    /// indices in pieces of at least `min_piece` (a scheduling hint only: each index still runs
    /// once, on its own); the pieces shrink as the loop nears its end, so a thread the system
    /// preempts holds back few indices. The first exception by index, if any, is rethrown
    /// after every iteration has finished.
    template <typename Body>
    void parallel_for(std::size_t count, Body&& body, std::size_t min_piece = 1);

    /// As `parallel_for`, calling body(slot, i): `slot`, below `slot_count()`, names the thread
    /// running the call, so no two calls of one loop that run at the same time share a slot and
    /// a body may keep scratch per slot. Which slot runs an index depends on the scheduling,
    /// never the index's result.
    template <typename Body>
    void parallel_for_slots(std::size_t count, Body&& body, std::size_t min_piece = 1);

    /// One slot per pool thread and one for the calling thread.
    std::size_t slot_count() const { return thread_count() + 1; }

    /// body(i) for every i in [0, count), collected in index order.
    template <typename Body>
    auto map(std::size_t count, Body&& body, std::size_t min_piece = 1)
        -> std::vector<std::invoke_result_t<Body&, std::size_t>>;

    /// The lowest index in [0, count) whose `test(i)` is true, or none. Indices above a found
    /// one are skipped once it is known, so the search may stop early; the answer does not
    /// depend on the thread count as long as `test` depends only on its index.
    template <typename Test>
    std::optional<std::size_t> find_first(std::size_t count, Test&& test);

    /// Runs `a` and `b`, possibly at the same time, and returns when both have run.
    template <typename A, typename B>
    void join(A&& a, B&& b);

    /// Runs `work` on the calling thread with the pool's floating-point mode and returns its
    /// result; parallel loops inside it run on this pool.
    template <typename Work>
    decltype(auto) run(Work&& work);

private:
    using Invoke = void (*)(void* context, std::size_t slot, std::size_t index);
    ComputePool() = default;
    void run_loop(std::size_t count, Invoke invoke, void* context, std::size_t min_piece, bool slotted);

    std::shared_ptr<detail::PoolState> state_;
};

/// A shared handle to the process-wide pool, created on first use (one thread per processor
/// the process may use). Nothing when the pool cannot be built; the next call tries again. Any thread.
std::shared_ptr<ComputePool> pool();

/// Replaces the process-wide pool by a new one of `thread_count` threads (0: one per processor
/// the process may use), so that tests and benchmarks can compare thread counts. Holders of the old
/// handle keep it until they release it. False when the new pool cannot be built.
bool use_threads(std::size_t thread_count);

/// Number of pool threads that have started and not yet ended, across all pools. A thread
/// counts from the moment its pool starts it, before it first runs.
std::size_t live_threads();

/// Lowers the live count by one (not below 0) and wakes every waiter. Run by each pool thread
/// as it ends.
void thread_exited();

/// Releases the process's handle to the pool and waits until no pool thread lives, at most
/// `timeout`. True when the count reached 0 in time. Callers that still hold a handle keep the
/// pool alive; a later `pool()` builds a new one.
bool shutdown(std::chrono::nanoseconds timeout);

/// The full name of the calling pool thread, or an empty string on any other thread.
const std::string& current_thread_name();

/// Runs body(i) for i in [0, count) on the process-wide pool, or on the calling thread when
/// there is no pool; the values are the same either way.
template <typename Body>
void parallel_for(std::size_t count, Body&& body, std::size_t min_piece = 1);

// ---- implementation ---------------------------------------------------------

template <typename Body>
void ComputePool::parallel_for(std::size_t count, Body&& body, std::size_t min_piece) {
    using Stored = std::remove_reference_t<Body>;
    run_loop(
        count, [](void* context, std::size_t, std::size_t index) { (*static_cast<Stored*>(context))(index); },
        const_cast<void*>(static_cast<const void*>(std::addressof(body))), min_piece, false);
}

template <typename Body>
void ComputePool::parallel_for_slots(std::size_t count, Body&& body, std::size_t min_piece) {
    using Stored = std::remove_reference_t<Body>;
    run_loop(
        count,
        [](void* context, std::size_t slot, std::size_t index) { (*static_cast<Stored*>(context))(slot, index); },
        const_cast<void*>(static_cast<const void*>(std::addressof(body))), min_piece, true);
}

template <typename Body>
auto ComputePool::map(std::size_t count, Body&& body, std::size_t min_piece)
    -> std::vector<std::invoke_result_t<Body&, std::size_t>> {
    using Value = std::invoke_result_t<Body&, std::size_t>;
    std::vector<std::optional<Value>> slots(count);
    parallel_for(count, [&](std::size_t i) { slots[i].emplace(body(i)); }, min_piece);
    std::vector<Value> values;
    values.reserve(count);
    for (auto& slot : slots) values.push_back(std::move(*slot));
    return values;
}

template <typename Test>
std::optional<std::size_t> ComputePool::find_first(std::size_t count, Test&& test) {
    std::atomic<std::size_t> best{count};
    parallel_for(count, [&](std::size_t i) {
        if (i > best.load(std::memory_order_relaxed)) return;
        if (!test(i)) return;
        std::size_t current = best.load(std::memory_order_relaxed);
        while (i < current && !best.compare_exchange_weak(current, i, std::memory_order_relaxed)) {
        }
    });
    const std::size_t found = best.load();
    if (found == count) return std::nullopt;
    return found;
}

template <typename A, typename B>
void ComputePool::join(A&& a, B&& b) {
    parallel_for(2, [&](std::size_t i) {
        if (i == 0) {
            a();
        } else {
            b();
        }
    });
}


template <typename Work>
decltype(auto) ComputePool::run(Work&& work) {
    denormal::DenormalGuard flush_to_zero;
    return std::forward<Work>(work)();
}

template <typename Body>
void parallel_for(std::size_t count, Body&& body, std::size_t min_piece) {
    if (auto compute = pool()) {
        compute->parallel_for(count, body, min_piece);
        return;
    }
    denormal::DenormalGuard flush_to_zero;
    for (std::size_t i = 0; i < count; ++i) body(i);
}

}  // namespace zandrel_vocrest_math::pool
