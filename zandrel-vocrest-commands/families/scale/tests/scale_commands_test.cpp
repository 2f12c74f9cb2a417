/*
 * Runs the scale, tuning and reference pitch commands by name on a `Session`, with their arguments
 * as JSON text, and compares the reply and the state left behind. A success replies with a JSON
 * object, a refusal with a JSON string that starts with "error: ". Refusals are mostly paired with
 * a check that the old values survived, either field by field or by comparing `document_text`
 * before and after. Several tests plant non-default values in the document first, so that a reset,
 * or a write that should not have happened, shows up. Calls within a test often share one session,
 * so their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scale_fixtures.h"

namespace {

using namespace scale_fixtures;
using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::ReferenceSource;

// Library names are found whatever their case: "major" gives "Major". F# is 6 semitones above C,
// hence tonic 6.
TEST(ScaleSetTest, LibraryNameOnATonicAndTheTonicTexts) {
    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "scale.set", R"({"name": "major", "tonic": "F#"})")), R"({"scale":"Major","tonic":6})");
    EXPECT_EQ(session.document.scale.steps.size(), 7u);

    struct Case {
        const char* tonic;
        const char* result;
    };
    // Whole numbers and note names end up as a pitch class from 0 to 11: 14 wraps to 2, "Cb" goes
    // below 0 to 11, "B#" goes past 11 to 0, and the octave in "C4" is dropped. A leading space is
    // accepted but a trailing one is not. A number must be a JSON integer, so 2.0 and the text
    // "10" are both refused. Only a refused text is repeated in the message.
    const Case cases[] = {
        {"14", R"({"tonic":2})"},         {R"("d")", R"({"tonic":2})"},     {R"("f#")", R"({"tonic":6})"},
        {R"(" Bb")", R"({"tonic":10})"},  {R"("Cb")", R"({"tonic":11})"},   {R"("B#")", R"({"tonic":0})"},
        {R"("C4")", R"({"tonic":0})"},
        {"2.0", R"("error: invalid arguments: bad tonic")"},
        {"-1", R"("error: invalid arguments: bad tonic")"},
        {"null", R"("error: invalid arguments: bad tonic")"},
        {"[1]", R"("error: invalid arguments: bad tonic")"},
        {R"("10")", R"("error: invalid arguments: bad tonic 10")"},
        {R"("H")", R"("error: invalid arguments: bad tonic H")"},
        {R"("F##")", R"("error: invalid arguments: bad tonic F##")"},
        {R"("D minor")", R"("error: invalid arguments: bad tonic D minor")"},
        {R"("Bb ")", R"("error: invalid arguments: bad tonic Bb ")"},
        {R"("")", R"("error: invalid arguments: bad tonic ")"},
    };
    for (const Case& c : cases) {
        // `c.tonic` is pasted in as raw JSON, so each row decides whether it is a number, a text,
        // null or a list. The offset of 7 leaves something behind for the call after the loop to
        // replace.
        const std::string args = std::string(R"({"offset_cents": 7, "tonic": )") + c.tonic + "}";
        EXPECT_EQ(text(run(session, "scale.set_tonic", args)), c.result) << c.tonic;
    }
    // The offset given (or 0 when absent) replaces the old one.
    run(session, "scale.set_tonic", R"({"tonic": "E"})");
    EXPECT_EQ(session.document.scale.tonic, 4);
    // The accepted rows stored 7, so 0 here shows that leaving out `offset_cents` clears the old
    // offset.
    EXPECT_EQ(session.document.scale.tonic_offset_cents, 0.0);
}

TEST(ScaleSetTest, CentsStepsAndTheOrderOfTheErrors) {
    Session session = Session::make(48000);
    // Stretch and offset start away from 0 so that their reset by `scale.set` is visible. The
    // tonic is kept, because the call names none.
    session.document.scale.stretch_cents_per_octave = 3.0;
    session.document.scale.tonic_offset_cents = 12.0;
    session.document.scale.tonic = 2;
    session.document.prefs.scale_locked = true;   // replacing the scale is no degree edit
    EXPECT_EQ(text(run(session, "scale.set", R"({"cents": [0, 700, 400]})")), R"({"scale":"Custom","tonic":2})");
    // The degrees stay in the order given, 700 before 400; `scale.set` does not sort them.
    EXPECT_EQ(cents_of(session), (std::vector<double>{0, 700, 400}));
    EXPECT_EQ(session.document.scale.stretch_cents_per_octave, 0.0);
    EXPECT_EQ(session.document.scale.tonic_offset_cents, 0.0);
    // An empty list is accepted and leaves a scale with no degrees, so code that reads `steps`
    // cannot count on a first one.
    EXPECT_EQ(text(run(session, "scale.set", R"({"cents": []})")), R"({"scale":"Custom","tonic":2})");
    EXPECT_TRUE(session.document.scale.steps.empty());

    const std::string before = document_text(session);
    // With both `name` and `cents` given, the name decides: an unknown one is an error and the
    // valid cents are not used instead. The next call shows that the tonic is checked before the
    // name.
    EXPECT_EQ(text(run(session, "scale.set", R"({"name": "nope", "cents": [0]})")),
              R"("error: invalid arguments: no scale nope")");
    EXPECT_EQ(text(run(session, "scale.set", R"({"name": "nope", "tonic": "H"})")),
              R"("error: invalid arguments: bad tonic H")");
    EXPECT_EQ(text(run(session, "scale.set", "{}")), R"("error: invalid arguments: give name or cents")");
    EXPECT_EQ(document_text(session), before);
}

TEST(ScaleDegreeTest, LockComesBeforeTheIndexAndNamesPassTheLock) {
    Session session = Session::make(48000);
    session.document.prefs.scale_locked = true;
    // Index 99 is wrong as well, so a reply about the lock proves that the lock is tested first.
    // It holds back both `cents` and `kind`.
    EXPECT_EQ(text(run(session, "scale.set_degree", R"({"index": 99, "cents": 10})")),
              R"("error: Tuning and Mode are locked")");
    EXPECT_EQ(text(run(session, "scale.set_degree", R"({"index": 99, "kind": "non_scale"})")),
              R"("error: Tuning and Mode are locked")");
    EXPECT_EQ(text(run(session, "scale.set_degree", R"({"index": 1, "name": "b2"})")), R"({"index":1})");
    EXPECT_EQ(session.document.scale.steps[1].name, "b2");

    session.document.prefs.scale_locked = false;
    // Index 12 is one past the end of the twelve degrees, 0 to 11, that a new session's Chromatic
    // scale has.
    EXPECT_EQ(text(run(session, "scale.set_degree", R"({"index": 12, "cents": 10})")),
              R"("error: invalid arguments: no such degree")");
    // One call may change several fields, and degree 0 is not tied to 0 cents.
    EXPECT_EQ(text(run(session, "scale.set_degree", R"({"index": 0, "cents": 5, "kind": "secondary"})")),
              R"({"index":0})");
    EXPECT_EQ(session.document.scale.steps[0].cents, 5.0);
    EXPECT_EQ(session.document.scale.steps[0].kind, DegreeKind::secondary);
    // `rfind(prefix, 0)` returns 0 only when the text starts with the prefix, so the rest of the
    // message stays free to change. The kind must match in case, unlike a scale name.
    EXPECT_EQ(text(run(session, "scale.set_degree", R"({"index": 0, "kind": "Primary"})")).rfind("\"error: invalid "
                                                                                                 "arguments: scale."
                                                                                                 "set_degree: ", 0),
              0u);
}

TEST(ScaleBuildersTest, EqualAndCyclicScales) {
    struct Case {
        const char* command;
        const char* args;
        const char* result;
        std::vector<double> cents;   // checked when not empty
        const char* name;
    };
    // A cyclic scale stacks the generator, folds each result into the period, sorts and drops
    // duplicates. Seven fifths of 700 give 0, 700, 200, 900, 400, 1100, 600, which sort to the
    // list below. With a count of 13 the last is 12 * 700 = 8400 = 7 * 1200, which is 0 again, so
    // 12 steps remain. A generator of -500 folds to 700, and -1000 to 200.
    const Case cases[] = {
        {"scale.create_equal", R"({"steps": 12})", R"({"steps":12})",
         {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}, "12 EDO"},
        {"scale.create_equal", R"({"steps": 4096})", R"({"steps":4096})", {}, "4096 EDO"},
        {"scale.create_cyclic", R"({"generator_cents": 700, "count": 7})", R"({"steps":7})",
         {0, 200, 400, 600, 700, 900, 1100}, "Cyclic"},
        {"scale.create_cyclic", R"({"generator_cents": 700, "count": 13})", R"({"steps":12})", {}, "Cyclic"},
        {"scale.create_cyclic", R"({"generator_cents": -500, "count": 3})", R"({"steps":3})", {0, 200, 700}, "Cyclic"},
        {"scale.create_cyclic", R"({"generator_cents": 700, "count": 1})", R"({"steps":1})", {0}, "Cyclic"},
    };
    for (const Case& c : cases) {
        Session session = Session::make(48000);
        // Both builders keep the tonic and set the stretch back to 0, so each row starts with both
        // away from 0.
        session.document.scale.tonic = 5;
        session.document.scale.stretch_cents_per_octave = 2.0;
        EXPECT_EQ(text(run(session, c.command, c.args)), c.result) << c.args;
        if (!c.cents.empty()) {
            EXPECT_EQ(cents_of(session), c.cents) << c.args;
        }
        EXPECT_EQ(session.document.scale.name, c.name);
        EXPECT_EQ(session.document.scale.tonic, 5);
        EXPECT_EQ(session.document.scale.stretch_cents_per_octave, 0.0);
    }
    // Steps and counts outside 1 to 4096 are refused, not made into another scale.
    for (const char* args : {R"({"steps": 0})", R"({"steps": 5000})"}) {
        Session session = Session::make(48000);
        session.document.scale.stretch_cents_per_octave = 2.0;
        // The expected number is picked by looking for a '5' in the arguments, which works for
        // these two rows; another row needs its own way to say what is echoed.
        EXPECT_EQ(text(run(session, "scale.create_equal", args)),
                  std::string(R"("error: invalid arguments: scale.create_equal: `steps` out of range 1 to 4096: )") +
                      (std::string(args).find('5') != std::string::npos ? "5000" : "0") + "\"") << args;
        // The old name and the stretch of 2 show that the range is checked before anything is
        // replaced.
        EXPECT_EQ(session.document.scale.name, "Chromatic");
        EXPECT_EQ(session.document.scale.stretch_cents_per_octave, 2.0);
    }
    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "scale.create_cyclic", R"({"generator_cents": 700, "count": 0})")),
              R"("error: invalid arguments: scale.create_cyclic: `count` out of range 1 to 4096: 0")");
    run(session, "scale.create_equal", R"({"steps": 24, "period_cents": 1902})");
    // The period is divided evenly: 1902 / 24 = 79.25 cents per step.
    EXPECT_DOUBLE_EQ(session.document.scale.steps[1].cents, 79.25);
    EXPECT_EQ(session.document.scale.period_cents, 1902.0);

    // A period of 0, or a stacked generator that is no longer a number, stores nothing.
    const std::string before = document_text(session);
    EXPECT_EQ(text(run(session, "scale.create_cyclic", R"({"generator_cents": 700, "count": 5, "period_cents": 0})"))
                  .rfind("\"error: invalid arguments: ", 0),
              0u);
    // Twice 1e308 would exceed the largest double, about 1.8e308, and become infinite. The reply
    // shows that the limit on `generator_cents` catches it.
    EXPECT_EQ(text(run(session, "scale.create_cyclic", R"({"generator_cents": 1e308, "count": 3})")),
              R"("error: invalid arguments: scale.create_cyclic: `generator_cents` out of range -12700 to 12700: 1e308")");
    EXPECT_EQ(document_text(session), before);
}

TEST(ScaleStretchTest, ReplacesTheCurveAndObeysTheLock) {
    Session session = Session::make(48000);
    session.document.scale.stretch_curve = {{2100.0, -30.0}, {10800.0, 60.0}};
    EXPECT_EQ(text(run(session, "scale.stretch", R"({"cents_per_octave": 3})")), R"({"stretch":3.0})");
    EXPECT_TRUE(session.document.scale.stretch_curve.empty());
    // The stretch is counted from 6000 cents: 7200 is one octave above, giving +3, and 4800 is one
    // below, giving -3.
    EXPECT_DOUBLE_EQ(session.document.scale.stretch_at(7200.0), 3.0);
    EXPECT_DOUBLE_EQ(session.document.scale.stretch_at(4800.0), -3.0);

    session.document.prefs.scale_locked = true;
    // The lock refuses a change of stretch, although it lets `scale.set` replace the whole scale.
    EXPECT_EQ(text(run(session, "scale.stretch", R"({"cents_per_octave": 5})")), R"("error: Tuning and Mode are locked")");
    EXPECT_EQ(session.document.scale.stretch_cents_per_octave, 3.0);
}

TEST(ReferencePitchTest, RangeSourcesAndTheSessionDefault) {
    Session session = Session::make(48000);
    struct Case {
        const char* args;
        const char* result;
    };
    // Both ends, 380 and 500, are allowed. When `hz` is given it wins over `source`, and the pitch
    // counts as typed. "Concert" with a capital is treated as if no source had been given.
    const Case cases[] = {
        {R"({"hz": 442, "source": "concert"})", R"({"hz":442.0})"},
        {R"({"hz": 380})", R"({"hz":380.0})"},
        {R"({"hz": 500})", R"({"hz":500.0})"},
        {R"({"hz": 379.99})", R"("error: invalid arguments: scale.set_reference_pitch: `hz` out of range 380 to 500: 379.99")"},
        {R"({"hz": 500.01})", R"("error: invalid arguments: scale.set_reference_pitch: `hz` out of range 380 to 500: 500.01")"},
        {R"({"source": "Concert"})", R"("error: invalid arguments: give hz or source")"},
        {"{}", R"("error: invalid arguments: give hz or source")"},
    };
    for (const Case& c : cases) {
        // 445 and `detected` are restored before each row, as no row asks for either; a stray
        // write from a refused row would therefore show.
        session.document.reference_pitch = 445.0;
        session.document.reference_source = ReferenceSource::detected;
        const Value result = run(session, "scale.set_reference_pitch", c.args);
        EXPECT_EQ(text(result), c.result) << c.args;
        if (result.is_object()) {
            EXPECT_EQ(session.document.reference_pitch, result["hz"].as_f64());
            EXPECT_EQ(session.document.reference_source, ReferenceSource::typed);
        } else {
            EXPECT_EQ(session.document.reference_pitch, 445.0);
            EXPECT_EQ(session.document.reference_source, ReferenceSource::detected);
        }
    }
    EXPECT_EQ(text(run(session, "scale.set_reference_pitch", R"({"source": "concert"})")), R"({"hz":440.0})");
    EXPECT_EQ(session.document.reference_source, ReferenceSource::concert);

    // The default belongs to the session: no undo step, and the document is not touched.
    const std::size_t undo_steps = session.undo_stack.size();
    // The accepted 415 must survive the refused 600, since the source "default" reads it back
    // further down.
    EXPECT_EQ(text(run(session, "scale.set_default_reference_pitch", R"({"hz": 415})")), R"({"hz":415.0})");
    EXPECT_EQ(text(run(session, "scale.set_default_reference_pitch", R"({"hz": 600})")),
              R"("error: invalid arguments: scale.set_default_reference_pitch: `hz` out of range 380 to 500: 600")");
    EXPECT_EQ(session.default_reference_pitch, 415.0);
    EXPECT_EQ(session.undo_stack.size(), undo_steps);
    EXPECT_EQ(text(run(session, "scale.set_reference_pitch", R"({"source": "default"})")), R"({"hz":415.0})");
    EXPECT_EQ(session.document.reference_source, ReferenceSource::default_);
    session.document.reference_pitch = 432.0;
    // Without arguments the document's current pitch becomes the default. 432 differs from the
    // stored 415, so the reply shows which one was taken.
    EXPECT_EQ(text(run(session, "scale.set_default_reference_pitch", "null")), R"({"hz":432.0})");
}

TEST(ReferencePitchTest, DetectedFromTheWeightedDeviationsOfPlausibleNotes) {
    Session session = Session::make(48000);
    // With no notes to measure, detection answers 440 instead of failing.
    EXPECT_EQ(text(run(session, "scale.set_reference_pitch", R"({"source": "detected"})")), R"({"hz":440.0})");
    // Each note counts by its length times its energy. The first is 20 cents sharp with 48000 *
    // 1.0, the second 10 cents sharp with 96000 * 0.5, so the weights are equal and the mean is
    // 15. Energy alone would give about 16.7 and length alone about 13.3. The third is the longest
    // and would move the mean far off, but a plausibility of 0 leaves it out.
    auto a = note(1, 0, 48000, 6920.0f);
    a.analysed.energy = 1.0f;
    auto b = note(2, 48000, 144000, 7010.0f);
    b.analysed.energy = 0.5f;
    auto ignored = note(3, 144000, 480000, 6960.0f);
    ignored.analysed.energy = 1.0f;
    ignored.analysed.plausibility = 0.0f;
    add_source(session, {a, b, ignored});
    const Value result = run(session, "scale.set_reference_pitch", R"({"source": "detected"})");
    // Stops here with the error text, because the next line reads a field of the object.
    ASSERT_TRUE(result.is_object()) << text(result);
    EXPECT_NEAR(result["hz"].as_f64(), 440.0 * std::exp2(15.0 / 1200.0), 1e-9);
    EXPECT_EQ(session.document.reference_source, ReferenceSource::detected);
}

TEST(PitchPreferencesTest, SnapModeAndNamingRule) {
    Session session = Session::make(48000);
    using zandrel_vocrest_model::PitchNaming;
    using zandrel_vocrest_model::PitchSnap;
    EXPECT_EQ(session.document.prefs.pitch_snap, PitchSnap::chromatic);
    EXPECT_EQ(session.document.prefs.pitch_naming, PitchNaming::offset);
    EXPECT_EQ(text(run(session, "scale.set_snap", R"({"mode": "key"})")), R"({"snap":"key"})");
    // Mode names must match exactly, in case and without extra spaces, and a refused one leaves
    // `key` in place.
    EXPECT_EQ(text(run(session, "scale.set_snap", R"({"mode": "Key"})")), R"("error: invalid arguments: bad snap mode Key")");
    EXPECT_EQ(text(run(session, "scale.set_snap", R"({"mode": "none "})")),
              R"("error: invalid arguments: bad snap mode none ")");
    EXPECT_EQ(session.document.prefs.pitch_snap, PitchSnap::key);
    EXPECT_EQ(text(run(session, "scale.set_pitch_naming", R"({"naming": "floor"})")), R"({"naming":"floor"})");
    EXPECT_EQ(session.document.prefs.pitch_naming, PitchNaming::floor);
    EXPECT_EQ(text(run(session, "scale.set_pitch_naming", R"({"naming": "Floor"})")).rfind(
                  "\"error: invalid arguments: scale.set_pitch_naming: ", 0),
              0u);
    // A single undo returns to `offset`, so the refused "Floor" added no undo step of its own.
    run(session, "edit.undo");
    EXPECT_EQ(session.document.prefs.pitch_naming, PitchNaming::offset);
}

}  // namespace
