/*
 * Steps the ring through filling, refusing, draining and wrapping on one thread, where each answer
 * is predictable, then passes numbers from a writer thread to a reader thread. In both tests the
 * order of values is the proof that nothing was lost, doubled or swapped.
 */
#include "zandrel_vocrest_math/spsc_ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace spsc = zandrel_vocrest_math::spsc;

TEST(SpscRing, KeepsOrderRefusesWhenFullAndLeavesTheRefusedValue) {
    auto [producer, consumer] = spsc::ring<std::unique_ptr<int>>(3);   // rounded up to 4
    EXPECT_EQ(producer.capacity(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(producer.push(std::make_unique<int>(i)));
    auto refused = std::make_unique<int>(99);
    EXPECT_FALSE(producer.push(refused));
    ASSERT_NE(refused, nullptr);   // a refused value stays with the caller
    EXPECT_TRUE(producer.full());
    for (int i = 0; i < 4; ++i) {
        auto value = consumer.pop();
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(**value, i);
    }
    EXPECT_FALSE(consumer.pop().has_value());
    EXPECT_TRUE(producer.push(refused));   // room again after the pops, across the wrap
    EXPECT_EQ(**consumer.pop(), 99);
}

TEST(SpscRing, OneProducerAndOneConsumerThreadPassEveryValueOnceInOrder) {
    auto [producer, consumer] = spsc::ring<std::uint64_t>(8);
    constexpr std::uint64_t count = 200000;
    // The init-capture gives the structured binding a plain name, since capturing one directly is
    // not allowed before C++20.
    std::thread writer([&producer = producer] {
        // The counter moves on only after an accepted push, so a full ring means trying the same
        // number again, never skipping it.
        for (std::uint64_t i = 1; i <= count;) {
            std::uint64_t value = i;
            if (producer.push(value)) ++i;
            else std::this_thread::yield();
        }
    });
    std::uint64_t expected = 1;
    while (expected <= count) {
        if (auto value = consumer.pop()) {
            ASSERT_EQ(*value, expected);
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    writer.join();
    EXPECT_TRUE(consumer.empty());
}
