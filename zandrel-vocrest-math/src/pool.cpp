#include "zandrel_vocrest_math/pool.h"

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/usable_cpus.h"

// How a loop runs: the caller publishes a `Loop` record (it lives on the caller's stack) in the
// pool's list, then claims chunks of indices from its atomic counter like any helper, each chunk
// a share of the indices left, so the last ones go one by one to whichever thread is free. Idle
// pool threads join a published loop by raising its helper count under the pool's mutex. Once every
// index is claimed the caller takes the loop off the list and waits until its helpers are done;
// while it waits it runs chunks of loops that are nested deeper than its own, so a loop started
// from inside a task always makes progress and nesting never deadlocks. Helping only deeper
// loops also bounds the stack depth by the nesting depth.
// A thread with nothing to do spins a short while before it sleeps: a long job runs thousands of
// loops in quick succession, and a thread put to sleep and woken again between two of them costs
// two context switches and a futex call each time. A loop wakes only sleeping threads, and no
// more of them than can take a chunk of it.
// Sections: loop records · pool threads · running a loop · process-wide pool and live count

namespace zandrel_vocrest_math::pool {

namespace {

constexpr const char* thread_name_prefix = "zandrel-vocrest-analysis-";
// Linux allows 15 bytes in a thread name; the full name stays in the pool's records.
constexpr const char* os_thread_name_prefix = "zv-analysis-";
constexpr std::size_t os_thread_name_limit = 15;

thread_local const std::string* current_name = nullptr;
// The pool the calling thread belongs to and its index there (none on other threads).
thread_local const void* current_pool = nullptr;
thread_local std::size_t current_index = 0;
// Nesting depth of the loop whose task the calling thread is running (0: none).
thread_local std::size_t current_depth = 0;

const std::string empty_name;

// How long an idle thread keeps looking for work before it sleeps.
constexpr std::chrono::microseconds idle_spin{100};

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until `done()` or for `idle_spin`, whichever comes first; the caller looks again under
// the mutex either way.
template <class Done>
void spin_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + idle_spin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return;
            cpu_relax();
        }
        if (std::chrono::steady_clock::now() >= deadline) return;
    }
}

struct LiveCount {
    std::mutex mutex;
    std::condition_variable went_down;
    std::size_t count = 0;
};

// Never destroyed: pool threads may still end while the process runs its static destructors.
LiveCount& live_count() {
    static LiveCount* live = new LiveCount();
    return *live;
}

// Raised by the thread that starts a pool thread, just before it starts it, so that the
// count never misses a thread that exists but has not run yet (a `shutdown` right after
// building a pool must wait for it too).
void thread_started() {
    LiveCount& live = live_count();
    std::lock_guard lock(live.mutex);
    ++live.count;
}

// Formats into a local buffer: a starting thread allocates nothing.
void set_os_thread_name(std::size_t index) {
    char name[os_thread_name_limit + 1];
    std::snprintf(name, sizeof name, "%s%zu", os_thread_name_prefix, index);
#if defined(__APPLE__)
    pthread_setname_np(name);
#elif defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#endif
}

}  // namespace

// ---- loop records -----------------------------------------------------------

namespace detail {

struct Loop {
    void (*invoke)(void*, std::size_t, std::size_t) = nullptr;
    void* context = nullptr;
    std::size_t count = 0;
    // Pieces claim the unclaimed indices over `divisor`, at least `min_chunk` of them.
    std::size_t min_chunk = 1;
    std::size_t divisor = 1;
    std::size_t depth = 1;
    // Bodies that keep scratch per slot: only this pool's threads and the loop's caller, whose
    // slots are their own, may run them.
    bool slotted = false;
    std::atomic<std::size_t> next{0};
    // Pool threads and waiting callers working on this loop; changed under the pool's mutex,
    // read without it only by the spinning caller.
    std::atomic<std::size_t> helpers{0};
    // The exception of the lowest failing index.
    std::mutex failure_mutex;
    std::exception_ptr failure;
    std::size_t failure_index = 0;

