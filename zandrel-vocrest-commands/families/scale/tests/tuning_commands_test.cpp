/*
 * Exercises the commands that edit a scale's degrees, names, tonic and lock, and the way notes
 * follow those edits. A test puts a scale into a session, runs commands by name with JSON
 * arguments, then compares the serialised answer and often the document as well. Several commands
 * share one session, so a later expectation can depend on the degrees an earlier command left.
 * Refusals are checked as exact error texts, some of them together with a document that must not
 * have changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scale_fixtures.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace scale_fixtures;
using zandrel_vocrest_model::DegreeKind;

// Puts the scale into the document directly, without a command, so a test can start from uneven or
// unusual degrees.
Session with_cents(std::vector<double> cents) {
    Session session = Session::make(48000);
    session.document.scale = zandrel_vocrest_model::Scale::from_cents("Test", 0, cents);
    return session;
}

// Cents above the tonic. The period is not listed: it is the 1200 that closes the octave above
// 1100.
const std::vector<double> major{0, 200, 400, 500, 700, 900, 1100};

TEST(ScaleLockTest, EveryDegreeEditRefusesBeforeLookingAtItsArguments) {
    Session session = Session::make(48000);
    run(session, "scale.set_lock", R"({"on": true})");
    // Taken after the lock is set, so the comparison below covers the refused edits alone.
    const std::string before = document_text(session);
    // Several rows carry arguments that would fail by themselves, such as degree 99 or removing
    // the tonic. Getting the lock message for them proves that the lock is tested before the
    // arguments are.
    const std::pair<const char*, const char*> edits[] = {
        {"scale.insert_interval", R"({"after": 99})"},
        {"scale.remove_interval", R"({"index": 0})"},
        {"scale.insert_chromatic", "null"},
        {"scale.remove_non_scale", "null"},
        {"scale.round_to_equal_temperament", "null"},
        {"scale.set_tonic_degree", R"({"index": 99})"},
        {"scale.set_degree", R"({"index": 99, "cents": 1})"},
        {"scale.stretch", R"({"cents_per_octave": 2})"},
        {"scale.stretch_curve", R"({"points": [[6000, 1]]})"},
        {"scale.stretch_standard", "null"},
        {"scale.stretch_reset", "null"},
    };
    for (const auto& [name, args] : edits)
        EXPECT_EQ(text(run(session, name, args)), R"("error: Tuning and Mode are locked")") << name;
    EXPECT_EQ(document_text(session), before);
    // Naming, copying and replacing the scale pass the lock.
    EXPECT_TRUE(run(session, "scale.set_degree_names", R"({"preset": "number"})").is_object());
    EXPECT_TRUE(run(session, "scale.create_based_on", R"({"name": "Mine"})").is_object());
    EXPECT_TRUE(run(session, "scale.create_equal", R"({"steps": 5})").is_object());

    run(session, "scale.set_lock", R"({"on": false})");
    // The same arguments now get past the lock and reach the degree check.
    EXPECT_EQ(text(run(session, "scale.insert_interval", R"({"after": 99})")), R"("error: invalid arguments: no such degree")");
    // The refused insert left no undo step, so this undo takes back the unlocking and the lock is
    // on again.
    run(session, "edit.undo");
    EXPECT_TRUE(session.document.prefs.scale_locked);
}

TEST(TuningRulerTest, InsertAndRemoveIntervals) {
    Session session = Session::make(48000);
    // Without cents the new degree goes halfway to its upper neighbour. Above the last degree that
    // neighbour is the period: (1100 + 1200) / 2 = 1150.
    EXPECT_EQ(text(run(session, "scale.insert_interval", R"({"after": 11})")), R"({"cents":1150.0,"index":12})");
    // Both bounds are exclusive: 1200, the period, is refused here and 1150, the degree below, in
    // the next call.
    EXPECT_EQ(text(run(session, "scale.insert_interval", R"({"after": 12, "cents": 1200})")),
              R"("error: invalid arguments: the new interval must lie between 1150 and 1200 cents")");
    EXPECT_EQ(text(run(session, "scale.insert_interval", R"({"after": 12, "cents": 1150})")).rfind("\"error: ", 0), 0u);

    Session uneven = with_cents({0, 200, 425});
    // Halfway between 200 and 425 is 312.5. That degree then becomes the upper bound named in the
    // next error.
    EXPECT_EQ(text(run(uneven, "scale.insert_interval", R"({"after": 1})")), R"({"cents":312.5,"index":2})");
    EXPECT_EQ(text(run(uneven, "scale.insert_interval", R"({"after": 1, "cents": 200})")),
              R"("error: invalid arguments: the new interval must lie between 200 and 312.5 cents")");
    EXPECT_EQ(text(run(uneven, "scale.remove_interval", R"({"index": 0})")),
              R"("error: invalid arguments: give a degree above the tonic")");
    // The degrees are now 0, 200, 312.5 and 425, so index 3 takes out 425.
    EXPECT_EQ(text(run(uneven, "scale.remove_interval", R"({"index": 3})")), R"({"steps":3})");
    EXPECT_EQ(cents_of(uneven), (std::vector<double>{0, 200, 312.5}));
}

TEST(TuningRulerTest, ChromaticDegreesInAndOut) {
    Session session = with_cents(major);
    // The gaps in the major scale are filled at 100, 300, 600, 800 and 1000. They are marked
    // non_scale, which is how remove_non_scale finds them again and gets back to the major scale.
    EXPECT_EQ(text(run(session, "scale.insert_chromatic")), R"({"added":5})");
    EXPECT_EQ(cents_of(session), (std::vector<double>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}));
    EXPECT_EQ(session.document.scale.steps[1].kind, DegreeKind::non_scale);
    EXPECT_EQ(text(run(session, "scale.insert_chromatic")), R"({"added":0})");
    EXPECT_EQ(text(run(session, "scale.remove_non_scale")), R"({"removed":5})");
    EXPECT_EQ(cents_of(session), major);

    // A semitone is skipped when a degree already lies close to it: 99.5 is 0.5 from 100 and
    // stands for it, while 198.9 is 1.1 from 200 and does not. The period of 302 lets 300 in as
    // the last one.
    Session near = with_cents({0, 99.5, 198.9});
    near.document.scale.period_cents = 302.0;
    EXPECT_EQ(text(run(near, "scale.insert_chromatic")), R"({"added":2})");   // 200 and 300, not 100
    EXPECT_EQ(cents_of(near), (std::vector<double>{0, 99.5, 198.9, 200, 300}));

    Session tonic_off = with_cents({0, 200});
    // The tonic counts as removed, yet a degree at 0 cents is still there afterwards, now primary,
    // so the scale keeps its starting point.
    tonic_off.document.scale.steps[0].kind = DegreeKind::non_scale;
    EXPECT_EQ(text(run(tonic_off, "scale.remove_non_scale")), R"({"removed":1})");
    EXPECT_EQ(cents_of(tonic_off), (std::vector<double>{0, 200}));
    EXPECT_EQ(tonic_off.document.scale.steps[0].kind, DegreeKind::primary);
}

TEST(TuningRulerTest, HugeOrEndlessPeriodsAddNoEndOfDegrees) {
    // A Scala file may name any period; filling it in is refused at once, nothing changed.
    const zandrel_vocrest_testing::TempFolder scratch("zv_huge");
    const auto path = scratch.path / "huge.scl";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the load reads it. The last pitch is the period: 1000000000 cents would take about
    // ten million semitones, far over the limit of 4096.
    std::ofstream(path) << "Huge\n2\n700.0\n1000000000.0\n";
    Session session = Session::make(48000);
    // Building the arguments as a Value escapes the path, which matters where it holds
    // backslashes.
    ASSERT_TRUE(run(session, "scale.load_scl", text(Value::object({{"path", path.string()}}))).is_object());
    std::filesystem::remove(path);
    const std::string before = document_text(session);
    EXPECT_EQ(text(run(session, "scale.insert_chromatic")),
              R"("error: the chromatic degrees of this period would make more than 4096 degrees")");
    EXPECT_EQ(document_text(session), before);

    // An infinite period has no last semitone to stop at, so nothing is added and no error is
    // given.
    session.document.scale.period_cents = std::numeric_limits<double>::infinity();
    EXPECT_EQ(text(run(session, "scale.insert_chromatic")), R"({"added":0})");
}

TEST(TuningRulerTest, RoundToEqualTemperamentAndTonicDegree) {
    // Halves round up: 49.9 goes to 0 and merges with the tonic, 50 goes to 100 and 150 to 200,
    // which leaves three steps. Stretch and tonic offset are cleared too, as either would pull the
    // degrees off equal temperament.
    Session session = with_cents({0, 49.9, 50, 150});
    session.document.scale.stretch_cents_per_octave = 2.0;
    session.document.scale.tonic_offset_cents = 7.0;
    EXPECT_EQ(text(run(session, "scale.round_to_equal_temperament")), R"({"steps":3})");
    EXPECT_EQ(cents_of(session), (std::vector<double>{0, 100, 200}));
    EXPECT_EQ(session.document.scale.stretch_cents_per_octave, 0.0);
    EXPECT_EQ(session.document.scale.tonic_offset_cents, 0.0);

    Session c_major = with_cents(major);
    EXPECT_EQ(text(run(c_major, "scale.set_tonic_degree", R"({"index": 0})")), R"({"tonic":0,"tonic_offset_cents":0.0})");
    // Degree 4 lies at 700 cents, so the tonic becomes 7 with no offset. Degrees are then measured
    // from there: 900 becomes 200, 1100 becomes 400, and those below wrap round by 1200, so 0
    // becomes 500 and 500 becomes 1000.
    EXPECT_EQ(text(run(c_major, "scale.set_tonic_degree", R"({"index": 4})")), R"({"tonic":7,"tonic_offset_cents":0.0})");
    EXPECT_EQ(cents_of(c_major), (std::vector<double>{0, 200, 400, 500, 700, 900, 1000}));
    // Degree 1 exists, so the refusal below comes from the scale not repeating.
    c_major.document.scale.non_cyclic = true;
    EXPECT_EQ(text(run(c_major, "scale.set_tonic_degree", R"({"index": 1})")),
              R"("error: invalid arguments: no such degree, or the scale does not repeat")");
}

TEST(ModeRulerTest, DegreeNamesCopiesAndRelatedScales) {
    struct Case {
        std::size_t degrees;
        const char* args;
        const char* result;
    };
    // Solfege falls back to numbers for five degrees, and roman numerals run to XII before 13
    // appears in digits. A preset wins over names given with it, a short list of names is padded
    // with empty ones, and preset names are case-sensitive.
    const Case cases[] = {
        {5, R"({"preset": "solfege"})", R"({"names":["1","2","3","4","5"]})"},
        {7, R"({"preset": "solfege", "names": ["x"]})", R"({"names":["Do","Re","Mi","Fa","Sol","La","Si"]})"},
        {13, R"({"preset": "roman"})", R"({"names":["I","II","III","IV","V","VI","VII","VIII","IX","X","XI","XII","13"]})"},
        {3, R"({"names": ["a"]})", R"({"names":["a","",""]})"},
        {3, R"({"preset": "Roman"})", R"("error: invalid arguments: no name preset Roman")"},
        {3, "{}", R"("error: invalid arguments: give preset or names")"},
    };
    for (const Case& c : cases) {
        // The count of degrees is what matters here, so they can all lie at 0 cents.
        Session session = with_cents(std::vector<double>(c.degrees, 0.0));
        EXPECT_EQ(text(run(session, "scale.set_degree_names", c.args)), c.result) << c.args;
    }

    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "scale.create_based_on", R"({"name": "  Mine \t"})")), R"({"scale":"Mine"})");
    // U+3000, the ideographic space, counts as blank, so nothing is left of this name after
    // trimming.
    EXPECT_EQ(text(run(session, "scale.create_based_on", R"({"name": " \u3000"})")),
              R"("error: invalid arguments: name the new scale")");

    run(session, "scale.set", R"({"name": "Major"})");
    const Value related = run(session, "scale.related");
    const std::string listed = text(related);
    EXPECT_NE(listed.find(R"({"name":"Dorian","tonic":2})"), std::string::npos) << listed;
    EXPECT_EQ(listed.find(R"({"name":"Major","tonic":0})"), std::string::npos) << listed;
    // Two cents off its place, the second degree is enough to leave the scale without relatives.
    session.document.scale.steps[1].cents = 202.0;
    EXPECT_EQ(text(run(session, "scale.related")), "[]");
}

// Notes on C4, D4 and just off E4 on C major, with the given reflect preference.
Session reflecting(const char* mode) {
    Session session = Session::make(48000);
    session.document.scale = zandrel_vocrest_model::Scale::from_cents("Major", 0, major);
    add_source(session, {note(1, 0, 4800, 6000.0f), note(2, 4800, 9600, 6200.0f), note(3, 9600, 14400, 6405.0f),
                         note(4, 14400, 19200, 6505.01f)});
    EXPECT_TRUE(run(session, "scale.set_notes_reflect", text(Value::object({{"mode", mode}}))).is_object());
    return session;
}

// Commands leave the analysed centre as it is and move a note through its offset, so the pitch
// heard is the sum of both.
float sounding(const Session& session, std::uint64_t id) {
    const Note& n = *session.document.find_note(id)->note;
    return n.analysed.centre_cents + n.edits.pitch_offset_cents;
}

TEST(NotesReflectTest, NotesFollowTheirDegreesAndUndoRestoresThem) {
    Session session = reflecting("tuning");
    const std::string before = document_text(session);
    // Degree 2 moves from 400 to 410 and note 3 moves by the same 10 cents, from 6405 to 6415. It
    // keeps its distance from the degree and is not snapped onto it.
    run(session, "scale.set_degree", R"({"index": 2, "cents": 410})");
    EXPECT_EQ(sounding(session, 3), 6415.0f);   // exactly 5 cents off its degree: it follows
    EXPECT_EQ(sounding(session, 2), 6200.0f);
    EXPECT_EQ(session.document.find_note(2)->note->revision, 0u);
    EXPECT_EQ(session.document.find_note(3)->note->revision, 1u);
    run(session, "edit.undo");
    EXPECT_EQ(document_text(session), before);

    // 5.01 cents from every degree: never captured.
    run(session, "scale.set_degree", R"({"index": 3, "cents": 520})");
    EXPECT_EQ(sounding(session, 4), 6505.01f);

    // A removed degree keeps its notes in tuning mode and pulls them to the nearest degree left
    // in tuning-and-mode.
    run(session, "scale.remove_interval", R"({"index": 1})");
    EXPECT_EQ(sounding(session, 2), 6200.0f);
    Session pulling = reflecting("tuning_and_mode");
    // With D gone, 6200 lies 200 cents from both 6000 and 6400, and the tie goes to the lower
    // degree.
    run(pulling, "scale.remove_interval", R"({"index": 1})");
    EXPECT_EQ(sounding(pulling, 2), 6000.0f);

    Session still = reflecting("none");
    run(still, "scale.stretch_standard");
    EXPECT_EQ(sounding(still, 2), 6200.0f);
    // Mode names are case-sensitive, and a bad one leaves the preference as it was.
    EXPECT_EQ(text(run(still, "scale.set_notes_reflect", R"({"mode": "Tuning"})")),
              R"("error: invalid arguments: bad mode Tuning")");
    EXPECT_EQ(still.document.prefs.notes_reflect, "none");
}

}  // namespace
