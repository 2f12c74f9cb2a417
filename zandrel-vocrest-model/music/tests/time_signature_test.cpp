/*
 * Checks how a list of time-signature changes maps bar numbers to beats and back, and how edits
 * keep that list consistent. A change holds from its bar until the next one, and the first also
 * covers the bars before it; beat 0 lies at the first change. Edits may add automatic changes to
 * compensate, which can later be kept as ordinary ones. Refused edits must leave the map as it
 * was.
 */
#include "zandrel_vocrest_model/time_signature.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zandrel_vocrest_model::BarPosition;
using zandrel_vocrest_model::TimeSignature;
using zandrel_vocrest_model::TimeSignatureMap;

constexpr const char* denominator_text =
    "the line needs a bar before it, and the bars on both sides need the same denominator";

// Stores the changes as given, unsorted and possibly empty, which repair and the conversions have
// to cope with.
TimeSignatureMap map_of(std::vector<TimeSignature> changes) {
    TimeSignatureMap map;
    map.changes = std::move(changes);
    return map;
}

TEST(TimeSignatureMapTest, DefaultMapConversions) {
    const TimeSignatureMap map;
    EXPECT_EQ(map.changes, (std::vector<TimeSignature>{{0, 4, 4, false}}));
    EXPECT_EQ(map.bar_to_beat(0), 0.0);
    EXPECT_EQ(map.bar_to_beat(3), 12.0);
    EXPECT_EQ(map.bar_to_beat(-1), -4.0);
    EXPECT_EQ(map.beat_to_bar(13.5), (BarPosition{3, 1.5}));
    // Negative beats round down to the bar before, so the position inside a bar is not negative:
    // -0.5 is 3.5 beats into bar -1.
    EXPECT_EQ(map.beat_to_bar(-0.5), (BarPosition{-1, 3.5}));
    EXPECT_EQ(map.signature_at(-5), (TimeSignature{0, 4, 4, false}));
}

TEST(TimeSignatureMapTest, ConversionsAcrossAChange) {
    const TimeSignatureMap map = map_of({{0, 4, 4, false}, {2, 3, 4, false}});
    EXPECT_EQ(map.bar_to_beat(2), 8.0);
    EXPECT_EQ(map.bar_to_beat(3), 11.0);
    EXPECT_EQ(map.beat_to_bar(8.0), (BarPosition{2, 0.0}));
    const BarPosition before = map.beat_to_bar(7.9);
    EXPECT_EQ(before.bar, 1);
    EXPECT_NEAR(before.beat, 3.9, 1e-12);
    EXPECT_EQ(map.signature_at(5).numerator, 3u);
    // NaN falls on the last change, here bar 2, and stays visible in the beat.
    const BarPosition nan_position = map.beat_to_bar(std::nan(""));
    EXPECT_EQ(nan_position.bar, 2);
    EXPECT_TRUE(std::isnan(nan_position.beat));
}

TEST(TimeSignatureMapTest, BarLengths) {
    // Beats are quarter notes, so a bar has numerator * 4 / denominator of them: 6 * 4 / 8 = 3.
    EXPECT_EQ((TimeSignature{0, 6, 8, false}).bar_beats(), 3.0);
    EXPECT_EQ((TimeSignature{0, 7, 8, false}).bar_beats(), 3.5);
    EXPECT_EQ((TimeSignature{0, 2, 2, false}).bar_beats(), 4.0);
}

