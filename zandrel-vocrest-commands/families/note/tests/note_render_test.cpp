// Edits heard in the render: a detected sung take, edited through the command table and
// rendered by the session, measured in the rendered audio; and undo giving back the document.
#include <gtest/gtest.h>

#include <cmath>

#include "sung_session.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_commands/render_job.h"

namespace {

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_model::AudioBuffer;

// Each test runs edits through registry::execute on a fresh sung session, renders the whole
// document again and compares the result with the render SetUp took beforehand. Notes are measured
// over their middle half, away from their edges. Edits are aimed with the ids that detection gave
// the notes, so no id is written into the tests. The JSON helper dereferences the parse result
// unchecked, so it must be given text that parses.
Value json(std::string_view text) { return *zandrel_vocrest_json::parse(text); }

// The session's two-note take, rendered once before any edit.
class NoteRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        session = sung_session::make();
        ASSERT_EQ(session.document.sources.size(), 1u);
        // When detection fails, make() still returns a source, but one without notes. Stopping
        // here keeps the test bodies from calling first() and last() on an empty list, and two
        // notes ensure that they differ.
        ASSERT_GE(session.document.sources[0].notes.size(), 2u);
        original = render_job::render_document(session, std::nullopt, 1).channels[0].to_vector();
    }
    const zandrel_vocrest_model::Note& first() const { return session.document.sources[0].notes[0]; }
    const zandrel_vocrest_model::Note& last() const { return session.document.sources[0].notes.back(); }
    std::vector<float> render() const { return render_job::render_document(session, std::nullopt, 1).channels[0].to_vector(); }
    // The quotes are part of the result, for instance "ids:1" with its quotes, so it can be
    // spliced in as a JSON value; the caller adds the closing brace.
    std::string select_first() const { return "\"ids:" + std::to_string(first().id) + "\""; }

    Session session = Session::make(sung_session::rate);
    std::vector<float> original;
};

TEST_F(NoteRenderTest, SetPitchMovesTheRenderedPitchOfThatNoteOnly) {
    const auto at = sung_session::middle(first());
    const auto other = sung_session::middle(last());
    const double before = sung_session::f0_hz(original, at);
    // Shows that the measure has locked onto the sung 220 Hz, and not an octave of it, before any
    // difference is judged.
    ASSERT_NEAR(before, 220.0, 2.0);

    // 100 cents is one semitone, so 220 Hz should become about 233.1 Hz.
    ASSERT_TRUE(registry::execute(session, "note.set_pitch", json(R"({"offset_cents": 100, "select": )" + select_first() + "}")));
    const std::vector<float> edited = render();
    // A steady harmonic tone: the autocorrelation measure and the resynthesis together hold
    // well within 2 cents (about 0.4 cents measured on the other note).
    EXPECT_NEAR(sung_session::cents_between(before, sung_session::f0_hz(edited, at)), 100.0, 2.0);
    EXPECT_NEAR(sung_session::cents_between(sung_session::f0_hz(original, other), sung_session::f0_hz(edited, other)),
                0.0, 2.0);
}

TEST_F(NoteRenderTest, SixDecibelsOfGainDoubleTheNotesLevel) {
    namespace ts = zandrel_vocrest_testing::test_signals;
    const auto at = sung_session::middle(first());
    const auto other = sung_session::middle(last());
    // 6.0206 dB is 20·log10(2), an amplitude factor of 2.
    ASSERT_TRUE(registry::execute(session, "note.set_gain", json(R"({"value": 6.0206, "select": )" + select_first() + "}")));
    const std::vector<float> edited = render();
    // Inside the note the gain is a plain factor on the rendered samples.
    EXPECT_NEAR(ts::rms(edited, at.from, at.to) / ts::rms(original, at.from, at.to), 2.0, 1e-3);
    EXPECT_NEAR(ts::rms(edited, other.from, other.to) / ts::rms(original, other.from, other.to), 1.0, 1e-3);
}

TEST_F(NoteRenderTest, MuteSilencesTheNote) {
    namespace ts = zandrel_vocrest_testing::test_signals;
    const auto at = sung_session::middle(first());
    ASSERT_TRUE(registry::execute(session, "note.mute", json(R"({"muted": true, "select": )" + select_first() + "}")));
    EXPECT_LT(ts::rms(render(), at.from, at.to), 0.01 * ts::rms(original, at.from, at.to));
}

TEST_F(NoteRenderTest, UndoGivesBackTheDocumentAndItsSoundExactly) {
    const zandrel_vocrest_model::Document before = session.document;
    // Only the front of a JSON object: each tail below starts with a comma and brings the closing
    // brace, giving for example {"select": "all", "semitones": -2}.
    const std::string all = R"({"select": "all")";
    const char* edits[][2] = {
        {"note.set_pitch", R"(, "semitones": -2})"},       {"note.set_formant", R"(, "value": 300})"},
        {"note.set_gain", R"(, "value": -6})"},            {"note.fade", R"(, "fade_in": [0.2, 0]})"},
        {"note.set_pitch_curve_scale", R"(, "modulation_pct": 0})"},
    };
    for (const auto& edit : edits) ASSERT_TRUE(registry::execute(session, edit[0], json(all + edit[1]))) << edit[0];
    // Cuts the first note at its middle sample, passed as seconds. to_string keeps six decimals,
    // and a microsecond is about 0.05 samples at 48000 Hz, so the rounding stays far below one
    // sample.
    ASSERT_TRUE(registry::execute(session, "note.separate",
                                  json(R"({"seconds": )" + std::to_string(static_cast<double>(
                                           (first().span.start + first().span.end) / 2) / sung_session::rate) + "}")));
    ASSERT_TRUE(registry::execute(session, "note.merge", json(R"({"select": "all"})")));
    // One undo for each command: five table edits, the cut and the merge make seven. A command
    // that recorded no step, or more than one, would upset this count.
    for (std::size_t k = 0; k < std::size(edits) + 2; ++k) ASSERT_TRUE(registry::execute(session, "edit.undo", Value()));
    EXPECT_EQ(session.document, before);
    // Compared sample for sample without tolerance, so this also needs two renders of equal
    // documents to be identical.
    EXPECT_EQ(render(), original);
}

}  // namespace
