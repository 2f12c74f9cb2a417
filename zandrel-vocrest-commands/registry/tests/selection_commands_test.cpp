// The selection family through `execute`.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

using namespace fixtures;
using Ids = std::vector<std::uint64_t>;

// The gtest framework builds a new fixture object for each test, so every test starts from these
// two sources and an empty undo stack, and no selection carries over from one test to another.
class SelectionTest : public ::testing::Test {
protected:
    // Source 1 from project sample 0, source 2 from 96000 (two beats at 120 BPM, 48 kHz):
    // notes 3 and 9 share a time and pitch, 4 is an octave above them, 7 a fifth above.
    Session session = Session::make(48000);
    void SetUp() override {
        // Note 15 starts at 10 but is listed after note 4, so time order and document order
        // differ: `selection.all` gives 15 before 4, `selection.following` gives 4 before 15.
        add_source(session, {note(3, 0, 24000, 6000.0f), note(9, 0, 24000, 6010.0f), note(4, 24000, 48000, 7200.0f),
                             note(15, 10, 20000, 5990.0f)});
        add_source(session, {note(7, 24000, 30000, 6700.0f), note(2, 0, 1000, 6949.0f)}, 96000);
    }
    // The whole reply is compared as text, so the order of the ids counts too. The selection stays
    // in `session` between calls, and later expectations build on earlier ones.
    std::string select(std::string_view command, std::string_view args = "null") {
        return text(run(session, command, args));
    }
};

TEST_F(SelectionTest, SelectorCommandsKeepTheLastSelection) {
    EXPECT_EQ(select("selection.set", R"({"select": "ids:9,3"})"), R"({"selection":[3,9]})");
    // Note 3 is already selected and is not added twice.
    EXPECT_EQ(select("selection.add", R"({"select": "ids:4,3"})"), R"({"selection":[3,9,4]})");
    EXPECT_EQ(session.document.last_selection, (Ids{3, 9}));
    EXPECT_EQ(select("selection.remove", R"({"select": "ids:100"})"), R"({"selection":[3,9,4]})");
    EXPECT_EQ(select("selection.remove", R"({"select": "ids:9"})"), R"({"selection":[3,4]})");
    EXPECT_EQ(select("selection.invert"), R"({"selection":[9,15,2,7]})");
    EXPECT_EQ(select("selection.clear"), R"({"selection":[]})");
    // Restoring swaps the current and the last selection, so the second call returns to the empty
    // one.
    EXPECT_EQ(select("selection.restore_last"), R"({"selection":[9,15,2,7]})");
    EXPECT_EQ(select("selection.restore_last"), R"({"selection":[]})");
    EXPECT_EQ(select("selection.all"), R"({"selection":[3,9,15,4,2,7]})");
    EXPECT_EQ(select("selection.set", R"({"select": "all and"})"),
              R"("error: invalid arguments: bad selector clause 'all and'")");
    EXPECT_TRUE(session.undo_stack.empty());
}

TEST_F(SelectionTest, PitchAndBeatRelatives) {
    session.document.selection = {3};
    // Pitches 5990 and 6010 count as the same note as 6000; note 4, 1200 cents up, joins only in
    // the all-octaves form.
    EXPECT_EQ(select("selection.same_note"), R"({"selection":[3,9,15]})");
    session.document.selection = {3};
    EXPECT_EQ(select("selection.same_note_all_octaves"), R"({"selection":[3,9,4,15]})");
    session.document.selection = {3};
    // Note 7 is 700 cents above note 3. Note 2, at 949 above, is no fifth, and the starting note
    // is not kept.
    EXPECT_EQ(select("selection.fifth_all_octaves"), R"({"selection":[7]})");
    session.document.selection = {4};
    // Note 4 starts on the second beat of bar 0 and note 7 (project beat 5) on the second beat
    // of bar 1; note 2 starts bar 1.
    EXPECT_EQ(select("selection.same_beat_all_bars"), R"({"selection":[4,7]})");
    // No note has id 99, so the selection counts as empty, yet the failed command leaves it in
    // place.
    session.document.selection = {99};
    EXPECT_EQ(select("selection.same_note"), R"("error: nothing selected")");
    EXPECT_EQ(session.document.selection, (Ids{99}));
}

TEST_F(SelectionTest, FollowingLassoLocatorsAndHiddenNotes) {
    session.document.selection = {4, 3};
    // The result begins at note 4's start, 24000. Notes 2 and 7 play later but belong to the other
    // source.
    EXPECT_EQ(select("selection.following"), R"({"selection":[4]})");
    session.document.selection = {3};
    EXPECT_EQ(select("selection.following"), R"({"selection":[3,9,4,15]})");
    // Both pitch bounds are inclusive; note 15 at 5990 falls below.
    EXPECT_EQ(select("selection.lasso", R"({"start": 0, "end": 24000, "pitch_low": 6000, "pitch_high": 6010})"),
              R"({"selection":[3,9]})");
    // Touching an edge is not overlapping: 15 ends at 20000 and 4 starts at 24000.
    EXPECT_EQ(select("selection.lasso", R"({"start": 20000, "end": 24000, "pitch_low": 5000, "pitch_high": 8000, "add": true})"),
              R"({"selection":[3,9]})");
    EXPECT_EQ(select("selection.between_locators"), R"("error: no locators set")");
    session.document.locators = zandrel_vocrest_model::SampleSpan{-100, 15};
    EXPECT_EQ(select("selection.between_locators"), R"({"selection":[3,9,15]})");
    session.document.selection = {3};
    // Notes 3, 9 and 15 overlap at nearly one pitch; the rotation wraps round to 3.
    EXPECT_EQ(select("selection.rotate_hidden"), R"({"selection":[9]})");
    EXPECT_EQ(select("selection.rotate_hidden"), R"({"selection":[15]})");
    EXPECT_EQ(select("selection.rotate_hidden"), R"({"selection":[3]})");
    session.document.selection = {99};
    EXPECT_EQ(select("selection.rotate_hidden"), R"("error: no note")");
}

TEST_F(SelectionTest, RotateHiddenWithAnEmptyGroupFailsCleanly) {
    auto lonely = note(20, 300000, 300000, 6000.0f);   // an empty span: no group, not even itself
    session.document.sources[0].notes.push_back(lonely);
    session.document.selection = {20};
    EXPECT_EQ(select("selection.rotate_hidden"), R"("error: no hidden notes")");
    EXPECT_EQ(session.document.selection, (Ids{20}));
}

}  // namespace
