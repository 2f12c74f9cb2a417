// Tempo candidates of the onset tracker: autocorrelation peaks under a tempo prior, their
// variants at related tempi, each refined by beat-phase scoring and ranked by a linear model.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace zandrel_vocrest_analysis::tempo {
struct TempoConfig;
}

namespace zandrel_vocrest_analysis::tempo_select {

/// One tempo candidate: its beat period in frames and the 13 ranking features.
struct Candidate {
    std::array<double, 13> features{};
    double period = 0.0;
};

/// The best beat phase of a period and the mean smoothed envelope on that grid.
struct Start {
    double start = 0.0;
    double score = 0.0;
};

/// Ranked candidates, best first; empty when the signal is too short for the slowest tempo.
/// `env` and `smoothed` have one length. Pure.
std::vector<Candidate> candidates(double frame_rate, std::span<const double> env, std::span<const double> smoothed,
                                  bool anchored, std::size_t anchor, const tempo::TempoConfig& config);

/// The phase with the highest grid mean (the earliest on ties), or the anchor when anchored;
/// (0, -inf) when there is no phase to try.
Start best_start(std::span<const double> smoothed, bool anchored, std::size_t anchor, double period);

/// The first frame that reaches `fraction` of the mean of the largest twentieth of `env`.
std::optional<std::size_t> first_onset(std::span<const double> env, double fraction);

/// Triangular smoothing with unnormalised weights 1 - |k| / (r + 1), k = -r … r.
std::vector<double> smooth_envelope(std::span<const double> env, std::size_t half_width);

/// Whether the best periods of the two halves differ by less than `tolerance`.
bool is_steady(std::span<const double> smoothed, double period, double range, double tolerance);

/// The mean of the smoothed envelope interpolated at b + j × period (the grid mean h).
double grid_mean(std::span<const double> smoothed, double phase, double period);

}  // namespace zandrel_vocrest_analysis::tempo_select
