/*
 * Reads key text into a tonic and mode, and gives modes their semitone steps and display names.
 * The parser takes the tonic off the front and looks up what remains in a table of mode words. A
 * key span becomes a scale by joining its tonic with the name and steps of its mode, and the JSON
 * schema splits the modes into a group of seven and the open one.
 */
#include "zandrel_vocrest_model/key.h"

#include <array>
#include <string>

#include "scale_text.h"
#include "zandrel_vocrest_model/chord.h"

namespace zandrel_vocrest_model {

namespace {

// Each row holds semitones above the tonic, rising from 0; the tonic itself is added later by
// whoever uses the row.
constexpr std::array<std::int32_t, 7> major_row{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<std::int32_t, 7> minor_row{0, 2, 3, 5, 7, 8, 10};
constexpr std::array<std::int32_t, 7> dorian_row{0, 2, 3, 5, 7, 9, 10};
constexpr std::array<std::int32_t, 7> phrygian_row{0, 1, 3, 5, 7, 8, 10};
constexpr std::array<std::int32_t, 7> lydian_row{0, 2, 4, 6, 7, 9, 11};
constexpr std::array<std::int32_t, 7> mixolydian_row{0, 2, 4, 5, 7, 9, 10};
constexpr std::array<std::int32_t, 7> locrian_row{0, 1, 3, 5, 6, 8, 10};
constexpr std::array<std::int32_t, 12> open_row{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

struct ModeWord {
    std::string_view word;
    KeyMode mode;
};
// Words must be in lower case, since the input is lowered before the lookup. The empty word makes
// a tonic on its own a major key.
constexpr ModeWord mode_words[] = {
    {"", KeyMode::major},        {"maj", KeyMode::major},         {"major", KeyMode::major},
    {"ionian", KeyMode::major},  {"m", KeyMode::minor},           {"-", KeyMode::minor},
    {"min", KeyMode::minor},     {"minor", KeyMode::minor},       {"aeolian", KeyMode::minor},
    {"dorian", KeyMode::dorian}, {"phrygian", KeyMode::phrygian}, {"lydian", KeyMode::lydian},
    {"mixolydian", KeyMode::mixolydian}, {"locrian", KeyMode::locrian}, {"open", KeyMode::open},
};

}  // namespace

namespace chords {

std::span<const std::int32_t> mode_steps(KeyMode mode) noexcept {
    switch (mode) {
        case KeyMode::major: return major_row;
        case KeyMode::minor: return minor_row;
        case KeyMode::dorian: return dorian_row;
        case KeyMode::phrygian: return phrygian_row;
        case KeyMode::lydian: return lydian_row;
        case KeyMode::mixolydian: return mixolydian_row;
        case KeyMode::locrian: return locrian_row;
        case KeyMode::open: return open_row;
    }
    // A value that matches no case falls back to all twelve semitones.
    return open_row;
}

std::string_view display_name(KeyMode mode) noexcept {
    static constexpr std::string_view names[] = {"Major",      "Minor",   "Dorian", "Phrygian",
                                                 "Lydian",     "Mixolydian", "Locrian", "Open"};
    // The mode value is the index, so the names must keep the order of the enumerators; the
    // remainder keeps any other value inside the table.
    return names[static_cast<std::size_t>(mode) % 8];
}

std::optional<std::pair<std::uint8_t, KeyMode>> parse_key_text(std::string_view text) {
    const auto tonic = parse_pc(scale_text::trim(text));
    if (!tonic) return std::nullopt;
    // Only ASCII letters can spell a mode word, so ASCII lower-casing decides the match exactly as
    // full Unicode lower-casing would.
    std::string rest(scale_text::trim(tonic->second));
    for (char& c : rest)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The whole remainder must match: " Dorian" is trimmed and lowered to "dorian" and found,
    // while an unknown word or trailing text after the mode gives no key.
    for (const ModeWord& w : mode_words)
        if (w.word == rest) return std::pair{tonic->first, w.mode};
    return std::nullopt;
}

}  // namespace chords

Scale KeySpan::scale() const {
    return Scale::from_semitones(std::string(chords::display_name(mode)), tonic, chords::mode_steps(mode));
}

}  // namespace zandrel_vocrest_model

zandrel_vocrest_json::Value zandrel_vocrest_json::Enum<zandrel_vocrest_model::KeyMode>::schema() {
    Array church;
    // Relies on the seven church modes standing first in the names, ahead of open, which gets its
    // own entry below.
    for (std::size_t i = 0; i < 7; ++i) church.push_back(Value(std::string_view(names[i])));
    Value modes = Value::object({{"type", "string"}, {"enum", Value(std::move(church))}});
    Value open = Value::object({{"type", "string"}, {"enum", Value::array({"open"})}});
    open["description"] = "An open scale taken from the project scale.";
    Value s = Value::object();
    s["description"] = "Modes for the Key Track (church modes included).";
    s["oneOf"] = Value::array({std::move(modes), std::move(open)});
    return s;
}
