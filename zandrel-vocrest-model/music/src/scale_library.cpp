/*
 * Builds the built-in list of named scales and answers questions about it. The library is
 * assembled anew on each call from semitone rows, cent rows, chains of tempered fifths and equal
 * divisions of a period, and nothing is cached between calls. Lookup by name and the search for
 * scales with the same notes both walk such a fresh list, while the category is decided from the
 * name alone. Bad numbers in the generated scales come back as a failed result.
 */
#include "zandrel_vocrest_model/scale_library.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"

namespace zandrel_vocrest_model::scale {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;
using zandrel_vocrest_math::units::ratio_to_cents;

namespace {

// The shortest round-trip form of a double needs at most 24 characters, so the buffer suffices and
// the error code is not examined. to_chars writes no terminator, hence the explicit end pointer.
std::string number_text(double x) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, result.ptr);
}

// The span merely views the braced list, whose storage lasts until the end of the calling
// expression.
Scale semitones(std::string name, std::initializer_list<std::int32_t> row) {
    return Scale::from_semitones(std::move(name), 0, std::span<const std::int32_t>(row.begin(), row.size()));
}

// A braced row prefers this overload to the vector one, which serves the computed rows.
Scale cents(std::string name, std::initializer_list<double> row) {
    return Scale::from_cents(std::move(name), 0, std::span<const double>(row.begin(), row.size()));
}

Scale cents(std::string name, const std::vector<double>& row) { return Scale::from_cents(std::move(name), 0, row); }

std::vector<double> meantone_steps(double fraction) {
    // The fraction of the library rows is a constant, so this cannot fail.
    return meantone(fraction).value();
}

// Bytes outside A to Z must match exactly, so accented letters in UTF-8 stay case-sensitive
// whatever the locale. The size check first keeps b[i] in range.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace

// Stacks twelve equal fifths, each narrowed by the given fraction of the comma, and folds them
// into one octave. With 0.25 the fifth is about 696.578 cents, and four of them make 2786.314,
// which folds to a third of 386.314.
Result<std::vector<double>> meantone(double fraction) {
    if (!std::isfinite(fraction)) return fail("bad meantone fraction " + number_text(fraction));
    const double comma = ratio_to_cents(1.0125);  // the syntonic comma 81/80
    const double fifth = ratio_to_cents(1.5) - fraction * comma;
    std::vector<double> steps;
    steps.reserve(12);
    // Three fifths down to eight up: E flat to G sharp, so the odd fifth falls between them.
    for (int k = -3; k <= 8; ++k) {
        double r = std::fmod(k * fifth, 1200.0);
        // fmod keeps the sign of its first argument, so the downward fifths need lifting: for a
        // pure fifth, k = -1 gives -701.955, which becomes 498.045.
        if (r < 0.0) r += 1200.0;
        steps.push_back(r);
    }
    // The loop yields the notes in order of fifths; sorting turns them into ascending degrees.
    num::sort_total(std::span<double>(steps));
    return steps;
}

// The period itself is not listed as a step: 19 divisions of 1200 run from 0 by about 63.158 cents
// up to 1136.842. Zero divisions skip the loop and its division, leaving an empty row.
Scale equal_division(std::string name, std::uint8_t tonic, std::uint32_t divisions, double period_cents) {
    std::vector<double> steps;
    steps.reserve(divisions);
    for (std::uint32_t i = 0; i < divisions; ++i)
        steps.push_back(static_cast<double>(i) * period_cents / static_cast<double>(divisions));
    Scale s = Scale::from_cents(std::move(name), tonic, steps);
    // from_cents is not told the period, so it is set afterwards; Bohlen Pierce depends on this to
    // repeat at 3:1.
    s.period_cents = period_cents;
    return s;
}

