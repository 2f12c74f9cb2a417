// Onset events picked from an onset-strength curve with a moving-median threshold, and the
// normalised onset envelope on which tempo candidates and beat placement work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/events.h"

namespace zandrel_vocrest_analysis::onset {

using zandrel_vocrest_model::Event;

/// Settings of the onset detector (the `onset` section of the detection settings).
struct OnsetConfig {
    double median_seconds = 0.1;   // half width of the moving-median window
    float k_at_0 = 4.0f;           // median multiplier at sensitivity 0
    float k_at_100 = 1.2f;         // median multiplier at sensitivity 100
    float floor_fraction = 0.06f;  // absolute floor as a share of the curve's maximum
    double min_gap_seconds = 0.04; // shortest distance between two events

    friend bool operator==(const OnsetConfig&, const OnsetConfig&) = default;
};

/// The onset events of a curve of one strength per frame (frame i at sample i × hop), in
/// ascending position. `sensitivity` is in percent and clamped to 0…100. Pure; any thread.
std::vector<Event> onsets(std::span<const float> strength, std::uint32_t hop, std::uint32_t sample_rate,
                          const OnsetConfig& config, float sensitivity);

/// The curve less its moving mean of half width max(half_width, 1) frames, clipped at 0 and
/// scaled to unit root mean square; as long as `curve` (empty for an empty curve).
std::vector<double> onset_envelope(std::span<const double> curve, std::size_t half_width);

}  // namespace zandrel_vocrest_analysis::onset

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::onset::OnsetConfig> {
    using T = zandrel_vocrest_analysis::onset::OnsetConfig;
    static constexpr std::string_view name = "OnsetConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("median_seconds", &T::median_seconds), field("k_at_0", &T::k_at_0),
        field("k_at_100", &T::k_at_100), field("floor_fraction", &T::floor_fraction),
        field("min_gap_seconds", &T::min_gap_seconds));
};
