/*
 * Checks the parsing of key names and the scales built from keys and chords. Scale steps are cents
 * above the scale's own tonic, not above C, so the expected values shift with the root. A chord
 * scale marks chord tones as primary and adds the remaining notes of the key, if one is given, as
 * secondary.
 */
#include "zandrel_vocrest_model/key.h"

#include <gtest/gtest.h>

#include "zandrel_vocrest_model/harmony.h"

namespace {

using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::KeySpan;
using zandrel_vocrest_model::Scale;
using zandrel_vocrest_model::ScaleStep;
namespace chords = zandrel_vocrest_model::chords;

using Steps = std::vector<std::pair<double, DegreeKind>>;

// Reduces a scale to cents and kind, so that a mismatch concerns only these two.
Steps steps_of(const Scale& s) {
    Steps out;
    for (const ScaleStep& step : s.steps) out.emplace_back(step.cents, step.kind);
    return out;
}

TEST(KeyTest, ParseKeyText) {
    struct Row {
        const char* text;
        std::optional<std::pair<std::uint8_t, KeyMode>> key;
    };
    // Mode words ignore case, so "CM" is C minor here although the chord parser reads it as C
    // major. Outer spaces are dropped, including the no-break and ideographic ones, but an
    // accidental must touch its letter. A chord suffix such as "m7" is not a mode.
    const Row rows[] = {
        {"F# minor", {{6, KeyMode::minor}}},
        {"Bb", {{10, KeyMode::major}}},
        {"D dorian", {{2, KeyMode::dorian}}},
        {"  g  Mixolydian \t", {{7, KeyMode::mixolydian}}},
        {"\u00A0g mixolydian\u3000", {{7, KeyMode::mixolydian}}},
        {"Am", {{9, KeyMode::minor}}},
        {"A-", {{9, KeyMode::minor}}},
        {"A aeolian", {{9, KeyMode::minor}}},
        {"C ionian", {{0, KeyMode::major}}},
        {"C MAJOR", {{0, KeyMode::major}}},
        {"CM", {{0, KeyMode::minor}}},
        {"Fminor", {{5, KeyMode::minor}}},
        {"E open", {{4, KeyMode::open}}},
        {"H minor", std::nullopt},
        {"C harmonic minor", std::nullopt},
        {"C# m7", std::nullopt},
        {"C # minor", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(chords::parse_key_text(row.text), row.key) << row.text;
}

TEST(KeyTest, ScaleOfAKey) {
    const Scale dorian = KeySpan{0, 4, 2, KeyMode::dorian}.scale();
    EXPECT_EQ(dorian.name, "Dorian");
    EXPECT_EQ(dorian.tonic, 2);
    EXPECT_EQ(steps_of(dorian), (Steps{{0, DegreeKind::primary}, {200, DegreeKind::primary}, {300, DegreeKind::primary},
                                       {500, DegreeKind::primary}, {700, DegreeKind::primary}, {900, DegreeKind::primary},
                                       {1000, DegreeKind::primary}}));
    // An open key has all twelve semitones instead of seven chosen steps.
    const Scale open = KeySpan{0, 4, 4, KeyMode::open}.scale();
    EXPECT_EQ(open.name, "Open");
    EXPECT_EQ(open.steps.size(), 12u);
    EXPECT_EQ(chords::display_name(KeyMode::mixolydian), "Mixolydian");
}

TEST(HarmonyTest, ChordScale) {
    const Chord c_major{0, ChordQuality::major, std::nullopt};
    // With no key there is nothing to fill in, so the chord tones stand alone.
    const Scale alone = chords::chord_scale(c_major, std::nullopt);
    EXPECT_EQ(alone.name, "C chord scale");
    EXPECT_EQ(alone.tonic, 0);
    EXPECT_EQ(steps_of(alone), (Steps{{0, DegreeKind::primary}, {400, DegreeKind::primary}, {700, DegreeKind::primary}}));

    const KeySpan c_key{0, 8, 0, KeyMode::major};
    const Scale a_minor = chords::chord_scale(Chord{9, ChordQuality::minor, std::nullopt}, c_key);
    EXPECT_EQ(a_minor.name, "Am chord scale");
    EXPECT_EQ(a_minor.tonic, 9);
    // Measured from A, the chord has 0, 300 and 700. The other notes of C major, which are B, D, F
    // and G, land on 200, 500, 800 and 1000 as secondary steps.
    EXPECT_EQ(steps_of(a_minor),
              (Steps{{0, DegreeKind::primary}, {200, DegreeKind::secondary}, {300, DegreeKind::primary},
                     {500, DegreeKind::secondary}, {700, DegreeKind::primary}, {800, DegreeKind::secondary},
                     {1000, DegreeKind::secondary}}));

    const Scale slash = chords::chord_scale(*Chord::parse("C/Bb"), std::nullopt);
    EXPECT_EQ(slash.name, "C/A# chord scale");
    // The bass counts as a chord tone: A# is ten semitones above C, giving a primary step at 1000.
    EXPECT_EQ(steps_of(slash), (Steps{{0, DegreeKind::primary}, {400, DegreeKind::primary}, {700, DegreeKind::primary},
                                      {1000, DegreeKind::primary}}));

    // The open key supplies every semitone, yet only the three chord tones are primary.
    const Scale open = chords::chord_scale(c_major, KeySpan{0, 8, 5, KeyMode::open});
    ASSERT_EQ(open.steps.size(), 12u);
    int primaries = 0;
    // The comparison adds 1 for a primary step and 0 otherwise.
    for (const ScaleStep& step : open.steps) primaries += step.kind == DegreeKind::primary;
    EXPECT_EQ(primaries, 3);

    // F sharp is a chord tone outside the key; C sharp is neither and is left out.
    const Scale d_major = chords::chord_scale(Chord{2, ChordQuality::major, std::nullopt}, c_key);
    // Measured from D, F sharp is 400 and the key's own F is 300; the chord tone does not push out
    // its neighbour, so both remain.
    EXPECT_EQ(steps_of(d_major),
              (Steps{{0, DegreeKind::primary}, {200, DegreeKind::secondary}, {300, DegreeKind::secondary},
                     {400, DegreeKind::primary}, {500, DegreeKind::secondary}, {700, DegreeKind::primary},
                     {900, DegreeKind::secondary}, {1000, DegreeKind::secondary}}));
}

}  // namespace