// Folds the first `count` multiples of the generator into one period, sorts them and merges
// near-equal neighbours. Seven multiples of 700 in 1200 give 0, 200, 400, 600, 700, 900, 1100.
Result<Scale> cyclic_scale(std::string name, std::uint8_t tonic, std::uint32_t count, double generator_cents,
                           double period_cents) {
    if (!std::isfinite(generator_cents)) return fail("bad generator " + number_text(generator_cents));
    // fmod by zero would yield NaN for the steps.
    if (!std::isfinite(period_cents) || period_cents == 0.0) return fail("bad period " + number_text(period_cents));
    std::vector<double> values;
    values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        double r = std::fmod(static_cast<double>(i) * generator_cents, period_cents);
        if (r < 0.0) r += std::fabs(period_cents);
        values.push_back(r);
    }
    num::sort_total(std::span<double>(values));
    std::vector<double> kept;
    kept.reserve(values.size());
    // Generators that divide the period come round again: 600 in 1200 with count 4 gives 0, 600,
    // 0, 600, and two values remain. Sorting first is what lets a comparison with the last kept
    // value suffice.
    for (double v : values)
        if (kept.empty() || !(v - kept.back() < 1e-9)) kept.push_back(v);
    Scale s = Scale::from_cents(std::move(name), tonic, kept);
    s.period_cents = period_cents;
    return s;
}

