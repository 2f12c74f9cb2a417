#include "zandrel_vocrest_math/pool.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/usable_cpus.h"

namespace zandrel_vocrest_math::pool {
namespace {

using namespace std::chrono_literals;

// Polls until `condition` holds or two seconds have passed; the pool's threads start and end
// asynchronously.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A value that depends on the index in a way that rounding would reveal.
float mixed(std::size_t i) {
    float value = 0.0f;
    for (std::size_t k = 1; k <= 50; ++k) value += std::sin(static_cast<float>(i * k) * 0.001f) / static_cast<float>(k);
    return value;
}

TEST(PoolTest, ProcessPoolNamesAndCountsOneThreadPerUsableProcessor) {
    const auto compute = pool();
    ASSERT_NE(compute, nullptr);
    const std::size_t expected = usable_cpus::usable_cpus();
    ASSERT_EQ(compute->thread_count(), expected);
    for (std::size_t i = 0; i < expected; ++i) {
        EXPECT_EQ(compute->thread_names()[i], "zandrel-vocrest-analysis-" + std::to_string(i));
    }
    EXPECT_TRUE(eventually([&] { return live_threads() >= expected; }));
    EXPECT_EQ(pool(), compute);

    // Tasks see their thread's full name; the operating system holds a shortened one.
    std::vector<std::string> names(64);
    std::vector<std::string> os_names(64);
    compute->parallel_for(64, [&](std::size_t i) {
        names[i] = current_thread_name();
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        os_names[i] = buffer;
        std::this_thread::sleep_for(1ms);
    });
    bool saw_pool_thread = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;  // ran on this test's thread, which helps
        saw_pool_thread = true;
        EXPECT_EQ(names[i].rfind("zandrel-vocrest-analysis-", 0), 0u) << names[i];
        EXPECT_LE(os_names[i].size(), 15u);
        EXPECT_EQ(os_names[i].rfind("zv-analysis-", 0), 0u) << os_names[i];
    }
    EXPECT_TRUE(saw_pool_thread);
    EXPECT_EQ(current_thread_name(), "");
}

TEST(PoolTest, ResultsKeepTheirOrderAndDoNotDependOnTheThreadCount) {
    std::vector<float> serial(2000);
    for (std::size_t i = 0; i < serial.size(); ++i) serial[i] = mixed(i);
    for (std::size_t threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        const auto compute = ComputePool::create(threads);
        ASSERT_NE(compute, nullptr);
        EXPECT_EQ(compute->map(serial.size(), mixed), serial);
    }
    std::vector<float> through_free_function(serial.size());
    parallel_for(serial.size(), [&](std::size_t i) { through_free_function[i] = mixed(i); });
    EXPECT_EQ(through_free_function, serial);
}

// Nested loops from several outside threads at once, on a pool smaller than the work: a caller
// that only blocked would deadlock here.
TEST(PoolTest, NestedLoopsFromSeveralThreadsFinish) {
    for (std::size_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const auto compute = ComputePool::create(threads);
        std::vector<std::thread> callers;
        std::vector<std::size_t> sums(4, 0);
        for (std::size_t c = 0; c < sums.size(); ++c) {
            callers.emplace_back([&, c] {
                const auto rows = compute->map(6, [&](std::size_t row) {
                    const auto cells = compute->map(5, [&](std::size_t cell) {
                        std::atomic<std::size_t> innermost{0};
                        compute->parallel_for(3, [&](std::size_t k) { innermost += k; });
                        return row * 10 + cell + innermost.load();
                    });
                    std::size_t total = 0;
                    for (std::size_t v : cells) total += v;
                    return total;
                });
                for (std::size_t v : rows) sums[c] += v;
            });
        }
        for (auto& caller : callers) caller.join();
        // Rows 0..5 of five cells: sum of (10 row + cell + 3) = 50 * 15 + 6 * (10 + 15).
        for (std::size_t sum : sums) EXPECT_EQ(sum, 50u * 15u + 6u * 25u);
    }
}

// A thread held up in one index (as when the system preempts it) near the end of a loop holds
// back no other index: the last indices are claimed one by one, so here the other threads run
// the last one while the next to last waits for it. A fixed piece length would give both to
// one thread, and the wait would only end at its deadline.
TEST(PoolTest, AThreadHeldUpNearTheEndHoldsBackNoOtherIndex) {
    const auto compute = ComputePool::create(4);
    constexpr std::size_t count = 1000;
    std::atomic<std::size_t> others{0};
    bool waited_out = false;
    compute->parallel_for(count, [&](std::size_t i) {
        if (i != count - 2) {
            ++others;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (others.load() != count - 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                waited_out = true;
                return;
            }
            std::this_thread::sleep_for(100us);
        }
    });
    EXPECT_FALSE(waited_out);
}

// Slots name the running thread: within one loop no two calls that overlap share one, with
// outside callers and nested loops mixed (an outside thread helping another caller's loop would
// bring the same slot as that caller).
TEST(PoolTest, SlotsAreNeverSharedByCallsRunningAtOnce) {
    const auto compute = ComputePool::create(3);
    const std::size_t slots = compute->slot_count();
    ASSERT_EQ(slots, 4u);
    std::atomic<bool> clash{false};
    std::atomic<std::size_t> ran{0};
    const auto slotted = [&](std::size_t count, auto inner) {
        std::vector<std::atomic<bool>> busy(slots);
        compute->parallel_for_slots(count, [&](std::size_t slot, std::size_t i) {
            if (slot >= slots || busy[slot].exchange(true)) {
                clash = true;
                return;
            }
            inner(i);
            busy[slot] = false;
        });
    };
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            slotted(40, [&](std::size_t) {
                slotted(6, [&](std::size_t) {
                    std::this_thread::sleep_for(50us);
                    ++ran;
                });
            });
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_FALSE(clash.load());
    EXPECT_EQ(ran.load(), 4u * 40u * 6u);
}

TEST(PoolTest, PiecesAndSearchesKeepTheirAnswers) {
    const auto compute = ComputePool::create(4);
    const auto squares = compute->map(1000, [](std::size_t i) { return i * i; }, 64);
    for (std::size_t i = 0; i < squares.size(); ++i) ASSERT_EQ(squares[i], i * i);
    // Several candidates pass; the lowest one is the answer whatever ran first.
    for (int round = 0; round < 20; ++round) {
        const auto found = compute->find_first(5000, [](std::size_t i) { return i % 701 == 700; });
        ASSERT_EQ(found, std::optional<std::size_t>{700});
    }
    EXPECT_EQ(compute->find_first(100, [](std::size_t) { return false; }), std::nullopt);
    EXPECT_EQ(compute->find_first(0, [](std::size_t) { return true; }), std::nullopt);
}

TEST(PoolTest, JoinRunsBothAndRunReturnsTheValue) {
    const auto compute = ComputePool::create(2);
    int a = 0, b = 0;
    compute->join([&] { a = 1; }, [&] { b = 2; });
    EXPECT_EQ(a + b, 3);
    EXPECT_EQ(compute->run([] { return 42; }), 42);
}

TEST(PoolTest, TheLowestFailingIndexIsRethrownAfterTheLoop) {
    const auto compute = ComputePool::create(4);
    std::atomic<std::size_t> ran{0};
    try {
        compute->parallel_for(100, [&](std::size_t i) {
            ++ran;
            if (i == 70 || i == 30) throw std::runtime_error("failed " + std::to_string(i));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "failed 30");
    }
    EXPECT_EQ(ran.load(), 100u);
}

// Idle threads first spin, then sleep: a loop published in either state, or right after the
// last one ended, is taken up by the pool's threads and not left to the caller alone. Its tasks
// wait (up to three seconds, once) for a second thread to take part, so a loop nobody helps fails
// instead of quietly running on the caller.
TEST(PoolTest, IdleThreadsJoinLoopsWhetherSpinningOrAsleep) {
    const auto compute = ComputePool::create(3);
    for (const auto pause : {0ms, 1ms, 20ms, 0ms, 50ms}) {
        std::this_thread::sleep_for(pause);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::atomic<bool> gave_up{false};
        compute->parallel_for(8, [&](std::size_t) {
            const auto deadline = std::chrono::steady_clock::now() + 3s;
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                    if (threads.size() >= 2) return;
                }
                if (gave_up) return;
                if (std::chrono::steady_clock::now() > deadline) {
                    gave_up = true;
                    return;
                }
                std::this_thread::sleep_for(100us);
            }
        });
        EXPECT_GE(threads.size(), 2u) << "after a pause of " << pause.count() << " ms";
    }
}