    bool has_unclaimed() const { return next.load(std::memory_order_relaxed) < count; }
};

struct PoolState {
    std::mutex mutex;
    // Idle pool threads wait on `changed` for new loops; callers wait on `finished` for their
    // helpers, or for a deeper loop to help with. The end of a loop wakes only the callers: idle
    // threads woken there would find nothing and spin, which under load takes time slices from
    // the threads still working.
    std::condition_variable changed;
    std::condition_variable finished;
    std::vector<Loop*> loops;
    bool stopping = false;
    // Raised for every loop published, so that spinning threads see new work without the mutex.
    std::atomic<std::uint64_t> published{0};
    // Threads waiting on `changed` and on `finished`; guarded by the mutex. Nobody to wake, no
    // notify.
    std::size_t sleepers = 0;
    std::size_t waiting_callers = 0;

    // Waits on `changed`; the pool thread holds the mutex and has just found nothing to do.
    void sleep(std::unique_lock<std::mutex>& lock) {
        ++sleepers;
        changed.wait(lock);
        --sleepers;
    }
    // Waits on `finished`; the caller holds the mutex and has just found nothing to do.
    void wait_for_helpers(std::unique_lock<std::mutex>& lock) {
        ++waiting_callers;
        finished.wait(lock);
        --waiting_callers;
    }
    // A loop was published that `helpers` more threads can share with its caller: wakes at most
    // that many sleeping pool threads and every waiting caller; the caller holds the mutex. A
    // thread woken for a loop it cannot share finds nothing, spins and sleeps again, and under
    // contention each such wake queues it behind other programs on its processor, where the
    // scheduler counts it as load of this process spread away from the thread doing the work.
    void wake_sleepers(std::size_t helpers) {
        const std::size_t wake = std::min(sleepers, helpers);
        if (wake == sleepers) {
            if (wake != 0) changed.notify_all();
        } else {
            for (std::size_t i = 0; i < wake; ++i) changed.notify_one();
        }
        wake_callers();
    }
    // A loop's last helper is done: wakes the waiting callers; the caller holds the mutex.
    void wake_callers() {
        if (waiting_callers != 0) finished.notify_all();
    }
    // Full thread names; here rather than in the pool because threads still read them while
    // they end after the pool is gone.
    std::vector<std::string> names;
};

}  // namespace detail

