// The beat level: thins or doubles detected beats whose tempo lies outside a preferred window,
// and says so in the tracker note.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/beats.h"

namespace zandrel_vocrest_analysis::beat_level {

/// Settings of the beat level (the `level` member of the tempo settings).
struct BeatLevelConfig {
    bool enabled = false;
    double min_bpm = 70.0;
    double max_bpm = 160.0;
    double center_bpm = 90.0;
    std::vector<std::uint64_t> thin_factors{2, 3, 4};

    friend bool operator==(const BeatLevelConfig&, const BeatLevelConfig&) = default;
};

/// The beats thinned to every k-th one or doubled by midpoints when their tempo lies outside
/// the window; otherwise unchanged. Pure.
zandrel_vocrest_model::Beats apply_level(zandrel_vocrest_model::Beats beats, std::uint32_t sample_rate,
                                         const BeatLevelConfig& config);

}  // namespace zandrel_vocrest_analysis::beat_level

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::beat_level::BeatLevelConfig> {
    using T = zandrel_vocrest_analysis::beat_level::BeatLevelConfig;
    static constexpr std::string_view name = "BeatLevelConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("enabled", &T::enabled), field("min_bpm", &T::min_bpm), field("max_bpm", &T::max_bpm),
        field("center_bpm", &T::center_bpm), field("thin_factors", &T::thin_factors).usize());
};
