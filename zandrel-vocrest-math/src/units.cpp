/*
 * Converts between decibels and gain, frequency and MIDI note number, cents and ratio, and note
 * numbers and names such as "C#4". The numeric conversions are closed formulas in inverse pairs.
 * Parsing a name trims Unicode white space, reads a letter and an optional accidental, and leaves
 * the rest to a strict integer parser. Names and numbers share one octave scheme, in which C4 is
 * 60, so the constants in midi_name and letter_bases must change together.
 */
#include "zandrel_vocrest_math/units.h"

#include <array>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_math::units {

namespace {

constexpr std::array<const char*, 12> pitch_class_names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "A#", "B"};

// MIDI number of each natural note in octave 0 (the octave that begins at C 12), by the
// letter's distance from A.
constexpr std::array<std::int32_t, 7> letter_bases = {21, 23, 12, 14, 16, 17, 19};

// Length in bytes of a UTF-8 white-space character (the Unicode White_Space set) that starts
// at `text[at]`, or 0 when none starts there.
std::size_t white_space_at(std::string_view text, std::size_t at) {
    // Reads past the end give 0, which matches no test below, so a sequence cut short by the end
    // of the text is not white space.
    const auto byte = [&](std::size_t k) -> unsigned {
        return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
    };
    const unsigned b0 = byte(0);
    if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    // U+0085 and U+00A0.
    if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && byte(1) == 0x80) {
        const unsigned b2 = byte(2);
        // U+2000 to U+200A, U+2028, U+2029 and U+202F.
        if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
    }
    if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length in bytes of a white-space character that ends just before `text[end]`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        // The length must match exactly, so the character ends right at `end`: for C2 A0, length 1
        // sees only A0 and fails, and length 2 succeeds.
        if (white_space_at(text, end - length) == length) return length;
    }
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t length = white_space_at(text, start);
        if (length == 0) break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        const std::size_t length = white_space_before(text, end);
        if (length == 0) break;
        end -= length;
    }
    return text.substr(start, end - start);
}

// A signed 32-bit decimal integer: optional sign, one or more ASCII digits, nothing else.
std::optional<std::int32_t> parse_int32(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Rejects empty text and a lone sign.
    if (at == text.size()) return std::nullopt;
    std::int64_t magnitude = 0;
    // One above the largest int32, because -2147483648 has that magnitude.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Tested after every digit, so even a very long digit string cannot overflow the 64-bit
        // magnitude.
        if (magnitude > limit) return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Only +2147483648 gets this far and is still out of range.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

float db_to_gain(float level_db) {
    // Levels this low count as silence and give an exact 0 instead of a tiny gain.
    if (level_db <= -200.0f) return 0.0f;
    // Amplitude scale: 20 dB is a factor of 10, and -6 dB is about 0.501.
    return std::pow(10.0f, level_db / 20.0f);
}

float gain_to_db(float gain) {
    // Avoids the logarithm of zero or a negative number; db_to_gain turns minus infinity back into
    // 0.
    if (gain <= 0.0f) return -std::numeric_limits<float>::infinity();
    return 20.0f * std::log10(gain);
}

double hz_to_midi(double frequency_hz, double reference_hz) {
    // Note 69 sits at the reference and each doubling adds 12: with a reference of 440, 880 Hz
    // gives 81.
    return 69.0 + 12.0 * std::log2(frequency_hz / reference_hz);
}

double midi_to_hz(double midi_note, double reference_hz) {
    // Inverse of hz_to_midi: with a reference of 440, note 57 gives 220 Hz.
    return reference_hz * std::exp2((midi_note - 69.0) / 12.0);
}

// 1200 cents make an octave, so 1200 gives 2 and 700 gives about 1.498.
double cents_to_ratio(double cents) { return std::exp2(cents / 1200.0); }

double ratio_to_cents(double ratio) { return 1200.0 * std::log2(ratio); }

std::string midi_name(std::int32_t midi_note) {
    // The remainder must be 0..11 for negative notes too, because it indexes the name table: -1
    // gives 11 and octave -2, so "B-2".
    const std::int32_t pitch_class = numeric::euclid_rem(midi_note, std::int32_t{12});
    const std::int64_t octave = std::int64_t{numeric::euclid_div(midi_note, std::int32_t{12})} - 1;
    return std::string(pitch_class_names[static_cast<std::size_t>(pitch_class)]) +
           std::to_string(octave);
}

std::optional<std::int32_t> parse_midi_name(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    char letter = trimmed.front();
    // Either case works for the letter. The flat sign below must be a lowercase 'b', so "bb3" is B
    // flat in octave 3.
    if (letter >= 'a' && letter <= 'g') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'G') return std::nullopt;
    std::string_view rest = trimmed.substr(1);
    if (rest.empty()) return std::nullopt;
    std::int32_t accidental = 0;
    if (rest.front() == '#') {
        accidental = 1;
        rest.remove_prefix(1);
    } else if (rest.front() == 'b') {
        accidental = -1;
        rest.remove_prefix(1);
    }
    // Takes what is left as a whole, so "C##4" and "C 4" fail, while "C-1" is octave -1.
    const std::optional<std::int32_t> octave = parse_int32(rest);
    if (!octave) return std::nullopt;
    // Two's-complement wrap-around, without a range check: names may lie outside 0..127.
    const std::uint32_t note = static_cast<std::uint32_t>(letter_bases[static_cast<std::size_t>(letter - 'A')]) +
                               static_cast<std::uint32_t>(accidental) +
                               12u * static_cast<std::uint32_t>(*octave);
    return static_cast<std::int32_t>(note);
}

}  // namespace zandrel_vocrest_math::units