namespace {

using detail::Loop;
using detail::PoolState;

// Claims and runs chunks of `loop` until none is left, as slot `slot`, with flush-to-zero set.
// Each chunk is a share of the indices still unclaimed when it is claimed, so chunks start
// large (few claims) and shrink to `min_chunk` near the end: when the system preempts a thread
// in the middle of a chunk, the others take the rest and the loop waits only for that chunk's
// remainder, and the last index is always claimed on its own.
void work_on(Loop& loop, std::size_t slot) {
    denormal::DenormalGuard flush_to_zero;
    const std::size_t outer_depth = current_depth;
    current_depth = loop.depth;
    std::size_t start = loop.next.load(std::memory_order_relaxed);
    for (;;) {
        if (start >= loop.count) break;
        const std::size_t left = loop.count - start;
        const std::size_t chunk = std::min(left, std::max(loop.min_chunk, left / loop.divisor));
        if (!loop.next.compare_exchange_weak(start, start + chunk, std::memory_order_relaxed)) continue;
        const std::size_t end = start + chunk;
        for (std::size_t i = start; i < end; ++i) {
            try {
                loop.invoke(loop.context, slot, i);
            } catch (...) {
                std::lock_guard lock(loop.failure_mutex);
                if (!loop.failure || i < loop.failure_index) {
                    loop.failure = std::current_exception();
                    loop.failure_index = i;
                }
            }
        }
        start = loop.next.load(std::memory_order_relaxed);
    }
    current_depth = outer_depth;
}

// A published loop with unclaimed indices nested deeper than `min_depth` that the calling
// thread may help with (another thread's slotted loop only on a pool thread of `state`, since
// every outside thread has the same slot); caller holds the mutex.
Loop* find_loop(PoolState& state, std::size_t min_depth) {
    const bool outsider = current_pool != &state;
    for (Loop* loop : state.loops) {
        if (outsider && loop->slotted) continue;
        if (loop->depth > min_depth && loop->has_unclaimed()) return loop;
    }
    return nullptr;
}

// The slot of the calling thread in loops of `state`: a pool thread's index, or one past the
// last for any other thread. A thread runs one task of a loop at a time (while it waits it
// helps only deeper loops), so slots of one loop never clash.
std::size_t slot_in(const PoolState& state) {
    return current_pool == &state ? current_index : state.names.size();
}

// Runs chunks of `loop` as a registered helper; takes and releases the pool's mutex.
void help(PoolState& state, Loop& loop, std::unique_lock<std::mutex>& lock) {
    ++loop.helpers;
    lock.unlock();
    work_on(loop, slot_in(state));
    lock.lock();
    if (--loop.helpers == 0) state.wake_callers();
}

// ---- pool threads -----------------------------------------------------------

void pool_thread_main(std::shared_ptr<PoolState> state, std::size_t index) {
    current_name = &state->names[index];
    current_pool = state.get();
    current_index = index;
    set_os_thread_name(index);
    // Pool threads keep flush-to-zero for their whole life.
    denormal::DenormalGuard flush_to_zero;
    {
        std::unique_lock lock(state->mutex);
        for (;;) {
            Loop* loop = find_loop(*state, 0);
            if (loop != nullptr) {
                help(*state, *loop, lock);
                continue;
            }
            if (state->stopping) break;
            const std::uint64_t seen = state->published.load(std::memory_order_acquire);
            lock.unlock();
            spin_until([&] { return state->published.load(std::memory_order_acquire) != seen; });
            lock.lock();
            // Looked at again under the mutex before sleeping, so no loop published meanwhile is missed.
            if (find_loop(*state, 0) != nullptr || state->stopping) continue;
            state->sleep(lock);
        }
    }
    current_name = nullptr;
    current_pool = nullptr;
    state.reset();
    thread_exited();
}

}  // namespace

std::shared_ptr<ComputePool> ComputePool::create(std::size_t thread_count) {
    if (thread_count == 0) thread_count = usable_cpus::usable_cpus();
    live_count();  // made here, so that starting threads allocate nothing
    std::shared_ptr<ComputePool> pool(new ComputePool());
    pool->state_ = std::make_shared<PoolState>();
    for (std::size_t i = 0; i < thread_count; ++i) pool->state_->names.push_back(thread_name_prefix + std::to_string(i));
    try {
        for (std::size_t i = 0; i < thread_count; ++i) {
            thread_started();
            try {
                std::thread(pool_thread_main, pool->state_, i).detach();
            } catch (...) {
                thread_exited();  // this one never started
                throw;
            }
        }
    } catch (...) {
        // A thread that cannot be started (or the memory for it): no pool. The threads
        // already started end when the pool goes away here.
        return nullptr;
    }
    return pool;
}

// The threads are detached: they end on their own once they see `stopping`, so dropping the
// last handle never joins (it may happen on a pool thread) and `shutdown` waits on the live count.
ComputePool::~ComputePool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
}

const std::vector<std::string>& ComputePool::thread_names() const { return state_->names; }

// ---- running a loop ---------------------------------------------------------

