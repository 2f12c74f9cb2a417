// Its own program, because it links the counting operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "zandrel_vocrest_model/time_signature.h"
#include "zandrel_vocrest_model/tempo.h"
#include "zandrel_vocrest_testing/allocation_counter.h"


namespace {

using zandrel_vocrest_model::TempoMap;

TEST(TempoNoAllocationTest, ConversionsDoNotAllocate) {
    std::vector<std::int64_t> beats;
    // Gaps are 24100 samples, or 23400 when i % 7 falls back to 0, so the map has segments of
    // unequal tempo.
    for (std::int64_t i = 0; i < 1000; ++i) beats.push_back(i * 24000 + (i % 7) * 100);
    const TempoMap map = TempoMap::from_beats(beats, 48000, 0.0);
    const TempoMap single = TempoMap::constant(48000, 120.0);
    const zandrel_vocrest_model::TimeSignatureMap bars;

    // The baseline is taken once the maps are built, because filling the vectors allocates.
    const std::size_t before = zandrel_vocrest_testing::allocation_count();
    double sum = 0.0;
    // -5e5 lies before the first beat and 3e7 past the last one at 23976500, so both edges are
    // exercised.
    for (double x : {-5e5, 0.0, 12345.6, 24000.0, 9e6, 3e7}) {
        sum += map.sample_to_beat(x) + map.beat_to_sample(x / 24000.0) + map.bpm_at(x);
        sum += single.sample_to_beat(x) + single.beat_to_sample(x) + single.bpm_at(x);
        sum += bars.bar_to_beat(static_cast<std::int32_t>(x / 1e5)) + bars.beat_to_bar(x / 1e4).beat;
    }
    EXPECT_EQ(zandrel_vocrest_testing::allocation_count(), before);
    // Fails for NaN, and gives the computed results a use.
    EXPECT_TRUE(sum == sum);
}

}  // namespace
