/*
 * Checks how chord symbols become a root, a quality and an optional bass, and how those turn back
 * into symbols, labels, pitch classes and notes to play. Pitch classes count semitones up from C,
 * so C is 0 and B is 11. Most checks are tables of rows, each compared in a loop that reports the
 * failing input or value.
 */
#include "zandrel_vocrest_model/chord.h"

#include <gtest/gtest.h>

namespace {

using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordDisplay;
using zandrel_vocrest_model::ChordQuality;
namespace chords = zandrel_vocrest_model::chords;
using Q = ChordQuality;

Chord chord(std::uint8_t root, Q quality, std::optional<std::uint8_t> bass = std::nullopt) {
    return Chord{root, quality, bass};
}

TEST(ChordTest, ParseAccepts) {
    struct Row {
        const char* text;
        Chord expected;
    };
    // Case matters in the suffix, where "CM" is major and "Cm" minor, but not in the root letter.
    // Accidentals wrap around the octave, so "Cb" is 11. After the slash a single note is read and
    // the rest is ignored, so "C/Ebxyz" has bass 3.
    const Row rows[] = {
        {"C", chord(0, Q::major)},
        {"c#m7", chord(1, Q::minor7)},
        {"Bbm", chord(10, Q::minor)},
        {"bb", chord(10, Q::major)},
        {"Cb", chord(11, Q::major)},
        {"E#", chord(5, Q::major)},
        {"CM", chord(0, Q::major)},
        {"Cm", chord(0, Q::minor)},
        {"Cmaj", chord(0, Q::major)},
        {"CMaj", chord(0, Q::major)},
        {"Cmajor", chord(0, Q::major)},
        {"C-", chord(0, Q::minor)},
        {"CMinor", chord(0, Q::minor)},
        {"C\u00B0", chord(0, Q::diminished)},
        {"Co", chord(0, Q::diminished)},
        {"Cdim", chord(0, Q::diminished)},
        {"C+", chord(0, Q::augmented)},
        {"C\u00F8", chord(0, Q::half_diminished7)},
        {"Cm7-5", chord(0, Q::half_diminished7)},
        {"Cm7b5", chord(0, Q::half_diminished7)},
        {"C\u0394", chord(0, Q::major7)},
        {"CM7", chord(0, Q::major7)},
        {"CMaj7", chord(0, Q::major7)},
        {"Cmaj7", chord(0, Q::major7)},
        {"C\u00B07", chord(0, Q::diminished7)},
        {"C-6", chord(0, Q::minor6)},
        {"Cdom7", chord(0, Q::dominant7)},
        {"Cmmaj7", chord(0, Q::minor_major7)},
        {"C9", chord(0, Q::dominant9)},
        {"C/E", chord(0, Q::major, 4)},
        {"C/E/G", chord(0, Q::major, 4)},
        {"C/Ebxyz", chord(0, Q::major, 3)},
        {"Cm7/Bb", chord(0, Q::minor7, 10)},
        {"C/C", chord(0, Q::major, 0)},
    };
    // The optional result is compared with a plain chord, so a refused symbol fails the check
    // without being dereferenced.
    for (const Row& row : rows) EXPECT_EQ(Chord::parse(row.text), row.expected) << row.text;
}

TEST(ChordTest, ParseRefuses) {
    // Unknown text in the quality refuses the whole symbol, and so does a slash with no valid note
    // after it.
    for (const char* text : {"", "H", "Cmaj 7", "C##", "Cbb", "CMAJ7", "CMi", "C7sus4", "C/", "C/H", " C", "Csus"})
        EXPECT_FALSE(Chord::parse(text).has_value()) << text;
}

TEST(ChordTest, NoteNames) {
    // parse_pc returns the pitch class together with the unread text, which leaves the quality for
    // the caller.
    const auto pc = chords::parse_pc("F#m7");
    ASSERT_TRUE(pc.has_value());
    EXPECT_EQ(pc->first, 6);
    EXPECT_EQ(pc->second, "m7");
    EXPECT_FALSE(chords::parse_pc("").has_value());
    EXPECT_FALSE(chords::parse_pc("xyz").has_value());
    // B is 11 and the sharp makes 12, which wraps to 0.
    EXPECT_EQ(chords::parse_pc("B#")->first, 0);
}

TEST(ChordTest, SymbolAndLabel) {
    // Flats are not remembered: class 10 is always written as A#.
    EXPECT_EQ(Chord::parse("Bb/D")->symbol(), "A#/D");
    EXPECT_EQ(chord(0, Q::dominant9).symbol(), "C9");
    EXPECT_EQ(chord(9, Q::minor).symbol(), "Am");
    EXPECT_EQ(chord(21, Q::minor, 16).symbol(), "Am/E");  // out-of-range classes name modulo 12

    // The three flags are slash, expanded and less_thirds, in that order.
    const ChordDisplay standard;
    const ChordDisplay triads{true, false, false};
    const ChordDisplay fifths{true, true, true};
    const ChordDisplay fifth_triads{true, false, true};
    const ChordDisplay no_slash{false, true, false};
    struct Row {
        Chord chord;
        ChordDisplay display;
        const char* label;
    };
    // Without expanded, the quality shrinks to its triad, so a half-diminished seventh shows as
    // "dim". The "5" label replaces plain major and minor triads only; Am7 becomes A5 once
    // expanded is off as well.
    const Row rows[] = {
        {chord(9, Q::minor7), standard, "Am7"},      {chord(9, Q::minor7), triads, "Am"},
        {chord(7, Q::dominant9), triads, "G"},       {chord(0, Q::major), fifths, "C5"},
        {chord(9, Q::minor7), fifths, "Am7"},        {chord(9, Q::minor7), fifth_triads, "A5"},
        {chord(11, Q::diminished), fifths, "Bdim"},  {chord(0, Q::major, 4), no_slash, "C"},
        {chord(0, Q::major, 4), standard, "C/E"},    {chord(11, Q::half_diminished7), triads, "Bdim"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.chord.label(row.display), row.label);
}

TEST(ChordTest, PitchClassesAndAudition) {
    // Tones start at the root and keep chord order, wrapping at 12: 9, 9 + 3 = 12 to 0, 16 to 4,
    // 19 to 7. A bass is appended only when it is not already a chord tone.
    EXPECT_EQ(chord(9, Q::minor7).pitch_classes(), (std::vector<std::uint8_t>{9, 0, 4, 7}));
    EXPECT_EQ(chord(0, Q::major, 4).pitch_classes(), (std::vector<std::uint8_t>{0, 4, 7}));
    EXPECT_EQ(chord(0, Q::major, 10).pitch_classes(), (std::vector<std::uint8_t>{0, 4, 7, 10}));
    EXPECT_EQ(chord(12, Q::major, 14).pitch_classes(), (std::vector<std::uint8_t>{0, 4, 7, 2}));

    struct Row {
        Chord chord;
        double reference;
        std::vector<double> pitches;
    };
    // The root goes to the first note of its class at or above the reference, so C moves from 60
    // to 72 as soon as the reference passes 60. A bass sounds below the root: E under C at 60 is
    // 52.
    const Row rows[] = {
        {chord(0, Q::major), 60, {60, 64, 67}},           {chord(0, Q::major), 61, {72, 76, 79}},
        {chord(9, Q::minor), 60, {69, 72, 76}},           {chord(0, Q::major, 4), 60, {52, 60, 64, 67}},
        {chord(0, Q::dominant9), 60, {60, 62, 64, 67, 70}}, {chord(0, Q::major), 60.5, {72, 76, 79}},
    };
    for (const Row& row : rows) EXPECT_EQ(row.chord.audition_midi(row.reference), row.pitches) << row.chord.symbol();
}

}  // namespace
