// The memory of network runs: offsets planned by liveness, the process-wide tensor budget that
// runs wait for, and runs that follow a plan giving the same bits as the first run of their shapes.

#include "onnx/tensor_budget.h"
#include "onnx/tensor_plan.h"
#include "onnx/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_nn::onnx {
namespace {

// Every pair live at once lies apart in the block, and the block holds each tensor whole.
void expect_sound(const std::vector<TensorLife>& lives, const TensorPlan& plan) {
    ASSERT_EQ(plan.offsets.size(), lives.size());
    for (std::size_t i = 0; i < lives.size(); ++i) {
        EXPECT_EQ(plan.offsets[i] % 64, 0u);
        EXPECT_LE(plan.offsets[i] + lives[i].bytes, plan.total);
        for (std::size_t j = i + 1; j < lives.size(); ++j) {
            if (!live_together(lives[i], lives[j])) continue;
            const bool apart = plan.offsets[i] + lives[i].bytes <= plan.offsets[j] ||
                               plan.offsets[j] + lives[j].bytes <= plan.offsets[i];
            EXPECT_TRUE(apart) << "tensors " << i << " and " << j << " share bytes";
        }
    }
}

TEST(TensorPlan, AChainReusesWhatItsEarlierNodesGaveBack) {
    // input -> a -> b -> c -> d, each node's output freed once the next has read it; the two
    // largest never live together, so the block is the largest pair that does.
    const std::vector<TensorLife> lives = {
        {4096, 0, 2},   // a, read by b
        {1024, 1, 4},   // b, read by c
        {4096, 3, 6},   // c, read by d: takes a's place
        {512, 5, 7},    // d, the last
    };
    const TensorPlan plan = plan_offsets(lives);
    expect_sound(lives, plan);
    EXPECT_EQ(plan.offsets[2], plan.offsets[0]);
    EXPECT_EQ(plan.total, 4096u + 1024u);
}

TEST(TensorPlan, RandomLifetimesNeverShareBytesWhileLive) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<TensorLife> lives(1 + random() % 40);
        std::size_t event = 0;
        for (auto& life : lives) {
            life.bytes = 1 + random() % 100000;
            life.first = event++;
            life.last = life.first + 1 + random() % 20;
        }
        const TensorPlan plan = plan_offsets(lives);
        expect_sound(lives, plan);
        // Never more than all of them side by side.
        std::size_t all = 0;
        for (const auto& life : lives) all += (life.bytes + 63) / 64 * 64;
        EXPECT_LE(plan.total, all);
    }
}

TEST(TensorBudget, RunsSideBySideNeverReserveMoreThanTheBudget) {
    TensorBudget budget(1000);
    std::atomic<std::size_t> held{0}, most{0};
    std::vector<std::thread> runs;
    for (std::size_t k = 0; k < 12; ++k) {
        runs.emplace_back([&, k] {
            const std::size_t bytes = 200 + 100 * (k % 4);
            const std::size_t got = budget.admit([&] { return bytes; });
            EXPECT_EQ(got, bytes);
            const std::size_t now = held += got;
            std::size_t seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            held -= got;
            budget.release(got);
        });
    }
    for (auto& t : runs) t.join();
    EXPECT_LE(most.load(), 1000u);
    EXPECT_LE(budget.peak(), 1000u);
    EXPECT_EQ(budget.reserved(), 0u);
}

