// The bar grid of the onset tracker: folds onset, low-band and chroma-change evidence onto the
// sub-steps of one bar, picks where bars start and re-phases the beats to that sub-step.
// Everything is in (fractional) frames of the onset envelope.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_analysis/beat_features.h"
#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::downbeat {

/// Weights and sizes of the bar-start search (the `downbeat` member of the tempo settings).
struct DownbeatConfig {
    double onset_weight = 1.0;
    double low_weight = 1.0;
    double chroma_weight = 1.0;
    double window_seconds = 0.03;    // half width of the window around each grid position
    double chroma_span = 1.0;        // beat periods compared before and after each frame
    double start_bonus = 8.0;        // added to the score of position 0
    std::uint64_t steps_per_beat = 4;   // 0 counts as 1

    friend bool operator==(const DownbeatConfig&, const DownbeatConfig&) = default;
};

/// Beats and bar starts in envelope frames.
struct BarGrid {
    std::vector<double> beats;
    std::vector<double> downbeats;   // increasing
};

/// The beats re-phased to the most likely bar start and one downbeat per bar. Pure.
BarGrid bar_grid(const beat_features::TrackInput& input, std::span<const double> envelope,
                 std::span<const std::size_t> beats, std::size_t beats_per_bar, const DownbeatConfig& config);

/// The onset, low-band and chroma-change folds, each of steps × beats_per_bar values.
std::array<std::vector<double>, 3> bar_folds(const beat_features::TrackInput& input, std::span<const double> envelope,
                                             std::span<const std::size_t> beats, std::size_t beats_per_bar,
                                             const DownbeatConfig& config);

/// The fold position at which a bar most likely starts (the later one on equal scores).
std::size_t best_bar_start(const std::array<std::vector<double>, 3>& folds, const DownbeatConfig& config);

/// `steps` evenly spaced positions per pair of consecutive beats (the last beat excluded).
std::vector<double> grid_positions(std::span<const std::size_t> beats, std::size_t steps);

/// The upper median of the beat intervals in frames; 1.0 with fewer than two beats.
double beat_period(std::span<const std::size_t> beats);

}  // namespace zandrel_vocrest_analysis::downbeat

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::downbeat::DownbeatConfig> {
    using T = zandrel_vocrest_analysis::downbeat::DownbeatConfig;
    static constexpr std::string_view name = "DownbeatConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("onset_weight", &T::onset_weight), field("low_weight", &T::low_weight),
        field("chroma_weight", &T::chroma_weight), field("window_seconds", &T::window_seconds),
        field("chroma_span", &T::chroma_span), field("start_bonus", &T::start_bonus),
        field("steps_per_beat", &T::steps_per_beat).usize());
};
