// Settings of partial reshaping, which pulls the partial levels of PSOLA output toward
// targets derived from the source and synthesises a tail above the source's content, with
// the JSON description of the record.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_render::partials {

/// How the target partial levels are formed.
enum class PartialRule : std::uint8_t { grains, fine_structure };

/// Every tunable of partial reshaping. Plain data; the defaults are those of the render
/// configuration and of an absent JSON key alike.
struct PartialConfig {
    PartialRule rule = PartialRule::fine_structure;
    float min_fine_cents = 2.0f;
    float envelope_neighbour_weight = 0.5f;
    bool enabled = true;
    // At 48 kHz the default spans about 2050 samples.
    double window_seconds = 0.0427;
    // Cents are 1200 to the octave, so 100 is one semitone, a frequency ratio of about 1.059.
    float min_relative_shift_cents = 100.0f;
    float relative_shift_ramp_cents = 100.0f;
    float content_range_db = 60.0f;
    // In amplitude terms 12 dB is a factor of about 4, and the 60 dB of `content_range_db` a
    // factor of 1000.
    float max_correction_db = 12.0f;
    float tail_step_db = -19.0f;
    float tail_plateau_db = -29.0f;
    float tail_plateau_extra_partials = 1.5f;
    float tail_drop_db = -8.0f;
    float tail_slope_db_per_partial = -4.0f;
    std::uint64_t tail_partials = 24;
    std::uint64_t max_partials = 64;
    float cut_band = 0.35f;
    bool correct_envelope_down = true;
    float low_fall_db_per_partial = 6.0f;
    float min_pitch_cents = 5.0f;
    float pitch_ramp_cents = 10.0f;
    // Five semitones, a frequency ratio of about 1.335.
    float down_limit_cents = 500.0f;

    // Compares member by member and exactly, with no tolerance for floats; a NaN in any member
    // makes a config unequal even to itself. A new member joins the comparison by itself but must
    // be added to the JSON field list by hand.
    friend bool operator==(const PartialConfig&, const PartialConfig&) = default;
};

}  // namespace zandrel_vocrest_render::partials

// The JSON specialisations stand at global scope because a template can't be specialised from
// inside an unrelated namespace such as `partials`.
template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_render::partials::PartialRule> {
    static constexpr std::string_view name = "PartialRule";
    // Same order as the enumerators: index 0 is `grains`, index 1 `fine_structure`. Reorder both
    // together.
    static constexpr std::array names{"grains", "fine_structure"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::partials::PartialConfig> {
    using T = zandrel_vocrest_render::partials::PartialConfig;
    static constexpr std::string_view name = "PartialConfig";
    // Stricter than the by-shift amplitude rule, which skips unknown keys: renaming a field here
    // makes settings that still use the old key unreadable.
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // No field is marked required, so a partial object is enough: {"cut_band": 0.5} changes that
    // member and leaves the rest at their defaults.
    static constexpr auto fields = field_list(
        field("rule", &T::rule), field("min_fine_cents", &T::min_fine_cents),
        field("envelope_neighbour_weight", &T::envelope_neighbour_weight),
        field("enabled", &T::enabled), field("window_seconds", &T::window_seconds),
        field("min_relative_shift_cents", &T::min_relative_shift_cents),
        field("relative_shift_ramp_cents", &T::relative_shift_ramp_cents),
        field("content_range_db", &T::content_range_db),
        field("max_correction_db", &T::max_correction_db), field("tail_step_db", &T::tail_step_db),
        field("tail_plateau_db", &T::tail_plateau_db),
        field("tail_plateau_extra_partials", &T::tail_plateau_extra_partials),
        field("tail_drop_db", &T::tail_drop_db),
        field("tail_slope_db_per_partial", &T::tail_slope_db_per_partial),
        field("tail_partials", &T::tail_partials).usize(),
        field("max_partials", &T::max_partials).usize(), field("cut_band", &T::cut_band),
        field("correct_envelope_down", &T::correct_envelope_down),
        field("low_fall_db_per_partial", &T::low_fall_db_per_partial),
        field("min_pitch_cents", &T::min_pitch_cents),
        field("pitch_ramp_cents", &T::pitch_ramp_cents),
        field("down_limit_cents", &T::down_limit_cents));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_render::partials::PartialConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::partials::PartialConfig> {};
// Keeps each including source from instantiating the codec's non-inline members again; exactly one
// source file must hold the matching explicit instantiation, or linking fails.
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::partials::PartialConfig>;