void ComputePool::run_loop(std::size_t count, Invoke invoke, void* context, std::size_t min_piece, bool slotted) {
    if (count == 0) return;
    Loop loop;
    loop.invoke = invoke;
    loop.context = context;
    loop.count = count;
    loop.depth = current_depth + 1;
    loop.slotted = slotted;
    // Chunks only group indices for claiming; each index still runs exactly once on its own,
    // so the chunk length (which depends on the thread count) never changes a result.
    loop.min_chunk = std::max<std::size_t>(1, min_piece);
    loop.divisor = 4 * (state_->names.size() + 1);
    const std::size_t slot = slot_in(*state_);

    if (count == 1) {
        work_on(loop, slot);
    } else {
        PoolState& state = *state_;
        {
            std::lock_guard lock(state.mutex);
            state.loops.push_back(&loop);
            state.published.fetch_add(1, std::memory_order_release);
            // Chunks are never shorter than `min_chunk`, and the caller takes the first.
            state.wake_sleepers((count + loop.min_chunk - 1) / loop.min_chunk - 1);
        }
        work_on(loop, slot);
        std::unique_lock lock(state.mutex);
        state.loops.erase(std::find(state.loops.begin(), state.loops.end(), &loop));
        while (loop.helpers != 0) {
            if (Loop* nested = find_loop(state, loop.depth)) {
                help(state, *nested, lock);
                continue;
            }
            // The helpers are on their last chunks: wait for them spinning first.
            const std::uint64_t seen = state.published.load(std::memory_order_acquire);
            lock.unlock();
            spin_until([&] {
                return loop.helpers.load(std::memory_order_acquire) == 0 ||
                       state.published.load(std::memory_order_acquire) != seen;
            });
            lock.lock();
            if (loop.helpers == 0 || find_loop(state, loop.depth) != nullptr) continue;
            state.wait_for_helpers(lock);
        }
    }
    if (loop.failure) std::rethrow_exception(loop.failure);
}

// ---- process-wide pool and live count ---------------------------------------

namespace {

struct PoolCell {
    std::mutex mutex;
    std::shared_ptr<ComputePool> pool;
};

PoolCell& pool_cell() {
    static PoolCell* cell = new PoolCell();
    return *cell;
}

}  // namespace

std::shared_ptr<ComputePool> pool() {
    PoolCell& cell = pool_cell();
    std::lock_guard lock(cell.mutex);
    if (!cell.pool) cell.pool = ComputePool::create();
    return cell.pool;
}

bool use_threads(std::size_t thread_count) {
    std::shared_ptr<ComputePool> made = ComputePool::create(thread_count);
    if (!made) return false;
    std::shared_ptr<ComputePool> released;
    {
        PoolCell& cell = pool_cell();
        std::lock_guard lock(cell.mutex);
        released = std::exchange(cell.pool, std::move(made));
    }
    return true;
}

std::size_t live_threads() {
    LiveCount& live = live_count();
    std::lock_guard lock(live.mutex);
    return live.count;
}

void thread_exited() {
    LiveCount& live = live_count();
    {
        std::lock_guard lock(live.mutex);
        if (live.count > 0) --live.count;
    }
    live.went_down.notify_all();
}

bool shutdown(std::chrono::nanoseconds timeout) {
    {
        std::shared_ptr<ComputePool> released;
        PoolCell& cell = pool_cell();
        std::lock_guard lock(cell.mutex);
        released = std::move(cell.pool);
        cell.pool.reset();
        // `released` (maybe the last handle) goes before the live count is locked below.
    }
    // A timeout beyond the clock's range waits without a deadline instead of wrapping around.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const bool unbounded = timeout >= Clock::time_point::max() - start;
    const Clock::time_point deadline =
        unbounded ? Clock::time_point::max() : start + std::chrono::duration_cast<Clock::duration>(timeout);
    LiveCount& live = live_count();
    std::unique_lock lock(live.mutex);
    for (;;) {
        if (live.count == 0) return true;
        if (unbounded) {
            live.went_down.wait(lock);
            continue;
        }
        if (Clock::now() >= deadline) return false;
        live.went_down.wait_until(lock, deadline);
    }
}

const std::string& current_thread_name() { return current_name != nullptr ? *current_name : empty_name; }

}  // namespace zandrel_vocrest_math::pool
