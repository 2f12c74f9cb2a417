/*
 * Checks how long HazardCell keeps replaced values and what a reader sees while a writer
 * publishes. Each value repeats its stamp in 64 samples, so a value mixed from two publishes would
 * show. Old values are expected to go at a publish, not when the read ends.
 */
#include "zandrel_vocrest_engine/hazard_cell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using zandrel_vocrest_engine::HazardCell;

struct Value {
    std::uint64_t stamp = 0;
    std::vector<std::uint64_t> samples;   // every sample equals the stamp
};

Value make(std::uint64_t stamp) { return Value{stamp, std::vector<std::uint64_t>(64, stamp)}; }

TEST(HazardCell, AValueTheReaderHoldsSurvivesUntilAPublishFindsItReleased) {
    HazardCell<Value> cell(make(1));
    // The weak pointer watches the first value without keeping it alive.
    std::weak_ptr<const Value> first = cell.snapshot();
    {
        const auto read = cell.read();
        cell.publish(make(2));
        EXPECT_FALSE(first.expired());
        EXPECT_EQ(read->stamp, 1u);
        EXPECT_EQ(read->samples.back(), 1u);
    }
    EXPECT_FALSE(first.expired());   // nothing is released by the reader
    cell.publish(make(3));
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(cell.owned_count(), 1u);
    EXPECT_EQ(cell.read()->stamp, 3u);
}

TEST(HazardCell, PublishesWithoutAReadKeepOnlyTheNewest) {
    HazardCell<Value> cell(make(0));
    // No read holds a value here, so each publish can drop the one before it.
    for (std::uint64_t i = 1; i <= 5; ++i) cell.publish(make(i));
    EXPECT_EQ(cell.owned_count(), 1u);
    EXPECT_EQ(cell.snapshot()->stamp, 5u);
}

TEST(HazardCell, OneWriterAndOneReaderSeeWholeValuesInOrder) {
    HazardCell<Value> cell(make(0));
    constexpr std::uint64_t last = 3000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint64_t i = 1; i <= last; ++i) cell.publish(make(i));
        done.store(true);
    });
    std::uint64_t seen = 0;
    bool whole = true;
    // Reading goes on after done until the last stamp has been seen.
    while (!done.load() || seen < last) {
        const auto read = cell.read();
        // Equal stamps are fine: the reader may look twice between publishes.
        EXPECT_GE(read->stamp, seen);
        seen = read->stamp;
        for (std::uint64_t sample : read->samples) whole = whole && sample == seen;
    }
    writer.join();
    EXPECT_TRUE(whole);
    EXPECT_LE(cell.owned_count(), 2u);   // the value the last read held, until the next publish
    cell.publish(make(last + 1));
    // The last read has ended, so this publish can release everything but the new value.
    EXPECT_EQ(cell.owned_count(), 1u);
}

}  // namespace
