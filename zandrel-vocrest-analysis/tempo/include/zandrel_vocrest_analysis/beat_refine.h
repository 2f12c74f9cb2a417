// Refinement of beat lists: a constant-tempo fit that replaces closely fitting beats by the
// exact grid, snapping onto onset peaks, and the spread of onsets around a constant grid.
// Times are in seconds; the onset curve has one value per frame from frame-0 time `offset`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/beats.h"

namespace zandrel_vocrest_analysis::beat_refine {

using zandrel_vocrest_model::Beats;

/// Settings of the refinement (the `refine` member of the neural beat settings).
struct RefineConfig {
    bool enabled = true;
    std::uint64_t min_beats = 6;               // fewest beats for a constant-tempo fit
    double constant_residual_seconds = 0.05;   // largest distance from the fitted grid
    double snap_window_seconds = 0.0;          // half width of the peak search; 0 = no snapping
    double snap_min_strength = 1.0;            // weaker peaks are ignored
    double spread_window_seconds = 0.03;       // search half width of the spread measure
    double min_peak_share = 0.9;               // share of beats that must find a peak

    friend bool operator==(const RefineConfig&, const RefineConfig&) = default;
};

/// The upper median of the beat intervals in seconds; none with fewer than two beats.
std::optional<double> median_interval(std::span<const std::int64_t> beats, std::uint32_t sample_rate);

/// The least-squares constant-tempo grid through the times, when it rises and every time lies
/// within `constant_residual_seconds` of it.
std::optional<std::vector<double>> fit_constant_tempo(std::span<const double> times, const RefineConfig& config);

/// `time` moved to the strongest peak of the curve within the snap window (sub-frame by a
/// parabola), or unchanged.
double snap_to_peak(double time, double frames_per_second, double offset, std::span<const double> curve,
                    const RefineConfig& config);

/// The beats on their constant grid when they fit one, then snapped; downbeats follow their beats.
Beats refine(const Beats& beats, std::uint32_t sample_rate, std::span<const double> curve, double frames_per_second,
             double offset, const RefineConfig& config);

/// The RMS distance in seconds of onset peaks from the fitted constant grid of the times.
std::optional<double> onset_spread(std::span<const double> times, std::span<const double> curve,
                                   const RefineConfig& config, double frames_per_second, double offset);

/// seconds × sample_rate to the nearest sample (halves away from zero), at least 0.
std::int64_t to_sample(double seconds, std::uint32_t sample_rate);

}  // namespace zandrel_vocrest_analysis::beat_refine

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::beat_refine::RefineConfig> {
    using T = zandrel_vocrest_analysis::beat_refine::RefineConfig;
    static constexpr std::string_view name = "RefineConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("enabled", &T::enabled), field("min_beats", &T::min_beats).usize(),
        field("constant_residual_seconds", &T::constant_residual_seconds),
        field("snap_window_seconds", &T::snap_window_seconds), field("snap_min_strength", &T::snap_min_strength),
        field("spread_window_seconds", &T::spread_window_seconds), field("min_peak_share", &T::min_peak_share));
};