TEST(TensorBudget, ARunLargerThanTheBudgetWaitsForTheOthersThenGoesAlone) {
    TensorBudget budget(1000);
    const std::size_t small = budget.admit([] { return std::size_t{300}; });
    std::atomic<bool> started{false};
    std::thread large([&] {
        const std::size_t got = budget.admit([] { return std::size_t{5000}; });
        started = true;
        budget.release(got);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(started.load());
    budget.release(small);
    large.join();
    EXPECT_TRUE(started.load());
    EXPECT_EQ(budget.peak(), 1000u);   // reserved as the whole budget, never past it
    // Unknown (the estimate throws): it goes alone too, and nothing waits for ever after it.
    budget.release(budget.admit([]() -> std::size_t { throw std::runtime_error("no plan"); }));
    EXPECT_EQ(budget.admit([] { return std::size_t{10}; }), 10u);
}

// A run of a model started on a thread that already holds part of the budget (a network run
// inside another's loop) must not wait for itself.
TEST(TensorBudget, ARunInsideARunOnTheSameThreadDoesNotWait) {
    TensorBudget budget(std::size_t{1} << 20);
    BlockStore store(0);
    RunKey key{{1, 2, 3}, 100};
    RunBlocks outer(std::size_t{1} << 30, &store, &key, &budget);
    auto big = allocate_block(std::size_t{1} << 20);   // the whole budget
    {
        RunKey inner_key{{4}, 10};
        RunBlocks inner(std::size_t{1} << 30, &store, &inner_key, &budget);
        EXPECT_NE(allocate_block(4096), nullptr);
    }
    EXPECT_GE(budget.reserved(), std::size_t{1} << 20);
}

// A run that needed more than it reserved must not leave its thread looking as if it still held
// a reservation: the next run there waits its turn like any other.
TEST(TensorBudget, ARunThatOutgrewItsReservationLeavesTheNextOnItsThreadWaiting) {
    TensorBudget budget(std::size_t{1} << 20);
    BlockStore store(0);
    const RunKey key{{5}, 10};
    {
        RunBlocks run(std::size_t{1} << 30, &store, &key, &budget);   // unknown: the whole budget
        auto more = allocate_block(std::size_t{2} << 20);
    }
    EXPECT_EQ(budget.reserved(), 0u);
    const std::size_t other = budget.admit([] { return std::size_t{1} << 20; });
    std::atomic<bool> started{false};
    std::thread release_later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(started.load());
        budget.release(other);
    });
    {
        RunBlocks next(std::size_t{1} << 30, &store, &key, &budget);
        started = true;
    }
    release_later.join();
    EXPECT_LE(budget.peak(), std::size_t{2} << 20);
}

// The first run records where its blocks live; the next with the same key puts the same blocks
// in one arena, tensors live at once apart, and gives the memory back between runs.
TEST(RunPlan, TheSecondRunOfAKeyFollowsThePlanOfTheFirst) {
    BlockStore store(0, 0);
    const RunKey key{{7, 1, 1000}, 1000};
    auto one_run = [&](std::vector<void*>& where) {
        RunBlocks run(std::size_t{1} << 30, &store, &key);
        auto a = allocate_block(100000);
        auto b = allocate_block(50000);
        where = {a.get(), b.get()};
        a.reset();
        auto c = allocate_block(90000);   // fits where a was
        where.push_back(c.get());
        return run.followed_plan();
    };
    std::vector<void*> first, second;
    EXPECT_FALSE(one_run(first));
    ASSERT_NE(store.plan(key), nullptr);
    EXPECT_EQ(store.plan(key)->arena_bytes, 100032u + 50048u);
    store.run_begins();   // a run under way keeps the arena for the next
    EXPECT_TRUE(one_run(second));
    EXPECT_EQ(second[2], second[0]);
    EXPECT_NE(second[1], second[0]);
    EXPECT_GT(store.idle_arena_bytes(), 0u);
    store.run_ends();     // the last run of the model: nothing is kept past the idle bound
    EXPECT_EQ(store.idle_arena_bytes(), 0u);
    // A run that leaves its plan (another size where the plan has a block) still works.
    RunBlocks run(std::size_t{1} << 30, &store, &key);
    auto odd = allocate_block(300000);
    EXPECT_FALSE(run.followed_plan());
    EXPECT_NE(odd, nullptr);
}

// A length not seen before is sized from the plans of the others, and a small run leaves a
// large idle arena to the large runs.
TEST(RunPlan, ARunOfAnotherLengthIsSizedFromTheLengthsKnown) {
    BlockStore store(0);
    const RunKey known{{1, 1000}, 1000};
    EXPECT_EQ(store.estimate(known, 0), 0u);   // nothing known yet
    auto plan = std::make_shared<RunPlan>();
    plan->arena_bytes = plan->peak_bytes = std::size_t{1} << 20;
    store.keep_plan(known, plan);
    EXPECT_EQ(store.estimate(known, 0), std::size_t{1} << 20);
    const RunKey longer{{1, 2000}, 2000};
    EXPECT_GE(store.estimate(longer, 0), std::size_t{2} << 20);
    EXPECT_LT(store.estimate(longer, 0), std::size_t{3} << 20);

    // With a short run known too, whose fixed tensors weigh far more per element, a long run
    // is sized from the long run nearest to it, not as many times its peak.
    const RunKey short_run{{1, 10}, 10};
    auto short_plan = std::make_shared<RunPlan>();
    short_plan->arena_bytes = short_plan->peak_bytes = std::size_t{1} << 19;
    store.keep_plan(short_run, short_plan);
    const RunKey nearly{{1, 900}, 900};
    EXPECT_GE(store.estimate(nearly, 0), (std::size_t{9} << 20) / 10);
    EXPECT_LT(store.estimate(nearly, 0), std::size_t{5} << 18);
    EXPECT_LT(store.estimate(longer, 0), std::size_t{3} << 20);

    constexpr std::size_t unbounded = static_cast<std::size_t>(-1);
    store.give_back_arena(store.take_arena(std::size_t{8} << 20, unbounded));
    const std::size_t large_idle = store.idle_arena_bytes();
    auto small = store.take_arena(std::size_t{1} << 20, unbounded);
    EXPECT_EQ(store.idle_arena_bytes(), large_idle);   // a new small one, the large one waits
    store.give_back_arena(std::move(small));
    auto large = store.take_arena(std::size_t{7} << 20, unbounded);
    EXPECT_LT(store.idle_arena_bytes(), std::size_t{4} << 20);   // the large idle one served it
}

