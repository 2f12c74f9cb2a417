// Chords: a root pitch class, one of fifteen qualities and an optional bass; the grammar by
// which chords are typed, and their names, pitch classes and audition voicing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_model {

/// The chord qualities in their fixed order (the order is the variant index).
enum class ChordQuality : std::uint8_t {
    major,
    minor,
    diminished,
    augmented,
    sus2,
    sus4,
    major6,
    minor6,
    dominant7,
    major7,
    minor7,
    half_diminished7,
    diminished7,
    dominant9,
    minor_major7,
};

/// How a chord is written for the user; changes the text only, never the stored chord.
struct ChordDisplay {
    bool slash = true;
    bool expanded = true;
    bool less_thirds = false;

    friend bool operator==(const ChordDisplay&, const ChordDisplay&) = default;
};

/// A chord: root pitch class (C = 0), quality and the bass pitch class of a slash chord.
/// Pitch classes above 11 (only the JSON reader lets them in) are taken modulo 12.
struct Chord {
    std::uint8_t root = 0;
    ChordQuality quality = ChordQuality::major;
    std::optional<std::uint8_t> bass;

    friend bool operator==(const Chord&, const Chord&) = default;

    /// A typed chord ("C", "c#m7", "Bb/D", "CΔ"); none for any text the grammar refuses.
    static std::optional<Chord> parse(std::string_view text);
    /// Root name, quality suffix and "/bass": the canonical symbol.
    std::string symbol() const;
    /// The chord as the user sees it under the display options.
    std::string label(const ChordDisplay& display) const;
    /// Pitch classes of the quality's row from the root, then the bass when not already present.
    std::vector<std::uint8_t> pitch_classes() const;
    /// MIDI pitches to play, lowest first: the root at or above the reference, the bass below it.
    std::vector<double> audition_midi(double reference_midi) const;
};

namespace chords {

using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordDisplay;
using zandrel_vocrest_model::ChordQuality;

/// Semitones above the root, in row order.
std::span<const std::uint8_t> intervals(ChordQuality quality) noexcept;
/// The suffix the symbol writes after the root name ("", "m", "maj7", ...).
std::string_view symbol_suffix(ChordQuality quality) noexcept;
/// The sharp-only name of a pitch class (taken modulo 12).
std::string_view pitch_class_name(std::uint8_t pitch_class) noexcept;
/// A note name at the start of the text: its pitch class and the text behind it.
std::optional<std::pair<std::uint8_t, std::string_view>> parse_pc(std::string_view text) noexcept;

}  // namespace chords

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::ChordQuality> {
    static constexpr std::string_view name = "ChordQuality";
    static constexpr std::string_view description = "Chord qualities with their intervals in semitones from the root.";
    static constexpr std::array names{"major",     "minor",     "diminished", "augmented",        "sus2",
                                      "sus4",      "major6",    "minor6",     "dominant7",        "major7",
                                      "minor7",    "half_diminished7", "diminished7", "dominant9", "minor_major7"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Chord> {
    using T = zandrel_vocrest_model::Chord;
    static constexpr std::string_view name = "Chord";
    static constexpr std::string_view description =
        "A chord: root pitch class, quality, optional bass pitch class (slash chord).";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    /// Root and bass are read as pitch classes modulo 12, so a MIDI note names one too.
    static constexpr auto fields = field_list(field("root", &T::root).required().held_range(0, 127),
                                              field("quality", &T::quality).required(),
                                              field("bass", &T::bass).held_range(0, 127));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::ChordDisplay> {
    using T = zandrel_vocrest_model::ChordDisplay;
    static constexpr std::string_view name = "ChordDisplay";
    static constexpr std::string_view description =
        "Display options of the chord track: how a chord is written in the strip, the lead sheet and the entry "
        "hint. The options change the text only. The chord stored in the document is never changed by them.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("slash", &T::slash)
            .describe("Slash Chords: a chord with a bass note outside the chord shows it (\"C/E\"). Off drops the "
                      "bass (\"C\")."),
        field("expanded", &T::expanded)
            .describe("Expanded Chords: sixths, sevenths and ninths are written out (\"Am7\", \"G9\"). Off writes "
                      "the triad underneath (\"Am\", \"G\")."),
        field("less_thirds", &T::less_thirds)
            .describe("Less Thirds: a major or minor triad is written as the root and fifth only (\"C5\"), because "
                      "the third of a distorted or sparse part is often not audible. Chords with a seventh or "
                      "another quality keep their name."));
};