TEST(TimeSignatureMapTest, MovingABarLineAddsCompensatingChanges) {
    TimeSignatureMap map;
    // Moving the line of bar 2 one beat later makes bar 1 5/4 and bar 2 3/4. Bar 3 returns to 4/4
    // and still starts at 4 + 5 + 3 = 12.
    ASSERT_TRUE(map.move_bar_line(2, 1));
    EXPECT_EQ(map.changes, (std::vector<TimeSignature>{
                               {0, 4, 4, false}, {1, 5, 4, false}, {2, 3, 4, true}, {3, 4, 4, true}}));
    EXPECT_EQ(map.bar_to_beat(3), 12.0);

    // A change already at bar 3 ends the adjustment, so it is neither duplicated nor marked
    // automatic.
    TimeSignatureMap with_next = map_of({{0, 4, 4, false}, {3, 4, 4, false}});
    ASSERT_TRUE(with_next.move_bar_line(2, 1));
    EXPECT_EQ(with_next.changes, (std::vector<TimeSignature>{
                                     {0, 4, 4, false}, {1, 5, 4, false}, {2, 3, 4, true}, {3, 4, 4, false}}));
}

TEST(TimeSignatureMapTest, RefusedBarLineMovesChangeNothing) {
    struct Row {
        const char* name;
        TimeSignatureMap map;
        std::int32_t bar;
        std::int32_t delta;
        const char* error;
    };
    // Moving by 4 beats either way would leave a 4/4 bar with no beats. The lowest bar is tested
    // because subtracting one from it would overflow.
    const Row rows[] = {
        {"no bar before the first change", TimeSignatureMap{}, 0, 1, denominator_text},
        {"bar before would vanish", TimeSignatureMap{}, 2, -4, "a bar cannot be shorter than one beat"},
        {"bar itself would vanish", TimeSignatureMap{}, 2, 4, "a bar cannot be shorter than one beat"},
        {"denominators differ", map_of({{0, 4, 4, false}, {2, 6, 8, false}}), 2, 1, denominator_text},
        {"lowest bar", TimeSignatureMap{}, std::numeric_limits<std::int32_t>::min(), 1, denominator_text},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TimeSignatureMap map = row.map;
        const auto result = map.move_bar_line(row.bar, row.delta);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, row.error);
        EXPECT_EQ(map, row.map);
    }
}

TEST(TimeSignatureMapTest, SetKeepAndRemove) {
    TimeSignatureMap map;
    // The only change cannot be removed, since a map needs at least one.
    EXPECT_FALSE(map.remove(0));
    map.set(2, 3, 4);
    // Setting the same bar again replaces its change, so the count stays at 2.
    map.set(2, 3, 4);
    EXPECT_EQ(map.changes.size(), 2u);
    EXPECT_FALSE(map.remove(5));
    EXPECT_FALSE(map.keep(2));  // not a compensating change

    map.set_with(4, 5, 4, true);
    EXPECT_TRUE(map.keep(4));
    EXPECT_FALSE(map.changes.back().is_auto);
    EXPECT_TRUE(map.remove(2));
    EXPECT_EQ(map.changes.size(), 2u);

    TimeSignatureMap earlier;
    earlier.set(-2, 2, 4);
    EXPECT_EQ(earlier.changes.front(), (TimeSignature{-2, 2, 4, false}));
    // The new first change moves beat 0 to bar -2, so bar 0 comes two 2/4 bars later, at beat 4.
    EXPECT_EQ(earlier.bar_to_beat(-2), 0.0);
    EXPECT_EQ(earlier.bar_to_beat(0), 4.0);
}

TEST(TimeSignatureMapTest, RepairSortsDeduplicatesAndFillsEmpty) {
    TimeSignatureMap empty = map_of({});
    EXPECT_EQ(empty.bar_to_beat(2), 8.0);  // conversions stay defined without changes
    empty.repair();
    EXPECT_EQ(empty, TimeSignatureMap{});

    TimeSignatureMap messy = map_of({{4, 3, 4, false}, {0, 4, 4, false}, {4, 6, 8, true}});
    messy.repair();
    // Of two changes at one bar the later in the list wins, so sorting must preserve the order of
    // equal bars.
    EXPECT_EQ(messy.changes, (std::vector<TimeSignature>{{0, 4, 4, false}, {4, 6, 8, true}}));
}

}  // namespace
