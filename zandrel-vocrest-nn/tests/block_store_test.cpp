// Tensor memory kept between the runs of one model: the next run reuses the blocks of the one
// before, runs at the same time never share a block, what is kept stays within its bound, and
// blocks still held from an earlier run do not count against the next run's budget.

#include "onnx/value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace zandrel_vocrest_nn::onnx {
namespace {

constexpr std::size_t large = std::size_t{1} << 20;   // well above the size that is cached

TEST(BlockStore, TheNextRunReusesTheBlocksOfTheLast) {
    BlockStore store(8 * large);
    void* first = nullptr;
    {
        RunBlocks run(std::size_t{1} << 30, &store);
        first = allocate_block(large).get();
    }
    EXPECT_EQ(store.retained(), large);
    {
        RunBlocks run(std::size_t{1} << 30, &store);
        auto again = allocate_block(large - 4096);   // close enough in size to reuse
        EXPECT_EQ(again.get(), first);
        EXPECT_EQ(store.retained(), 0u);
    }
    EXPECT_EQ(store.retained(), large);
}

TEST(BlockStore, RunsAtTheSameTimeNeverShareABlock) {
    BlockStore store(8 * large);
    {
        RunBlocks run(std::size_t{1} << 30, &store);
        allocate_block(large);
    }
    void* a = nullptr;
    void* b = nullptr;
    std::shared_ptr<void> held_a, held_b;
    // Each thread holds its run open until both have taken their block.
    std::atomic<int> taken{0};
    auto body = [&](std::shared_ptr<void>& held, void*& where) {
        RunBlocks run(std::size_t{1} << 30, &store);
        held = allocate_block(large);
        where = held.get();
        ++taken;
        while (taken.load() < 2) std::this_thread::yield();
        held.reset();
    };
    std::thread one([&] { body(held_a, a); });
    std::thread two([&] { body(held_b, b); });
    one.join();
    two.join();
    EXPECT_NE(a, b);
    EXPECT_EQ(store.retained(), 2 * large);
}

TEST(BlockStore, KeepsNoMoreThanItsBound) {
    BlockStore store(3 * large);
    {
        RunBlocks run(std::size_t{1} << 30, &store);
        auto x = allocate_block(large), y = allocate_block(large), z = allocate_block(2 * large);
    }
    EXPECT_LE(store.retained(), 3 * large);
    EXPECT_GE(store.retained(), 2 * large);
}

TEST(BlockStore, BlocksHeldFromAnEarlierRunDoNotCountAgainstTheNext) {
    BlockStore store(8 * large);
    std::shared_ptr<void> kept;
    {
        RunBlocks run(2 * large, &store);
        kept = allocate_block(large);   // an output the caller still holds
        EXPECT_THROW(allocate_block(2 * large), std::length_error);
    }
    RunBlocks run(2 * large, &store);
    EXPECT_NO_THROW(allocate_block(2 * large));
}

}  // namespace
}  // namespace zandrel_vocrest_nn::onnx