#if defined(__linux__)
// The pool threads of this process as the system sees them: whether each sleeps, and the
// voluntary context switches of all of them together (a thread woken and put back to sleep
// adds one).
struct PoolThreadStates {
    bool all_asleep = true;
    long switches = 0;
};

PoolThreadStates pool_thread_states() {
    PoolThreadStates states;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("zv-analysis-", 0) != 0) continue;
        std::ifstream stat(task.path() / "stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S') states.all_asleep = false;
        std::ifstream status(task.path() / "status");
        for (std::string field; std::getline(status, field);)
            if (field.rfind("voluntary_ctxt_switches:", 0) == 0) states.switches += std::stol(field.substr(24));
    }
    return states;
}

// A loop wakes no more sleeping threads than can take a chunk of it beside its caller: a
// two-index loop (as `join` runs) wakes one, one of pieces as long as the loop wakes none,
// and a wide loop still wakes them all.
TEST(PoolTest, ALoopWakesOnlyTheSleepingThreadsItCanUse) {
    constexpr std::size_t threads = 8;
    constexpr int loops = 40;
    const auto compute = ComputePool::create(threads);
    struct Row {
        std::size_t count;
        std::size_t min_piece;
        long most_per_loop;  // switches per loop, at most
        long least_per_loop;  // and at least
    };
    for (const Row row : {Row{2, 1, 3, 0}, Row{64, 64, 2, 0}, Row{4096, 1, 3 * threads, threads - 2}}) {
        long switches = 0;
        for (int i = 0; i < loops; ++i) {
            ASSERT_TRUE(eventually([] { return pool_thread_states().all_asleep; }));
            const long before = pool_thread_states().switches;
            std::atomic<std::size_t> sum{0};
            compute->parallel_for(row.count, [&](std::size_t index) { sum += index; }, row.min_piece);
            ASSERT_TRUE(eventually([] { return pool_thread_states().all_asleep; }));
            switches += pool_thread_states().switches - before;
            ASSERT_EQ(sum.load(), row.count * (row.count - 1) / 2);
        }
        EXPECT_LE(switches, row.most_per_loop * loops) << row.count << " indices in pieces of " << row.min_piece;
        EXPECT_GE(switches, row.least_per_loop * loops) << row.count << " indices in pieces of " << row.min_piece;
    }
}
#endif

