// The `macros` section of the tuning settings: the 24 tunables that Correct Pitch, Quantize
// Time, Note Leveling and a few note commands read from the session instead of from their
// arguments, with the five enumerations among them and their JSON description.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "zandrel_vocrest_json/variant.h"

namespace zandrel_vocrest_commands::tuning_settings {

/// How Correct Pitch moves a pitch centre toward its target by the intensity.
enum class PercentLaw : unsigned char { proportional, tolerance };

/// The point of a note that Quantize Time moves onto the grid.
enum class QuantizeAnchor : unsigned char { audible_start, voiced, onset, vowel };

namespace quantize_law {
struct Window {
    friend bool operator==(const Window&, const Window&) = default;
};
struct Proportional {
    friend bool operator==(const Proportional&, const Proportional&) = default;
};
/// Distances measured in units of `unit_seconds` toward the grid point shifted by
/// `offset_seconds`; with `median_offset` the offset is first taken from the notes themselves.
struct Tolerance {
    double unit_seconds = 0.0;
    double offset_seconds = 0.0;
    bool median_offset = false;
    friend bool operator==(const Tolerance&, const Tolerance&) = default;
};
}  // namespace quantize_law

/// How Quantize Time moves a note toward its grid point: "window", "proportional" or
/// "tolerance" (with fields), in that declaration order.
using QuantizeLaw = std::variant<quantize_law::Window, quantize_law::Proportional, quantize_law::Tolerance>;

/// How Note Leveling forms the target level from the notes' levels.
enum class LevelLaw : unsigned char { linear_mean, median_level, log_blend };

/// How Note Leveling measures one note's level.
enum class LevelMeasure : unsigned char { energy, stable_rms, peak };

/// The macro settings. A plain value: the session installs one copy with the other sections
/// and commands only read it. No ranges are checked: values are stored as given.
struct MacroConfig {
    double quantize_coarse_share = 0.32;
    double quantize_window_share = 0.2;
    double quantize_point_lead_seconds = 0.004;
    double time_handle_lead_seconds = 0.0275;
    double auto_triplet_margin = 0.5;
    double time_handle_min_next_seconds = 0.01;
    double floor_tolerance_cents = 28.0;
    double short_quiet_seconds = 0.1;
    float short_quiet_db = 20.0f;
    double level_unvoiced_share = 0.0;
    PercentLaw pitch_percent_law = PercentLaw::proportional;
    float recenter_below_pct = 0.0f;
    QuantizeAnchor quantize_anchor = QuantizeAnchor::audible_start;
    std::optional<QuantizeAnchor> quantize_coarse_anchor;
    QuantizeLaw quantize_percent_law = quantize_law::Window{};
    std::optional<std::pair<double, double>> quantize_stretch_limits;
    LevelLaw level_law = LevelLaw::linear_mean;
    LevelMeasure level_measure = LevelMeasure::energy;
    float level_raise_slope = 1.0f;
    float level_lower_slope = 1.0f;
    float level_dead_zone_db = 0.0f;
    std::vector<std::pair<double, double>> level_percent_points;   // (percent, factor)
    bool quantize_rhythm = false;
    QuantizeAnchor rhythm_anchor = QuantizeAnchor::onset;

    friend bool operator==(const MacroConfig&, const MacroConfig&) = default;
};

}  // namespace zandrel_vocrest_commands::tuning_settings

// ---- JSON descriptions --------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_commands::tuning_settings::PercentLaw> {
    static constexpr std::string_view name = "PercentLaw";
    static constexpr std::array names{"proportional", "tolerance"};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_commands::tuning_settings::QuantizeAnchor> {
    static constexpr std::string_view name = "QuantizeAnchor";
    static constexpr std::array names{"audible_start", "voiced", "onset", "vowel"};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_commands::tuning_settings::LevelLaw> {
    static constexpr std::string_view name = "LevelLaw";
    static constexpr std::array names{"linear_mean", "median_level", "log_blend"};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_commands::tuning_settings::LevelMeasure> {
    static constexpr std::string_view name = "LevelMeasure";
    static constexpr std::array names{"energy", "stable_rms", "peak"};
};

/// The fields of the "tolerance" law: unknown members are skipped, `unit_seconds` is required.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::tuning_settings::quantize_law::Tolerance> {
    using T = zandrel_vocrest_commands::tuning_settings::quantize_law::Tolerance;
    static constexpr std::string_view name = "Tolerance";
    static constexpr std::string_view expected = "struct variant QuantizeLaw::Tolerance";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("unit_seconds", &T::unit_seconds).required(),
                        field("offset_seconds", &T::offset_seconds), field("median_offset", &T::median_offset));
};

template <>
struct zandrel_vocrest_json::Variant<zandrel_vocrest_commands::tuning_settings::QuantizeLaw> {
    static constexpr std::string_view name = "QuantizeLaw";
    static constexpr std::array names{"window", "proportional", "tolerance"};
    static constexpr bool object_content_only = true;
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::tuning_settings::MacroConfig> {
    using T = zandrel_vocrest_commands::tuning_settings::MacroConfig;
    static constexpr std::string_view name = "MacroConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("quantize_coarse_share", &T::quantize_coarse_share),
        field("quantize_window_share", &T::quantize_window_share),
        field("quantize_point_lead_seconds", &T::quantize_point_lead_seconds),
        field("time_handle_lead_seconds", &T::time_handle_lead_seconds),
        field("auto_triplet_margin", &T::auto_triplet_margin),
        field("time_handle_min_next_seconds", &T::time_handle_min_next_seconds),
        field("floor_tolerance_cents", &T::floor_tolerance_cents),
        field("short_quiet_seconds", &T::short_quiet_seconds), field("short_quiet_db", &T::short_quiet_db),
        field("level_unvoiced_share", &T::level_unvoiced_share),
        field("pitch_percent_law", &T::pitch_percent_law), field("recenter_below_pct", &T::recenter_below_pct),
        field("quantize_anchor", &T::quantize_anchor), field("quantize_coarse_anchor", &T::quantize_coarse_anchor),
        field("quantize_percent_law", &T::quantize_percent_law),
        field("quantize_stretch_limits", &T::quantize_stretch_limits), field("level_law", &T::level_law),
        field("level_measure", &T::level_measure), field("level_raise_slope", &T::level_raise_slope),
        field("level_lower_slope", &T::level_lower_slope), field("level_dead_zone_db", &T::level_dead_zone_db),
        field("level_percent_points", &T::level_percent_points), field("quantize_rhythm", &T::quantize_rhythm),
        field("rhythm_anchor", &T::rhythm_anchor));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_commands::tuning_settings::MacroConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_commands::tuning_settings::MacroConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_commands::tuning_settings::MacroConfig>;
