/*
 * Turns typed chord text into a root, a quality and an optional bass, and turns those back into
 * text, pitch classes or pitches to play. One table of chord qualities drives both directions:
 * parsing searches it by suffix, while naming and note building index it by quality. Parsing reads
 * the bass after the slash first, then the root, and whatever text remains before the slash must
 * be a known suffix.
 */
#include "zandrel_vocrest_model/chord.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zandrel_vocrest_model {

namespace {

// Unused interval slots are zero, which is also the root's interval, so readers must stop at
// `count`.
struct QualityRow {
    std::array<std::uint8_t, 5> intervals;
    std::size_t count;
    std::string_view suffix;
    ChordQuality triad;  // what the label writes when extended chords are not shown
};

// The row number is the numeric value of `ChordQuality`, so the rows must stay in the enum's
// order; `row_of` and `quality_of_suffix` both cast between the two without a check.
constexpr std::array<QualityRow, 15> quality_rows{{
    {{0, 4, 7}, 3, "", ChordQuality::major},
    {{0, 3, 7}, 3, "m", ChordQuality::minor},
    {{0, 3, 6}, 3, "dim", ChordQuality::diminished},
    {{0, 4, 8}, 3, "aug", ChordQuality::augmented},
    {{0, 2, 7}, 3, "sus2", ChordQuality::sus2},
    {{0, 5, 7}, 3, "sus4", ChordQuality::sus4},
    {{0, 4, 7, 9}, 4, "6", ChordQuality::major},
    {{0, 3, 7, 9}, 4, "m6", ChordQuality::minor},
    {{0, 4, 7, 10}, 4, "7", ChordQuality::major},
    {{0, 4, 7, 11}, 4, "maj7", ChordQuality::major},
    {{0, 3, 7, 10}, 4, "m7", ChordQuality::minor},
    {{0, 3, 6, 10}, 4, "m7b5", ChordQuality::diminished},
    {{0, 3, 6, 9}, 4, "dim7", ChordQuality::diminished},
    {{0, 2, 4, 7, 10}, 5, "9", ChordQuality::major},  // the ninth folded into the octave
    {{0, 3, 7, 11}, 4, "mmaj7", ChordQuality::minor},
}};

const QualityRow& row_of(ChordQuality q) noexcept { return quality_rows[static_cast<std::size_t>(q)]; }

// Spellings accepted beside the symbol suffixes when a chord is typed.
struct Spelling {
    std::string_view text;
    ChordQuality quality;
};
constexpr Spelling further_spellings[] = {
    {"M", ChordQuality::major},          {"maj", ChordQuality::major},
    {"Maj", ChordQuality::major},        {"major", ChordQuality::major},
    {"Major", ChordQuality::major},      {"-", ChordQuality::minor},
    {"mi", ChordQuality::minor},         {"min", ChordQuality::minor},
    {"Min", ChordQuality::minor},        {"minor", ChordQuality::minor},
    {"Minor", ChordQuality::minor},      {"o", ChordQuality::diminished},
    {"\u00B0", ChordQuality::diminished}, {"+", ChordQuality::augmented},
    {"-6", ChordQuality::minor6},        {"min6", ChordQuality::minor6},
    {"dom7", ChordQuality::dominant7},   {"M7", ChordQuality::major7},
    {"\u0394", ChordQuality::major7},    {"Maj7", ChordQuality::major7},
    {"-7", ChordQuality::minor7},        {"mi7", ChordQuality::minor7},
    {"min7", ChordQuality::minor7},      {"\u00F8", ChordQuality::half_diminished7},
    {"m7-5", ChordQuality::half_diminished7}, {"o7", ChordQuality::diminished7},
    {"\u00B07", ChordQuality::diminished7},
};

// The match is exact and case-sensitive, because "M7" and "m7" are different chords. An empty
// suffix matches the first row, so a bare root is a major chord.
std::optional<ChordQuality> quality_of_suffix(std::string_view suffix) noexcept {
    for (std::size_t i = 0; i < quality_rows.size(); ++i)
        if (quality_rows[i].suffix == suffix) return static_cast<ChordQuality>(i);
    for (const Spelling& s : further_spellings)
        if (s.text == suffix) return s.quality;
    return std::nullopt;
}

}  // namespace

