/*
 * Checks how detection parameters and algorithms are changed after an import, and when such a
 * change detects the notes again. The fixture imports one sung take with detection, so most tests
 * start from a source that already has notes and an analysis. The tests tell a repeated detection
 * from a mere update by the result, the note ids and the revisions. They also follow
 * auto_algorithm, session state outside the document that links one import's automatic choice to
 * the next.
 */
#include <gtest/gtest.h>

#include "source_fixtures.h"

namespace {

using namespace source_fixtures;
using zandrel_vocrest_model::Algorithm;

class ParamsTest : public AudioFolder {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests may index sources[0]
    // and its notes without checking the import again.
    void SetUp() override {
        AudioFolder::SetUp();
        audio = sung_wav("take.wav", 48000);
        ASSERT_TRUE(run(detected, "source.import", Value::object({{"path", audio}})).is_object());
    }
    // Reads the first note of the first source, so it needs at least one detected note.
    std::uint64_t revision() const { return detected.document.sources[0].notes[0].revision; }

    // The test framework builds a new fixture object for each test, so edits to this session do
    // not leak between tests.
    Session detected = Session::make(48000);
    std::string audio;
};

TEST_F(ParamsTest, NonDetectionParametersAreStoredWithoutDetecting) {
    // Notes and analysis are kept from before the command, to be compared with the document
    // afterwards.
    const auto notes = detected.document.sources[0].notes;
    const auto before = detected.document.sources[0].analysis;
    // The unknown key "foo" is passed over without an error, and the known key beside it still
    // takes effect.
    EXPECT_EQ(text(run(detected, "source.set_params", R"({"params": {"engine": "harmonic", "foo": 1}})")),
              R"({"redetected":false,"source":1})");
    const auto& source = detected.document.sources[0];
    EXPECT_EQ(source.analysis->params.engine, zandrel_vocrest_model::RenderEngine::harmonic);
    EXPECT_EQ(before->params.engine, zandrel_vocrest_model::RenderEngine::automatic);   // the shared copy kept
    // The id is unchanged, which shows the notes were kept, while the revision rises by one to
    // mark the changed rendering settings.
    EXPECT_EQ(source.notes[0].id, notes[0].id);
    EXPECT_EQ(revision(), notes[0].revision + 1);

    // Parameters that are not an object, or are an empty one, are accepted and change nothing: the
    // engine set above stays harmonic.
    for (const char* params : {"5", R"("engine")", "{}", "null"}) {
        SCOPED_TRACE(params);
        EXPECT_EQ(text(run(detected, "source.set_params", std::string(R"({"params": )") + params + "}")),
                  R"({"redetected":false,"source":1})");
        EXPECT_EQ(detected.document.sources[0].analysis->params.engine, zandrel_vocrest_model::RenderEngine::harmonic);
    }
}

TEST_F(ParamsTest, DetectionParametersDetectAgain) {
    // Repeated detection hands out new note ids, so ids at or above this value mark notes made
    // after this point.
    const std::uint64_t first_new_id = detected.document.next_note_id;
    const Value result = run(detected, "source.set_params", R"({"params": {"transients_pct": 70}})");
    EXPECT_EQ(result["source"], Value(1));
    EXPECT_EQ(result["algorithm"], Value("melodic"));
    // The repeat uses the source's own algorithm and does not choose one afresh, hence not
    // automatic.
    EXPECT_EQ(result["automatic"], Value(false));
    const auto& source = detected.document.sources[0];
    EXPECT_EQ(source.analysis->params.transients_pct, 70.0f);
    EXPECT_GE(source.notes[0].id, first_new_id);
    // 70 and 70.0 give the same stored value, so sending it again is no change and does not start
    // another detection.
    EXPECT_EQ(text(run(detected, "source.set_params", R"({"params": {"transients_pct": 70.0}})")),
              R"({"redetected":false,"source":1})");
}

TEST_F(ParamsTest, RefusedParameters) {
    const auto before = detected.document;
    // error_start is compared as a prefix, leaving the rest of each message free.
    struct Case {
        const char* name;
        const char* args;
        const char* error_start;
    } cases[] = {
        {"unknown playback type", R"({"params": {"playback_type": "tonal-high"}})", "error: unknown variant `tonal-high`"},
        {"wrong type", R"({"params": {"robust_pitch_curve": 1}})", "error: invalid type: integer `1`, expected a boolean"},
        {"unknown source", R"({"source": 4, "params": {}})", "error: invalid arguments: no source"},
        {"params required", R"({"source": 1})", "error: invalid arguments: source.set_params: missing field `params`"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Value result = run(detected, "source.set_params", row.args);
        ASSERT_TRUE(result.is_string()) << text(result);
        EXPECT_EQ(result.as_string().substr(0, std::string_view(row.error_start).size()), row.error_start);
        // All rows share the fixture's session, so each refusal must leave the document equal to
        // the copy taken at the start.
        EXPECT_EQ(detected.document, before);
    }
    Session empty = Session::make(48000);
    EXPECT_EQ(text(run(empty, "source.set_params", R"({"params": {}})")), R"("error: no source in the document")");
}

TEST_F(ParamsTest, ParametersOfASourceWithoutAnalysisAreNotKept) {
    Session session = Session::make(48000);
    ASSERT_TRUE(run(session, "source.import", Value::object({{"path", audio}, {"no_detect", true}})).is_object());
    // Nothing was detected, so a note is added by hand to see what the command does to notes that
    // have no analysis behind them.
    zandrel_vocrest_model::Note note;
    note.id = session.document.take_note_id();
    session.document.sources[0].notes.push_back(note);
    EXPECT_EQ(text(run(session, "source.set_params", R"({"params": {"engine": "psola"}})")),
              R"({"redetected":false,"source":1})");
    // The command succeeds but creates no analysis to hold the engine, so the value is dropped.
    EXPECT_FALSE(session.document.sources[0].analysis);
    EXPECT_EQ(session.document.sources[0].notes[0].revision, 1u);
}

TEST_F(ParamsTest, ChangingTheAlgorithmWarnsWhenEditsAreLost) {
    // The capitalised name "Melodic" is accepted here, whereas "Automatic" is refused further
    // down.
    const Value plain = run(detected, "source.set_algorithm", R"({"algorithm": "Melodic"})");
    ASSERT_TRUE(plain.is_object()) << text(plain);
    EXPECT_EQ(plain["algorithm"], Value("melodic"));
    EXPECT_EQ(plain["warning"], Value(""));

    // An edited pitch gives the next change of algorithm something to lose.
    detected.document.sources[0].notes.mut(0).edits.pitch_offset_cents = 50.0f;
    // Arguments may be given by position as source, then algorithm; the null leaves the choice of
    // source to the command.
    const Value lost = run(detected, "source.set_algorithm", R"([null, "percussive"])");
    ASSERT_TRUE(lost.is_object()) << text(lost);
    // rfind with position 0 can match at the very start alone, so this tests the beginning of the
    // warning and allows more text after it.
    EXPECT_EQ(lost["warning"].as_string().rfind(
                  "Changing algorithm requires the detection analysis to be repeated. All editing of the existing "
                  "analysis was lost.",
                  0),
              0u);
    EXPECT_EQ(detected.document.sources[0].algorithm, Algorithm::percussive);

    // The refused commands that follow, including one asking for "auto" on an unknown source, must
    // not disturb the remembered algorithm.
    const auto remembered = detected.auto_algorithm;
    EXPECT_EQ(text(run(detected, "source.set_algorithm", R"({"algorithm": "Automatic"})")),
              R"("error: invalid arguments: unknown algorithm Automatic, expected one of auto, universal, percussive, percussive_pitched, melodic, poly_sustain, poly_decay")");
    EXPECT_EQ(text(run(detected, "source.set_algorithm", R"([1])")),
              R"("error: invalid arguments: source.set_algorithm: invalid length 1, expected struct SetAlgorithm with 2 elements")");
    EXPECT_EQ(text(run(detected, "source.set_algorithm", R"({"source": 5, "algorithm": "auto"})")),
              R"("error: source 5 has no audio")");
    EXPECT_EQ(detected.auto_algorithm, remembered);
}

TEST_F(ParamsTest, TheDefaultAlgorithmReachesLaterImports) {
    EXPECT_EQ(text(run(detected, "source.set_default_algorithm", R"({"algorithm": "percussive"})")),
              R"({"automatic":false,"default_algorithm":"percussive"})");
    // Setting a fixed default forgets the algorithm remembered from the fixture's automatic
    // import.
    EXPECT_FALSE(detected.auto_algorithm);
    const Value second = run(detected, "source.import", Value::object({{"path", audio}}));
    EXPECT_EQ(second["detection"]["algorithm"], Value("percussive"));
    EXPECT_EQ(second["detection"]["automatic"], Value(false));

    // Lower-case "automatic" is accepted as well as "auto", and is reported as a null default.
    EXPECT_EQ(text(run(detected, "source.set_default_algorithm", R"({"algorithm": "automatic"})")),
              R"({"automatic":true,"default_algorithm":null})");
    const Value third = run(detected, "source.import", Value::object({{"path", audio}}));
    // Nothing is remembered at this point, so the import has to choose for itself and then stores
    // its choice.
    EXPECT_EQ(third["detection"]["automatic"], Value(true));
    ASSERT_TRUE(detected.auto_algorithm);
    // The algorithm the automatic choice settled on is reused by the next import.
    const Value fourth = run(detected, "source.import", Value::object({{"path", audio}}));
    EXPECT_EQ(fourth["detection"]["automatic"], Value(false));
    EXPECT_EQ(fourth["detection"]["algorithm"], third["detection"]["algorithm"]);

    EXPECT_EQ(text(run(detected, "source.set_default_algorithm", R"({"algorithm": "Auto"})")),
              R"("error: invalid arguments: unknown algorithm Auto, did you mean auto?")");
    // Undo takes back the latest import in the document, while the remembered algorithm stays in
    // the session.
    ASSERT_TRUE(run(detected, "edit.undo").is_object());
    EXPECT_TRUE(detected.auto_algorithm);   // not part of the document
}

TEST_F(ParamsTest, DetectRunsAgainWithTheSourcesOwnAlgorithm) {
    // Null, an empty object and an empty array all stand for no arguments, so source and algorithm
    // take their defaults.
    for (const char* args : {"null", "{}", "[]"}) {
        SCOPED_TRACE(args);
        const Value result = run(detected, "source.detect", args);
        EXPECT_EQ(result["algorithm"], Value("melodic"));
        EXPECT_EQ(result["automatic"], Value(false));
        // Unlike an import that defers its beats, this command finishes them before it returns.
        EXPECT_FALSE(result.contains("beats"));
        EXPECT_FALSE(detected.document.sources[0].analysis->beats.is_pending());
    }
    // Asking for "auto" explicitly overrides the source's own algorithm and makes the choice anew.
    EXPECT_EQ(run(detected, "source.detect", R"({"algorithm": "auto"})")["automatic"], Value(true));
    EXPECT_EQ(text(run(detected, "source.detect", R"({"source": 3})")), R"("error: source 3 has no audio")");
    Session empty = Session::make(48000);
    EXPECT_EQ(text(run(empty, "source.detect")), R"("error: no source in the document")");
}

}  // namespace
