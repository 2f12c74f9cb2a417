/*
 * Runs the stretch commands against a fresh session and compares their serialised answers, errors
 * included, with exact text. The first test goes from explicit handles through an empty curve to
 * the standard curve and its reset, so its later steps rely on the state the earlier ones leave.
 * The second checks that a note moves with the curve when the reflect preference asks for it.
 */
#include <gtest/gtest.h>

#include <string>

#include "../../../registry/tests/fixtures.h"

namespace {

using namespace fixtures;

TEST(StretchCurveTest, HandlesAreSortedAndThinnedAndThoseBeyondTheLimitsRefused) {
    Session session = Session::make(48000);
    struct Case {
        const char* points;
        const char* result;
    };
    // In the first row the handles sort to 2000, 8000, 8020, and 8020 is dropped because it lies
    // just 20 cents above 8000. Of two handles at the same pitch the one given first stays, so
    // 6000 keeps 1.0. A null result stands for an error of which just the prefix is checked.
    const Case cases[] = {
        {"[[8000, 10], [2000, -5], [8020, 20]]",
         R"({"curve":[{"pitch_cents":2000.0,"stretch_cents":-5.0},{"pitch_cents":8000.0,"stretch_cents":10.0}],"handles":2})"},
        {R"([{"pitch_cents": 0, "stretch_cents": 100}, {"pitch_cents": 12700, "stretch_cents": -100}])",
         R"({"curve":[{"pitch_cents":0.0,"stretch_cents":100.0},{"pitch_cents":12700.0,"stretch_cents":-100.0}],"handles":2})"},
        // Handles beyond the limits are refused naming the range, not moved onto them.
        {R"([{"pitch_cents": -300, "stretch_cents": 0}])",
         R"("error: invalid arguments: scale.stretch_curve: `points[0].pitch_cents` out of range 0 to 12700: -300")"},
        {R"([[6000, 0], [8000, 250]])",
         R"("error: invalid arguments: scale.stretch_curve: `points[1].stretch_cents` out of range -100 to 100: 250")"},
        {"[[6000, 1], [6000, 2]]", R"({"curve":[{"pitch_cents":6000.0,"stretch_cents":1.0}],"handles":1})"},
        {"[[6000]]", nullptr},
    };
    for (const Case& c : cases) {
        const std::string got = text(run(session, "scale.stretch_curve", std::string(R"({"points": )") + c.points + "}"));
        if (c.result) {
            EXPECT_EQ(got, c.result) << c.points;
        } else {
            EXPECT_EQ(got.rfind("\"error: invalid arguments: scale.stretch_curve: ", 0), 0u) << got;
        }
    }

    // An empty curve brings the stretch per octave back; the reset removes both.
    session.document.scale.stretch_cents_per_octave = 3.0;
    EXPECT_EQ(text(run(session, "scale.stretch_curve", R"({"points": []})")), R"({"curve":[],"handles":0})");
    // 7200 is one octave above 6000, so 3 cents per octave give 3.0 here.
    EXPECT_DOUBLE_EQ(session.document.scale.stretch_at(7200.0), 3.0);
    EXPECT_EQ(run(session, "scale.stretch_standard")["handles"].as_u64(), 8u);
    EXPECT_DOUBLE_EQ(session.document.scale.stretch_at(7800.0), 9.5);
    EXPECT_DOUBLE_EQ(session.document.scale.stretch_at(1000.0), -30.0);
    EXPECT_EQ(text(run(session, "scale.stretch_reset")), R"({"handles":0})");
    EXPECT_TRUE(session.document.scale.stretch_curve.empty());
    EXPECT_EQ(session.document.scale.stretch_cents_per_octave, 0.0);
}

TEST(StretchCurveTest, NotesOnDegreesFollowTheStandardCurve) {
    Session session = Session::make(48000);
    session.document.prefs.notes_reflect = "tuning";
    add_source(session, {note(1, 0, 4800, 10800.0f), note(2, 4800, 9600, 6000.0f)});
    run(session, "scale.stretch_standard");
    // At 10800 cents the standard curve adds 60 cents. The note at 6000 needs no shift, and its
    // revision of 0 shows it was not rewritten.
    EXPECT_EQ(session.document.find_note(1)->note->edits.pitch_offset_cents, 60.0f);
    EXPECT_EQ(session.document.find_note(2)->note->revision, 0u);
}

}  // namespace
