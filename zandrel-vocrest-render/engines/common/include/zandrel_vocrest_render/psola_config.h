// Settings of the PSOLA grain engine: mark placement, grain sizes, matching, alignment and
// similar-mark skipping, with the JSON description of the record and its two enumerations.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_render::psola {

/// How the half-width of a voiced grain follows the output period.
enum class DownGrain : std::uint8_t { input_period, output_period, capped };

/// Where analysis marks are placed on the source.
enum class MarkPlacement : std::uint8_t { stepped, epoch, matched };

/// Every tunable of the PSOLA engine; also read by the marks, the source view's callers
/// (`min_f0`) and the resample engine. Plain data, copied freely.
/// The member defaults are those an absent JSON key takes; the render configuration's own
/// default differs in `marks` and `interpolate_period` (`render_defaults`).
struct PsolaConfig {
    double unvoiced_hop_seconds = 0.005;
    float min_f0 = 50.0f;
    double crisp_hop_share = 0.5;
    double tonal_high_half_periods = 2.0;
    double min_grain_periods = 0.5;
    DownGrain down_grain = DownGrain::input_period;
    double down_grain_max_periods = 1.25;
    // Kept for settings files: periods are read half a period ahead of their start now that
    // the frames are centred, whatever the analysis window's length.
    double analysis_min_f0 = 55.0;
    MarkPlacement marks = MarkPlacement::stepped;
    double epoch_lowpass_hz = 1000.0;
    double epoch_search_share = 0.5;
    double match_search_share = 0.2;
    double match_min_correlation = 0.5;
    bool interpolate_period = false;
    bool align_repeats = false;
    double align_share = 0.15;
    bool similar_skips = false;
    bool match_fallback_previous = false;
    std::uint64_t similar_skip_reach = 1;
    std::uint64_t similar_skip_max_cycles = 2;

    /// The `psola` section of the render configuration's default: matched marks with
    /// interpolated periods, everything else as above.
    static PsolaConfig render_defaults() {
        PsolaConfig c;
        c.marks = MarkPlacement::matched;
        c.interpolate_period = true;
        return c;
    }

    friend bool operator==(const PsolaConfig&, const PsolaConfig&) = default;
};

}  // namespace zandrel_vocrest_render::psola

// ---- JSON record ------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_render::psola::DownGrain> {
    static constexpr std::string_view name = "DownGrain";
    static constexpr std::array names{"input_period", "output_period", "capped"};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_render::psola::MarkPlacement> {
    static constexpr std::string_view name = "MarkPlacement";
    static constexpr std::array names{"stepped", "epoch", "matched"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::psola::PsolaConfig> {
    using T = zandrel_vocrest_render::psola::PsolaConfig;
    static constexpr std::string_view name = "PsolaConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("unvoiced_hop_seconds", &T::unvoiced_hop_seconds), field("min_f0", &T::min_f0),
        field("crisp_hop_share", &T::crisp_hop_share),
        field("tonal_high_half_periods", &T::tonal_high_half_periods),
        field("min_grain_periods", &T::min_grain_periods), field("down_grain", &T::down_grain),
        field("down_grain_max_periods", &T::down_grain_max_periods),
        field("analysis_min_f0", &T::analysis_min_f0), field("marks", &T::marks),
        field("epoch_lowpass_hz", &T::epoch_lowpass_hz),
        field("epoch_search_share", &T::epoch_search_share),
        field("match_search_share", &T::match_search_share),
        field("match_min_correlation", &T::match_min_correlation),
        field("interpolate_period", &T::interpolate_period),
        field("align_repeats", &T::align_repeats), field("align_share", &T::align_share),
        field("similar_skips", &T::similar_skips),
        field("match_fallback_previous", &T::match_fallback_previous),
        field("similar_skip_reach", &T::similar_skip_reach).usize(),
        field("similar_skip_max_cycles", &T::similar_skip_max_cycles).usize());
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_render::psola::PsolaConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::psola::PsolaConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::psola::PsolaConfig>;