namespace chords {

std::span<const std::uint8_t> intervals(ChordQuality quality) noexcept {
    const QualityRow& row = row_of(quality);
    return std::span<const std::uint8_t>(row.intervals.data(), row.count);
}

std::string_view symbol_suffix(ChordQuality quality) noexcept { return row_of(quality).suffix; }

std::string_view pitch_class_name(std::uint8_t pitch_class) noexcept {
    static constexpr std::string_view names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[pitch_class % 12];
}

// Returns the pitch class and the unread rest of the text, which still points into the caller's
// buffer. Only the first character ignores case, and one accidental at most is taken: "bb" gives
// 10 with nothing left, while "C##" leaves "#".
std::optional<std::pair<std::uint8_t, std::string_view>> parse_pc(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    static constexpr int bases[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    if (letter < 'A' || letter > 'G') return std::nullopt;
    int pc = bases[letter - 'A'];
    std::size_t used = 1;
    if (text.size() > 1 && text[1] == '#') {
        pc += 1;
        used = 2;
    } else if (text.size() > 1 && text[1] == 'b') {
        pc -= 1;
        used = 2;
    }
    // Wraps both ends of the octave: "Cb" goes from -1 to 11 and "B#" from 12 to 0.
    pc = (pc % 12 + 12) % 12;
    return std::pair{static_cast<std::uint8_t>(pc), text.substr(used)};
}

}  // namespace chords

std::optional<Chord> Chord::parse(std::string_view text) {
    Chord chord;
    std::string_view head = text;
    // The first slash always starts a bass name, so "C6/9" is rejected because "9" is not a note.
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        const auto bass = chords::parse_pc(text.substr(slash + 1));
        if (!bass) return std::nullopt;
        chord.bass = bass->first;  // whatever follows the bass name is ignored
        head = text.substr(0, slash);
    }
    const auto root = chords::parse_pc(head);
    if (!root) return std::nullopt;
    const auto quality = quality_of_suffix(root->second);
    if (!quality) return std::nullopt;
    chord.root = root->first;
    chord.quality = *quality;
    return chord;
}

// Writes sharps only, so a chord typed as "Bbm7" comes back as "A#m7". `parse` accepts the result.
std::string Chord::symbol() const {
    std::string text(chords::pitch_class_name(root));
    text += chords::symbol_suffix(quality);
    if (bass) {
        text += '/';
        text += chords::pitch_class_name(*bass);
    }
    return text;
}

std::string Chord::label(const ChordDisplay& display) const {
    ChordQuality q = quality;
    // Relies on every quality from `major6` upward in the enum being an extended chord.
    if (!display.expanded && static_cast<std::size_t>(q) >= static_cast<std::size_t>(ChordQuality::major6))
        q = row_of(q).triad;
    std::string_view suffix = chords::symbol_suffix(q);
    // Tests the reduced quality, so with extended chords hidden a C minor seventh is also written
    // "C5".
    if (display.less_thirds && (q == ChordQuality::major || q == ChordQuality::minor)) suffix = "5";
    std::string text(chords::pitch_class_name(root));
    text += suffix;
    if (display.slash && bass) {
        text += '/';
        text += chords::pitch_class_name(*bass);
    }
    return text;
}

std::vector<std::uint8_t> Chord::pitch_classes() const {
    std::vector<std::uint8_t> classes;
    for (std::uint8_t interval : chords::intervals(quality))
        classes.push_back(static_cast<std::uint8_t>((root % 12 + interval) % 12));
    if (bass) {
        const auto b = static_cast<std::uint8_t>(*bass % 12);
        // The bass is added only when the chord lacks it: C/E stays 0, 4, 7, while C/D becomes 0,
        // 4, 7, 2.
        if (std::find(classes.begin(), classes.end(), b) == classes.end()) classes.push_back(b);
    }
    return classes;
}

// Places the root in the octave that starts at the reference, and the bass below the root. With
// reference 60, G/E has its root at 67 and its bass at 64.
std::vector<double> Chord::audition_midi(double reference_midi) const {
    double m = std::fmod(static_cast<double>(root) - reference_midi, 12.0);
    // `fmod` keeps the sign of its first argument, so a negative remainder is lifted into 0 to 12;
    // here 7 - 60 gives -5, then 7.
    if (m < 0.0) m += 12.0;
    const double root_pitch = reference_midi + m;
    std::vector<double> pitches;
    if (bass) {
        double b = std::fmod(static_cast<double>(*bass) - root_pitch, 12.0);
        if (b < 0.0) b += 12.0;
        // Since `b` is below 12, the bass stays under the root; a bass equal to the root sounds
        // one octave lower.
        pitches.push_back(root_pitch - 12.0 + b);
    }
    for (std::uint8_t interval : chords::intervals(quality)) pitches.push_back(root_pitch + interval);
    return pitches;
}

}  // namespace zandrel_vocrest_model
