/*
 * Checks that macro.random_deviations is repeatable by replaying its draws with a separate
 * util::Rng and comparing the note edits exactly. A run takes its seed from the arguments or else
 * from the project, draws one normal value per selected id in order, scales it by the chosen
 * amount, and leaves an advanced seed in the document's preferences. The tests therefore look at
 * the edits and the stored seed together, including after undo and after refused arguments.
 */
#include <gtest/gtest.h>

#include "macro_fixtures.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"

namespace {

using namespace macro_fixtures;
using zandrel_vocrest_model::Note;

const Note& note_of(const Session& session, std::uint64_t id) { return *session.document.find_note(id)->note; }

// Four half-second notes with ids 1 to 4, starting one second apart and all without a pitch
// offset, so an offset found later comes from the macro.
Session four_notes() {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 24000, 6900.0f), note(2, 48000, 72000, 7000.0f), note(3, 96000, 120000, 7100.0f),
                         note(4, 144000, 168000, 7200.0f)});
    return session;
}

std::vector<float> offsets(const Session& session) {
    std::vector<float> out;
    for (std::uint64_t id = 1; id <= 4; ++id) out.push_back(note_of(session, id).edits.pitch_offset_cents);
    return out;
}

TEST(RandomDeviationsTest, AGivenSeedGivesTheSameDeviationsAndTheProjectSeedAdvances) {
    Session session = four_notes();
    const std::uint64_t project_seed = session.document.prefs.seed;
    run(session, "macro.random_deviations", R"({"kind": "pitch", "amount": "moderate", "seed": 7})");
    const auto first = offsets(session);
    // A given seed also replaces the project seed, advanced by one multiply and add step that
    // wraps at 64 bits.
    EXPECT_EQ(session.document.prefs.seed, 7ULL * 6364136223846793005ULL + 1442695040888963407ULL);
    // Without this undo the second run would start from notes that already carry offsets, and the
    // two results could not be compared.
    run(session, "edit.undo");
    run(session, "macro.random_deviations", R"({"kind": "pitch", "amount": "moderate", "seed": 7})");
    EXPECT_EQ(offsets(session), first);
    util::Rng rng(7);
    // Moderate pitch scales the draw by 12 cents. The cast to float matches the stored type, which
    // the exact comparison needs.
    EXPECT_EQ(first[0], static_cast<float>(rng.normal() * 12.0));
    EXPECT_FALSE(note_of(session, 1).edits.pitch_manual);

    // Without a seed each run takes the project seed, which then advances; undo puts it back.
    Session project = four_notes();
    run(project, "macro.random_deviations", R"({"kind": "pitch", "amount": "drastic"})");
    const auto once = offsets(project);
    run(project, "edit.undo");
    // The expected seed was read from the other session; this works because both come from the
    // same builder and start with the same one.
    EXPECT_EQ(project.document.prefs.seed, project_seed);
    run(project, "macro.random_deviations", R"({"kind": "pitch", "amount": "drastic"})");
    EXPECT_EQ(offsets(project), once);
    run(project, "macro.random_deviations", R"({"kind": "pitch", "amount": "drastic"})");
    const auto twice = offsets(project);
    // Had the second run repeated the first draw on top of the existing offset, twice would be
    // double once and this difference would equal once.
    EXPECT_NE(twice[0] - once[0], once[0]);   // the second run drew from the advanced seed
}

TEST(RandomDeviationsTest, SeedZeroUsesTheFixedStartState) {
    Session session = four_notes();
    run(session, "macro.random_deviations", R"({"kind": "pitch", "amount": "subtle", "seed": 0})");
    // Advancing 0 leaves just the added constant, while the draws come from a separate fixed start
    // state.
    EXPECT_EQ(session.document.prefs.seed, 1442695040888963407ULL);
    util::Rng rng(11400714819323198485ULL);
    EXPECT_EQ(note_of(session, 1).edits.pitch_offset_cents, static_cast<float>(rng.normal() * 5.0));
}

TEST(RandomDeviationsTest, TimingMovesStartsByTheDrawInSamples) {
    Session session = four_notes();
    const Value result = run(session, "macro.random_deviations", R"({"kind": "timing", "amount": "moderate", "seed": 3})");
    EXPECT_EQ(text(result), R"({"changed":[1,2,3,4]})");
    util::Rng rng(3);
    for (std::uint64_t id = 1; id <= 4; ++id) {
        SCOPED_TRACE(id);
        const double z = rng.normal();
        // Moderate timing scales the draw by 12 ms, so a draw of 0.5 gives 0.5 * 0.012 * 48000 =
        // 288 samples.
        EXPECT_EQ(note_of(session, id).edits.time.start_delta,
                  zandrel_vocrest_math::numeric::round_to<std::int64_t>(z * 0.012 * 48000.0));
        EXPECT_EQ(note_of(session, id).edits.pitch_offset_cents, 0.0f);
    }
}

TEST(RandomDeviationsTest, AMissingNoteStillTakesItsDraw) {
    Session with_gap = four_notes();
    // Id 99 has no note but still uses up the second draw and is listed as changed, so note 3 gets
    // the third draw.
    with_gap.document.selection = {1, 99, 3};
    const Value result = run(with_gap, "macro.random_deviations", R"({"kind": "pitch", "amount": "drastic", "seed": 5})");
    EXPECT_EQ(text(result), R"({"changed":[1,99,3]})");
    util::Rng rng(5);
    const double first = rng.normal();
    rng.normal();
    EXPECT_EQ(note_of(with_gap, 1).edits.pitch_offset_cents, static_cast<float>(first * 25.0));
    EXPECT_EQ(note_of(with_gap, 3).edits.pitch_offset_cents, static_cast<float>(rng.normal() * 25.0));
    EXPECT_EQ(note_of(with_gap, 2).edits.pitch_offset_cents, 0.0f);
}

TEST(RandomDeviationsTest, RefusalsChangeNothing) {
    Session session = four_notes();
    const std::uint64_t seed = session.document.prefs.seed;
    EXPECT_EQ(text(run(session, "macro.random_deviations", R"({"kind": "Pitch", "amount": "subtle"})")),
              R"("error: invalid arguments: kind pitch|timing, amount subtle|moderate|drastic")");
    // With both the selector and the kind wrong, the selector is the one reported, which fixes the
    // order of the checks.
    EXPECT_EQ(text(run(session, "macro.random_deviations", R"({"select": "nope", "kind": "Pitch", "amount": "subtle"})")),
              R"("error: invalid arguments: bad selector clause 'nope'")");
    EXPECT_EQ(text(run(session, "macro.random_deviations", R"({"amount": "subtle"})")),
              R"("error: invalid arguments: macro.random_deviations: missing field `kind`")");
    EXPECT_EQ(session.document.prefs.seed, seed);
}

}  // namespace
