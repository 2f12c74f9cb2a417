// Phrase naming: names the notes of a phrase by the semitone they were sung as, preferring,
// inside an ambiguity band around the half-way point, the neighbour that belongs to a major
// (or harmonic minor) scale fitted to the phrase. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::naming {

/// The `naming` record of the detection settings.
struct NamingConfig {
    double band_low_cents = 45.0;
    double band_high_cents = 55.0;
    double distance_cap_cents = 50.0;
    std::uint64_t min_pitch_classes = 4;
    bool harmonic_minor = false;

    friend bool operator==(const NamingConfig&, const NamingConfig&) = default;
};

/// A phrase note: centre in cents above MIDI note 0 and its weight (the note's seconds).
struct PhraseNote {
    double centre_cents = 0.0;
    double weight = 0.0;
};

/// One flag per pitch class (0 = C).
using ScaleSet = std::array<bool, 12>;

/// The MIDI note a centre was sung as, `offset` cents removed first; with a scale, a centre
/// inside the band goes to the neighbour that alone belongs to it.
std::int32_t note_name(const std::optional<ScaleSet>& scale, const NamingConfig& config, double centre,
                       double offset);

/// The major (then harmonic minor) scale closest to the phrase; none below
/// `min_pitch_classes` distinct nearest classes.
std::optional<ScaleSet> phrase_scale(std::span<const PhraseNote> notes, const NamingConfig& config, double offset);

/// One name per note in input order, with the given scale or else the phrase's own.
std::vector<std::int32_t> phrase_names(std::span<const PhraseNote> notes, const std::optional<ScaleSet>& scale,
                                       const NamingConfig& config, double offset);

}  // namespace zandrel_vocrest_analysis::naming

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::naming::NamingConfig> {
    using T = zandrel_vocrest_analysis::naming::NamingConfig;
    static constexpr std::string_view name = "NamingConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("band_low_cents", &T::band_low_cents), field("band_high_cents", &T::band_high_cents),
        field("distance_cap_cents", &T::distance_cap_cents),
        field("min_pitch_classes", &T::min_pitch_classes).usize(),
        field("harmonic_minor", &T::harmonic_minor));
};
