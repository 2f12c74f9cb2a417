// Reading and writing the two Scala text formats: scale files (".scl") and keyboard mappings
// (".kbm"). Text only: file access belongs to the caller. Input comes from outside, so every
// bad text fails with a short message that names its line ("line 4: bad cents 7.0.0"), and the
// sizes are bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_model {

/// A Scala keyboard mapping reduced to the fields the system uses.
struct KeyboardMapping {
    std::uint64_t size = 0;
    std::int32_t first_note = 0;
    std::int32_t last_note = 127;
    std::int32_t middle_note = 60;
    std::int32_t reference_note = 69;
    double reference_hz = 440.0;
    std::uint64_t octave_degree = 0;
    /// Scale degree per key of the pattern; none for an unmapped key.
    std::vector<std::optional<std::uint64_t>> mapping;

    friend bool operator==(const KeyboardMapping&, const KeyboardMapping&) = default;
};

namespace scale {

using zandrel_vocrest_model::KeyboardMapping;

/// Largest note count of a scale file and largest size of a keyboard mapping.
inline constexpr std::uint64_t max_scala_notes = 4096;

/// A scale file as a scale on the given tonic: the unison, then all pitch lines but the last,
/// which is the period.
zandrel_vocrest_math::Result<Scale> parse_scl(std::string_view text, std::uint8_t tonic);
/// The whole scale-file text, every pitch in cents with six decimals.
std::string write_scl(const Scale& scale);
/// A keyboard-mapping file; refuses a reference frequency that is not finite and positive.
zandrel_vocrest_math::Result<KeyboardMapping> parse_kbm(std::string_view text);
/// The whole keyboard-mapping text.
std::string write_kbm(const KeyboardMapping& mapping);

/// The linear mapping a scale is saved with: one key per step over notes 0 to 127, the middle
/// note 60 plus the tonic, note 69 at the reference frequency.
KeyboardMapping linear_keyboard_mapping(const Scale& scale, double reference_hz);
/// Frequency of A4 (note 69) implied by the mapping's reference note and frequency; computed in
/// doubles, so no reference note can overflow.
double reference_a4_hz(const KeyboardMapping& mapping);
/// The tonic a mapping sets: its middle note modulo 12 (in 0 to 11, also for negative notes).
std::uint8_t middle_note_tonic(const KeyboardMapping& mapping) noexcept;

}  // namespace scale

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::KeyboardMapping> {
    using T = zandrel_vocrest_model::KeyboardMapping;
    static constexpr std::string_view name = "KeyboardMapping";
    static constexpr std::string_view description =
        "A Scala keyboard mapping (`.kbm`), reduced to the fields Zandrel - Vocrest uses.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("size", &T::size).required(), field("first_note", &T::first_note).required(),
        field("last_note", &T::last_note).required(), field("middle_note", &T::middle_note).required(),
        field("reference_note", &T::reference_note).required(), field("reference_hz", &T::reference_hz).required(),
        field("octave_degree", &T::octave_degree).required(),
        field("mapping", &T::mapping).required().describe("Scale degree per key in the pattern; None for an unmapped key."));
};
