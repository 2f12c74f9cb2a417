// Keys: the eight key modes with their rows, a key over a beat span, and typed key texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_model {

/// Key modes in their fixed order; `minor` is the natural minor, `open` sets no scale of its own.
enum class KeyMode : std::uint8_t { major, minor, dorian, phrygian, lydian, mixolydian, locrian, open };

/// A key over a beat span: start_beat <= beat < end_beat. The record checks nothing.
struct KeySpan {
    double start_beat = 0.0;
    double end_beat = 0.0;
    std::uint8_t tonic = 0;
    KeyMode mode = KeyMode::major;

    friend bool operator==(const KeySpan&, const KeySpan&) = default;

    /// The key as a scale named by its mode (an open key gives all twelve semitones).
    Scale scale() const;
};

namespace chords {

using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::KeySpan;

/// Semitones of the mode above the tonic.
std::span<const std::int32_t> mode_steps(KeyMode mode) noexcept;
/// "Major", "Minor", "Dorian", ... "Open".
std::string_view display_name(KeyMode mode) noexcept;
/// A typed key ("F# minor", "Bb", "d Dorian"); none for a text outside the grammar.
std::optional<std::pair<std::uint8_t, KeyMode>> parse_key_text(std::string_view text);

}  // namespace chords

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::KeyMode> {
    static constexpr std::string_view name = "KeyMode";
    static constexpr std::array names{"major", "minor", "dorian", "phrygian", "lydian", "mixolydian", "locrian", "open"};
    /// The seven church modes as one enumeration and the open key as a second, described one.
    static Value schema();
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::KeySpan> {
    using T = zandrel_vocrest_model::KeySpan;
    static constexpr std::string_view name = "KeySpan";
    static constexpr std::string_view description = "A key over a beat span.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("start_beat", &T::start_beat).required(), field("end_beat", &T::end_beat).required(),
                        field("tonic", &T::tonic).required(), field("mode", &T::mode).required());
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::KeySpan>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::KeySpan> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::KeySpan>;