TEST(PoolTest, TasksRunWithFlushToZeroOnEveryThread) {
    const auto compute = ComputePool::create(3);
    std::vector<float> products(64);
    volatile float tiny = 1e-30f;
    compute->parallel_for(products.size(), [&](std::size_t i) {
        products[i] = tiny * 1e-10f;
        if (i % 8 == 0) std::this_thread::sleep_for(1ms);
    });
    for (float p : products) EXPECT_EQ(p, 0.0f);
    EXPECT_NE(tiny * 1e-10f, 0.0f);  // the caller's own mode is untouched after the loop
}

TEST(PoolTest, ShutdownWaitsForTheThreadsAndALaterCallBuildsANewPool) {
    auto first = pool();
    ASSERT_NE(first, nullptr);
    first.reset();
    EXPECT_TRUE(shutdown(2s));
    EXPECT_EQ(live_threads(), 0u);
    // Nothing left to wait for: true at once.
    EXPECT_TRUE(shutdown(0s));
    thread_exited();
    EXPECT_EQ(live_threads(), 0u);
    auto second = pool();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(eventually([&] { return live_threads() >= second->thread_count(); }));
    second.reset();
    EXPECT_TRUE(shutdown(2s));
}

// A thread counts as live from the moment the pool starts it, not from when it first runs:
// otherwise a shut-down right after building a pool could report every thread gone while
// threads that have not yet run are still to come.
TEST(PoolTest, ThreadsCountAsLiveFromTheirStart) {
    ASSERT_TRUE(shutdown(2s));
    ASSERT_EQ(live_threads(), 0u);
    auto compute = ComputePool::create(4);
    ASSERT_NE(compute, nullptr);
    EXPECT_EQ(live_threads(), 4u);
    compute.reset();
    EXPECT_TRUE(eventually([] { return live_threads() == 0; }));
}

