/*
 * Checks how a traced shift turns its spans from seconds into samples and how it reads cents
 * between its points. Both work on whatever the lists hold, so the tests feed them unsorted,
 * repeated, reversed and non-finite times as well as ordinary ones.
 */
#include "zandrel_vocrest_model/traced.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zandrel_vocrest_model {
namespace {

TEST(TracedShiftTest, SampleSpansSortMergeAndDrop) {
    struct Case {
        const char* name;
        std::vector<std::array<double, 2>> spans;
        std::uint32_t rate;
        std::vector<SampleSpan> expected;
    };
    // Times are multiplied by the rate, then rounded with halves away from zero: at rate 10, 0.25
    // s is 2.5 and becomes 3, and -0.25 s becomes -3. Values that do not fit in 64 bits saturate.
    const Case cases[] = {
        {"overlapping spans merge", {{0.5, 1.0}, {0.25, 0.6}}, 48000, {{12000, 48000}}},
        {"touching spans merge", {{0.0, 0.5}, {0.5, 1.0}}, 48000, {{0, 48000}}},
        {"empty and reversed spans drop", {{1.0, 1.0}, {2.0, 1.5}}, 48000, {}},
        {"a zero rate gives nothing", {{0.0, 1.0}}, 0, {}},
        {"halves round up", {{0.25, 1.0}}, 10, {{3, 10}}},
        {"halves round away from zero", {{-0.25, 0.05}}, 10, {{-3, 1}}},
        {"NaN start saturates to 0", {{std::numeric_limits<double>::quiet_NaN(), 1.0}}, 10, {{0, 10}}},
        {"huge end saturates", {{0.0, 1e300}}, 10, {{0, std::numeric_limits<std::int64_t>::max()}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TracedShift shift;
        shift.spans = row.spans;
        EXPECT_EQ(shift.sample_spans(row.rate), row.expected);
    }
}

TEST(TracedShiftTest, CentsAt) {
    TracedShift shift;
    EXPECT_EQ(shift.cents_at(1.0), 0.0f);
    shift.points = {{1.0, 100.0}};
    EXPECT_EQ(shift.cents_at(-4.0), 100.0f);
    EXPECT_EQ(shift.cents_at(9.0), 100.0f);
    shift.points = {{1.0, 100.0}, {2.0, 300.0}};
    EXPECT_EQ(shift.cents_at(0.0), 100.0f);
    EXPECT_EQ(shift.cents_at(1.5), 200.0f);
    EXPECT_EQ(shift.cents_at(2.0), 300.0f);
    EXPECT_EQ(shift.cents_at(10.0), 300.0f);
    // With two points at one time, that exact time gives the first. Later times start from the
    // second: halfway from 200 to 300 is 250.
    shift.points = {{1.0, 100.0}, {1.0, 200.0}, {2.0, 300.0}};
    EXPECT_EQ(shift.cents_at(1.0), 100.0f);
    EXPECT_EQ(shift.cents_at(1.5), 250.0f);
}

TEST(TracedShiftTest, OutOfOrderPointsNeverDivideByZeroOrReadOutside) {
    TracedShift shift;
    shift.points = {{0.0, 10.0}, {3.0, 20.0}, {1.0, 30.0}, {4.0, 40.0}};
    for (double t : {0.5, 1.5, 2.5, 3.5, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(t);
        const float cents = shift.cents_at(t);
        // Only finiteness is asked for, since unsorted points have no single right value between
        // them.
        EXPECT_TRUE(std::isfinite(cents));
    }
}

}  // namespace
}  // namespace zandrel_vocrest_model