// ---- whole runs of a model --------------------------------------------------------

const std::filesystem::path data_dir = ZANDREL_VOCREST_TEST_DATA_DIR;

std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.5f * std::sin(0.01f * static_cast<float>(i)) + 0.001f * static_cast<float>(i % 97);
    return v;
}

struct RunOutputs {
    std::vector<Output> held;   // kept while later runs go, to see that no run overwrites them
    std::vector<std::vector<float>> values;
};

RunOutputs run_swiftf0(const Model& model, std::size_t samples, const RunOptions& options) {
    const float fmin = 0.0f, fmax = 1e9f;
    const std::vector<float> audio = ramp(samples);
    const Model::Input in[] = {{0, {audio, {1, static_cast<std::int64_t>(samples)}}},
                               {1, {std::span(&fmin, 1), {}}},
                               {2, {std::span(&fmax, 1), {}}}};
    const std::size_t out[] = {0, 1};
    auto r = model.run(in, out, options);
    EXPECT_TRUE(r) << r.error().text();
    RunOutputs o;
    if (!r) return o;
    o.held = *r;
    for (const auto& output : o.held) o.values.push_back(output.to_float()->values);
    return o;
}

TEST(RunPlan, RunsOnAnArenaGiveTheBitsOfTheFirstRunOnAnyPool) {
    auto model = Model::from_file(data_dir / "standin" / "swiftf0.onnx");
    ASSERT_TRUE(model) << model.error().text();
    RunOptions alone;
    alone.single_thread = true;
    RunOptions two;
    two.pool = zandrel_vocrest_math::pool::ComputePool::create(2);
    RunOptions eight;
    eight.pool = zandrel_vocrest_math::pool::ComputePool::create(8);

    const RunOutputs first = run_swiftf0(*model, 40000, alone);   // records the plan
    const RunOutputs other = run_swiftf0(*model, 25000, two);     // another length between
    std::vector<RunOutputs> planned;
    for (const RunOptions* options : {&alone, &two, &eight}) planned.push_back(run_swiftf0(*model, 40000, *options));
    for (const auto& p : planned) EXPECT_EQ(p.values, first.values);
    // The outputs of earlier runs are their own: later runs on the arena left them as they were.
    for (std::size_t k = 0; k < first.held.size(); ++k) EXPECT_EQ(first.held[k].to_float()->values, first.values[k]);
    for (std::size_t k = 0; k < planned[0].held.size(); ++k)
        EXPECT_EQ(planned[0].held[k].to_float()->values, first.values[k]);
    EXPECT_EQ(run_swiftf0(*model, 25000, eight).values, other.values);
}

TEST(RunPlan, RunsSideBySideStayWithinTheProcessBudgetAndAllFinish) {
    auto model = Model::from_file(data_dir / "standin" / "swiftf0.onnx");
    ASSERT_TRUE(model) << model.error().text();
    TensorBudget& budget = TensorBudget::process();
    const std::size_t before = budget.capacity();
    RunOptions options;
    options.single_thread = true;
    const RunOutputs alone = run_swiftf0(*model, 30000, options);
    // Room for about two of these runs: eight at once take turns.
    budget.set_capacity(std::size_t{3} << 20);
    budget.reset_peak();
    std::vector<RunOutputs> results(8);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < results.size(); ++k)
        threads.emplace_back([&, k] { results[k] = run_swiftf0(*model, 30000, options); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r.values, alone.values);
    EXPECT_LE(budget.peak(), std::size_t{3} << 20);
    EXPECT_EQ(budget.reserved(), 0u);
    budget.set_capacity(before);
}

}  // namespace
}  // namespace zandrel_vocrest_nn::onnx