// The longest timeout means waiting as long as it takes, not a deadline that wraps into the past.
TEST(PoolTest, ShutdownWithTheLongestTimeoutWaitsForTheThreads) {
    auto compute = pool();
    ASSERT_NE(compute, nullptr);
    compute.reset();
    EXPECT_TRUE(shutdown(std::chrono::nanoseconds::max()));
    EXPECT_EQ(live_threads(), 0u);
}

TEST(PoolTest, ShutdownTimesOutWhileAHolderStillRunsWork) {
    auto held = pool();
    ASSERT_NE(held, nullptr);
    std::atomic<bool> release{false};
    std::atomic<std::size_t> started{0};
    std::thread worker([&] {
        held->parallel_for(held->thread_count() + 1, [&](std::size_t) {
            ++started;
            while (!release.load()) std::this_thread::sleep_for(1ms);
        });
    });
    ASSERT_TRUE(eventually([&] { return started.load() >= 2; }));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(shutdown(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
    EXPECT_GT(live_threads(), 0u);
    release = true;
    worker.join();
    held.reset();
    EXPECT_TRUE(shutdown(2s));
}

TEST(DenormalGuardTest, FlushesWhileAliveAndRestoresTheRegister) {
    volatile float small = 1e-20f;
    volatile float factor = 1e-20f;
    EXPECT_NE(small * factor, 0.0f);
    // Read after the arithmetic above: the register also holds sticky status flags.
    const std::uint32_t before = denormal::control_register();
    {
        denormal::DenormalGuard guard;
        EXPECT_EQ(guard.saved_control(), before);
        EXPECT_EQ(small * factor, 0.0f);
        {
            denormal::DenormalGuard inner;
            EXPECT_EQ(small * factor, 0.0f);
        }
        EXPECT_EQ(small * factor, 0.0f);
    }
    const std::uint32_t after = denormal::control_register();
    EXPECT_EQ(after, before);
    EXPECT_NE(small * factor, 0.0f);
}

// Work moved to pool tasks computes in the mode of the thread it came from, whichever that is,
// and each task's own mode comes back after it.
TEST(CallerFloatsTest, PoolTasksComputeInTheCarriedMode) {
    const auto compute = ComputePool::create(3);
    volatile float tiny = 1e-30f;
    for (const bool caller_flushes : {false, true}) {
        SCOPED_TRACE(caller_flushes);
        std::optional<denormal::DenormalGuard> flush;
        if (caller_flushes) flush.emplace();
        const denormal::CallerFloats carried;
        std::vector<float> products(64), after(64);
        compute->parallel_for(products.size(), [&](std::size_t i) {
            {
                const denormal::CallerFloats::Scope as_caller(carried);
                products[i] = tiny * 1e-10f;
            }
            after[i] = tiny * 1e-10f;
        });
        for (float p : products) EXPECT_EQ(p == 0.0f, caller_flushes);
        for (float p : after) EXPECT_EQ(p, 0.0f);   // the tasks flush again
    }
}

TEST(PoolTest, UseThreadsReplacesTheProcessPool) {
    ASSERT_TRUE(use_threads(3));
    const auto three = pool();
    ASSERT_TRUE(three);
    EXPECT_EQ(three->thread_count(), 3u);
    ASSERT_TRUE(use_threads(2));
    EXPECT_EQ(pool()->thread_count(), 2u);
    EXPECT_EQ(three->thread_count(), 3u);  // an old handle keeps its pool
    ASSERT_TRUE(use_threads(0));
}

}  // namespace
}  // namespace zandrel_vocrest_math::pool