std::vector<Scale> library() {
    std::vector<Scale> lib;
    lib.reserve(35);
    lib.push_back(semitones("Major", {0, 2, 4, 5, 7, 9, 11}));
    lib.push_back(semitones("Natural Minor", {0, 2, 3, 5, 7, 8, 10}));
    lib.push_back(semitones("Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}));
    // One row holds both directions: upward it runs through 900 and 1100, downward through 1000
    // and 800. The indices below follow the positions in this row, so changing the row means
    // changing them too.
    Scale melodic = semitones("Melodic Minor", {0, 2, 3, 5, 7, 8, 9, 10, 11});
    melodic.steps[5].kind = DegreeKind::descending;  // 800
    melodic.steps[6].kind = DegreeKind::ascending;   // 900
    melodic.steps[7].kind = DegreeKind::descending;  // 1000
    melodic.steps[8].kind = DegreeKind::ascending;   // 1100
    lib.push_back(std::move(melodic));
    lib.push_back(semitones("Dorian", {0, 2, 3, 5, 7, 9, 10}));
    lib.push_back(semitones("Phrygian", {0, 1, 3, 5, 7, 8, 10}));
    lib.push_back(semitones("Lydian", {0, 2, 4, 6, 7, 9, 11}));
    lib.push_back(semitones("Mixolydian", {0, 2, 4, 5, 7, 9, 10}));
    lib.push_back(semitones("Locrian", {0, 1, 3, 5, 6, 8, 10}));
    lib.push_back(semitones("Major Pentatonic", {0, 2, 4, 7, 9}));
    lib.push_back(semitones("Minor Pentatonic", {0, 3, 5, 7, 10}));
    lib.push_back(semitones("Blues", {0, 3, 5, 6, 7, 10}));
    lib.push_back(semitones("Whole Tone", {0, 2, 4, 6, 8, 10}));
    lib.push_back(semitones("Diminished (half whole)", {0, 1, 3, 4, 6, 7, 9, 10}));
    lib.push_back(semitones("Hijaz", {0, 1, 4, 5, 7, 8, 10}));
    lib.push_back(semitones("Hirajoshi", {0, 2, 3, 7, 8}));
    lib.push_back(semitones("In Sen", {0, 1, 5, 7, 10}));
    lib.push_back(semitones("Double Harmonic", {0, 1, 4, 5, 7, 8, 11}));
    lib.push_back(semitones("Hungarian Minor", {0, 2, 3, 6, 7, 8, 11}));
    lib.push_back(semitones("Bhairav", {0, 1, 4, 5, 7, 8, 11}));
    lib.push_back(chromatic_et());
    // A fraction of 0 leaves the fifth pure at 3:2.
    lib.push_back(cents("Pythagorean", meantone_steps(0.0)));
    {
        std::vector<double> just;
        for (double ratio : {1.0 / 1.0, 16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0, 4.0 / 3.0, 45.0 / 32.0, 3.0 / 2.0,
                             8.0 / 5.0, 5.0 / 3.0, 9.0 / 5.0, 15.0 / 8.0})
            just.push_back(ratio_to_cents(ratio));
        lib.push_back(cents("Just Intonation (5 limit)", just));
    }
    lib.push_back(cents("Quarter Comma Meantone", meantone_steps(0.25)));
    lib.push_back(cents("Third Comma Meantone", meantone_steps(1.0 / 3.0)));
    lib.push_back(cents("Sixth Comma Meantone", meantone_steps(1.0 / 6.0)));
    lib.push_back(cents("Werckmeister III", {0, 90.225, 192.18, 294.135, 390.225, 498.045, 588.27, 696.09, 792.18,
                                             888.27, 996.09, 1092.18}));
    lib.push_back(cents("Kirnberger III", {0, 90.225, 193.157, 294.135, 386.314, 498.045, 590.224, 696.578, 792.18,
                                           889.735, 996.09, 1088.269}));
    lib.push_back(cents("Vallotti", {0, 94.135, 196.09, 298.045, 392.18, 501.955, 592.18, 698.045, 796.09, 894.135,
                                     1000, 1090.225}));
    lib.push_back(cents("Young", {0, 93.9, 195.8, 297.8, 391.7, 499.9, 591.9, 697.9, 795.8, 893.8, 997.8, 1091.8}));
    lib.push_back(equal_division("19 EDO", 0, 19, 1200.0));
    lib.push_back(equal_division("24 EDO (quarter tones)", 0, 24, 1200.0));
    lib.push_back(equal_division("31 EDO", 0, 31, 1200.0));
    lib.push_back(equal_division("53 EDO (Turkish commas)", 0, 53, 1200.0));
    lib.push_back(equal_division("Bohlen Pierce", 0, 13, ratio_to_cents(3.0)));
    return lib;
}

// Matches the whole name without regard to ASCII case. The temporary list lives until the loop
// ends, so moving the match out of it is sound.
std::optional<Scale> library_scale(std::string_view name) {
    for (Scale& s : library())
        if (equal_ignoring_ascii_case(s.name, name)) return std::move(s);
    return std::nullopt;
}

// Unlike library_scale, this compares names exactly, case included. A name that no test recognises
// ends in the last category.
std::string_view scale_category(std::string_view name) noexcept {
    auto among = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (among({"Major", "Natural Minor", "Harmonic Minor", "Melodic Minor", "Dorian", "Phrygian", "Lydian",
               "Mixolydian", "Locrian"}))
        return "Major, minor and church modes";
    if (among({"Major Pentatonic", "Minor Pentatonic", "Blues"})) return "Pentatonic and blues";
    if (among({"Whole Tone", "Diminished (half whole)"})) return "Symmetric";
    if (among({"Hijaz", "Hirajoshi", "In Sen", "Double Harmonic", "Hungarian Minor", "Bhairav"})) return "World";
    if (name.find("EDO") != std::string_view::npos || name == "Bohlen Pierce") return "Equal divisions";
    return "Historical temperaments";
}

// Compares sets of pitch classes at all twelve tonics. For Major on 0 the hits include Natural
// Minor on 9 and Dorian on 2, which use the same seven notes.
std::vector<std::pair<std::string, std::uint8_t>> related_scales(const Scale& scale) {
    std::vector<std::pair<std::string, std::uint8_t>> hits;
    const auto target = pitch_classes_of(scale.steps, scale.tonic);
    if (!target) return hits;
    for (const Scale& candidate : library()) {
        // A full set of twelve classes is the same from any tonic and would tell nothing, so
        // longer rows are passed over.
        if (candidate.period_cents != 1200.0 || candidate.steps.size() > 11) continue;
        for (std::uint8_t t = 0; t < 12; ++t) {
            const auto classes = pitch_classes_of(candidate.steps, t);
            if (!classes || *classes != *target) continue;
            // Drops just the scale itself at its own tonic. Its other tonics may still be listed,
            // as for Whole Tone, and so may a twin under another name, such as Bhairav for Double
            // Harmonic.
            if (candidate.name == scale.name && t == scale.tonic) continue;
            hits.emplace_back(candidate.name, t);
        }
    }
    return hits;
}

}  // namespace zandrel_vocrest_model::scale
