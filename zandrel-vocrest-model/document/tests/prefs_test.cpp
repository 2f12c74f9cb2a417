/*
 * Checks how a pitch in cents is assigned to a step of 100 cents, and which values fresh
 * preferences hold. The naming rule, the pitch and the anchor that shifts the grid go in, and the
 * step comes out.
 */
#include "zandrel_vocrest_model/prefs.h"

#include <gtest/gtest.h>

namespace zandrel_vocrest_model {
namespace {

TEST(PitchNamingTest, Assign) {
    struct Case {
        const char* name;
        PitchNaming naming;
        double cents;
        double anchor;
        double expected;
    };
    // With anchor 30 the steps lie at 6030 and 6130. 6075 is 45 above the lower one and goes down;
    // 6085 is 55 above it and goes up.
    const Case cases[] = {
        {"floor 5970", PitchNaming::floor, 5970, 0, 5900},
        {"floor 6071", PitchNaming::floor, 6071, 0, 6000},
        {"floor 6075", PitchNaming::floor, 6075, 0, 6100},
        {"floor 6050", PitchNaming::floor, 6050, 0, 6000},
        {"nearest half rounds away", PitchNaming::nearest, 6050, 0, 6100},
        {"nearest 6049", PitchNaming::nearest, 6049, 0, 6000},
        {"nearest negative half", PitchNaming::nearest, -50, 0, -100},
        {"nearest anchor 30 down", PitchNaming::nearest, 6075, 30, 6030},
        {"nearest anchor 30 up", PitchNaming::nearest, 6085, 30, 6130},
        {"offset is nearest", PitchNaming::offset, 6050, 0, 6100},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(assign(row.naming, row.cents, row.anchor), row.expected);
    }
    // The last argument lets floor reach up: 6080 + 28 passes 6100, while 6099 with 0 stays at
    // 6000.
    EXPECT_DOUBLE_EQ(assign_with(PitchNaming::floor, 6099, 0, 0), 6000);
    EXPECT_DOUBLE_EQ(assign_with(PitchNaming::floor, 6080, 0, 28), 6100);
}

TEST(DocumentPrefsTest, Defaults) {
    const DocumentPrefs prefs;
    EXPECT_EQ(prefs.pitch_snap, PitchSnap::chromatic);
    EXPECT_EQ(prefs.time_grid, TimeGrid::automatic());
    EXPECT_EQ(prefs.pitch_naming, PitchNaming::floor);
    EXPECT_EQ(prefs.undo_levels, 100u);
    EXPECT_EQ(prefs.seed, 24301u);
    EXPECT_EQ(prefs.notes_reflect, "none");
    EXPECT_NE(TimeGrid::note(8, true), TimeGrid::note(8, false));
    EXPECT_EQ(TimeGrid::every_seconds(0.25), TimeGrid::every_seconds(0.25));
}

}  // namespace
}  // namespace zandrel_vocrest_model
