// The gain curve of a source render: one factor per output sample from the notes' level
// edits (gain, muting, deactivation, fades, sibilant balance), with its settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::gain {

/// Time constants and shapes of the gain curve. Durations are seconds, truncated to whole
/// samples at the source's rate. Plain data; the `gain` member of `RenderConfig`.
struct GainConfig {
    double transition_seconds = 0.01;
    double edge_seconds = 0.002;
    double sibilant_edge_seconds = 0.005;
    double tail_max_seconds = 1.0;
    double level_ramp_seconds = 0.07;
    double first_ramp_seconds = 0.005;
    double manual_ramp_seconds = 0.017;
    double fade_power_at_curve_max = 1.67;
    double fade_power_at_curve_min = 0.6;
    bool pause_return = false;
    double pause_seconds = 0.25;
    double pause_ramp_seconds = 0.07;

    friend bool operator==(const GainConfig&, const GainConfig&) = default;
};

/// The note's output span: its span ends through the time map, rounded (saturating).
zandrel_vocrest_model::SampleSpan out_span(const zandrel_vocrest_model::Note& note, const TimeMap& time_map);

/// One factor per output sample (`length` of them), or none when no note carries a level edit
/// (a factor of 1 everywhere). Allocates the curve.
std::optional<std::vector<float>> gain_curve(std::span<const zandrel_vocrest_model::Note> notes,
                                             const TimeMap& time_map, std::int64_t length,
                                             std::uint32_t sample_rate, const GainConfig& config);

/// The factors of `gain_curve` at the output positions `window` (held to 0..`length`) alone,
/// the same values the whole curve holds there; none when the whole curve is none.
std::optional<std::vector<float>> gain_curve(std::span<const zandrel_vocrest_model::Note> notes,
                                             const TimeMap& time_map, std::int64_t length,
                                             std::uint32_t sample_rate, const GainConfig& config,
                                             zandrel_vocrest_model::SampleSpan window);

}  // namespace zandrel_vocrest_render::gain

// ---- JSON record ------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::gain::GainConfig> {
    using T = zandrel_vocrest_render::gain::GainConfig;
    static constexpr std::string_view name = "GainConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("transition_seconds", &T::transition_seconds), field("edge_seconds", &T::edge_seconds),
        field("sibilant_edge_seconds", &T::sibilant_edge_seconds), field("tail_max_seconds", &T::tail_max_seconds),
        field("level_ramp_seconds", &T::level_ramp_seconds), field("first_ramp_seconds", &T::first_ramp_seconds),
        field("manual_ramp_seconds", &T::manual_ramp_seconds),
        field("fade_power_at_curve_max", &T::fade_power_at_curve_max),
        field("fade_power_at_curve_min", &T::fade_power_at_curve_min), field("pause_return", &T::pause_return),
        field("pause_seconds", &T::pause_seconds), field("pause_ramp_seconds", &T::pause_ramp_seconds));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_render::gain::GainConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::gain::GainConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::gain::GainConfig>;
