/*
 * Pins the helpers' edge cases with exact values: unknown ids, empty documents, saturating
 * conversions, refused number texts and the tolerance formula. Each test builds the document or
 * generator it needs, so none depends on another's order.
 */
#include "zandrel_vocrest_commands/util.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zandrel_vocrest_json/writer.h"

namespace {

using namespace zandrel_vocrest_commands;

TEST(UtilTest, SourceLookupsAndDefaults) {
    zandrel_vocrest_model::Document document = zandrel_vocrest_model::Document::make(48000);
    EXPECT_EQ(util::pick_source(document, std::nullopt).error().text(), "no source in the document");
    // The explicit id 9 comes back although the document holds no source, as pick_source does not
    // look it up.
    EXPECT_EQ(*util::pick_source(document, 9), 9u);
    EXPECT_EQ(util::source_mut(document, 3).error().text(), "invalid arguments: no source 3");
    EXPECT_EQ(util::source_of(document, 5).error().text(), "invalid arguments: no note 5");
    zandrel_vocrest_model::Source source;
    source.id = 4;
    zandrel_vocrest_model::Note note;
    note.id = 11;
    source.notes = std::vector<zandrel_vocrest_model::Note>{note};
    document.sources.push_back(source);
    EXPECT_EQ(*util::pick_source(document, std::nullopt), 4u);
    EXPECT_EQ(*util::source_of(document, 11), 4u);
    EXPECT_EQ((*util::source_mut(document, 4))->id, 4u);
}

TEST(UtilTest, SecondsRoundHalfAwayAndSaturate) {
    const auto document = zandrel_vocrest_model::Document::make(48000);
    EXPECT_EQ(util::secs(document, 0.5), 24000);
    // This is -0.48 of a sample, which rounds to zero.
    EXPECT_EQ(util::secs(document, -0.00001), 0);
    EXPECT_EQ(util::secs(document, 1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(util::secs(document, std::nan("")), 0);
    EXPECT_EQ(zandrel_vocrest_json::write(util::changed({})), R"({"changed":[]})");
}

TEST(UtilTest, ParseDecimalTakesCompleteNumbersOnly) {
    struct Case {
        const char* text;
        // No value means the text must be refused.
        std::optional<double> value;
    } cases[] = {
        {"0.5", 0.5}, {"+2", 2.0}, {"-.5", -0.5}, {"5.", 5.0}, {"1e3", 1000.0}, {"1E-2", 0.01},
        {"1e999", std::numeric_limits<double>::infinity()}, {"1e-999", 0.0}, {"-INF", -std::numeric_limits<double>::infinity()},
        {"Infinity", std::numeric_limits<double>::infinity()}, {"", std::nullopt}, {".", std::nullopt},
        {"1e", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x10", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(util::parse_decimal(row.text), row.value);
    }
    // Kept out of the table because NaN never equals itself.
    EXPECT_TRUE(std::isnan(*util::parse_decimal("nan")));
}

TEST(UtilTest, RngSeedZeroStandsForTheGoldenRatioSeed) {
    util::Rng zero(0);
    util::Rng golden(0x9e3779b97f4a7c15ULL);
    for (int i = 0; i < 100; ++i) {
        const double u = zero.uniform();
        EXPECT_EQ(u, golden.uniform());
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
    util::Rng normal(7);
    // The floor of 1e-12 under the first draw limits the magnitude to sqrt(-2 ln 1e-12), about
    // 7.434, just below this bound.
    for (int i = 0; i < 10000; ++i) EXPECT_LT(std::fabs(normal.normal()), 7.44);
}

TEST(UtilTest, PlaceClipAppendsToAnExistingTrackOrMakesOne) {
    auto document = zandrel_vocrest_model::Document::make(48000);
    // No track has id 5, so a new one is made under the document's next id, 1, instead of the
    // requested 5.
    const auto made = util::place_clip(document, 5, "take", {1, 0, 0, 100});
    EXPECT_EQ(made, 1u);
    EXPECT_EQ(document.tracks.back().name, "take");
    // The track exists now, so the clip joins it and the given name is not used.
    EXPECT_EQ(util::place_clip(document, made, "ignored", {2, 10, 0, 100}), made);
    EXPECT_EQ(document.tracks.size(), 1u);
    EXPECT_EQ(document.tracks[0].clips.size(), 2u);
}

TEST(UtilTest, ToleranceMoveShrinksMovesBeyondTheDeadZone) {
    EXPECT_EQ(util::tolerance_move(0.3, 0.25), 0.3);
    // The size is 0.5 + (2.0 - 0.5) * 0.5 = 1.25, with the sign of the move.
    EXPECT_EQ(util::tolerance_move(-2.0, 0.25), -1.25);
    EXPECT_EQ(util::tolerance_move(7.5, 0.0), 7.5);
    EXPECT_EQ(util::tolerance_move(3.0, 1.0), 0.0);
    // The line above cannot tell -0.0 from 0.0, which compare equal; the sign of the move survives
    // even when its size is gone.
    EXPECT_TRUE(std::signbit(util::tolerance_move(-3.0, 1.0)));
    EXPECT_TRUE(std::isnan(util::tolerance_move(std::nan(""), 0.5)));
}

}  // namespace
