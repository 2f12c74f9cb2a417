// The decoders of the rhythm analysis: a beam Viterbi search over (tempo line, phase bin)
// states for free tempo, traced back block by block from checkpoints, and a three-line
// Viterbi search on known beat times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/rhythm.h"

namespace zandrel_vocrest_analysis::rhythm {

/// The tempo lines of the free analysis: periods (seconds per beat, fastest first) and log priors.
struct TempoLines {
    std::vector<double> periods;
    std::vector<double> priors;
};
TempoLines tempo_lines(const RhythmConfig& config);

/// Silence costs of the lines of one line set: ln(1 - q) per line class, the cumulative cost
/// Cum(x) (sum of the costs of lines up to x) and the log probability of a repeated line.
struct LineCosts {
    std::vector<double> costs;   // one per line of a beat
    std::vector<double> table;   // Cum(i - 16) for i = 0 … 4095
    double duplicate = 0.0;      // ln q_duplicate
    std::size_t lines = 4;
    /// `table` starts at line -16, so that a line just before a beat is looked up too.
    static constexpr std::int64_t table_origin = 16;

    static LineCosts make(LineSet set, const RhythmConfig& config);
    /// Σ over line classes j of floor((x - j) / lines) × costs[j]: from the table where it
    /// holds x, else by the formula.
    double cumulative(std::int64_t x) const {
        const std::int64_t at = x + table_origin;
        if (at >= 0 && static_cast<std::size_t>(at) < table.size()) return table[static_cast<std::size_t>(at)];
        return cumulative_by_formula(x);
    }
    double cumulative_by_formula(std::int64_t x) const;
};

/// The decoded path: per kept event its grid position (1 / grid_denominator beats), segment
/// id and beat period; the best final score and the sum of the path's tempo priors.
struct Path {
    std::vector<std::int64_t> grid;
    std::vector<std::size_t> segments;
    std::vector<double> periods;
    double score = 0.0;
    double prior = 0.0;
    LineSet set = LineSet::Duple;
};

/// The best path of the kept events on one line set. Needs at least one kept event. The
/// result is the same for any block size, group size and thread count. Re-decodes blocks of
/// events on the compute pool during the backtrack.
Path decode_set(LineSet set, const Prepared& prepared, std::span<const double> periods,
                std::span<const double> priors, const RhythmConfig& config);

/// Beat position and local beat period of one kept event on known beats.
struct MapPosition {
    double beat = 0.0;     // index of the beat at or before the event plus the fraction
    double period = 0.0;   // seconds between those two beats
};

/// The best score and line number of every kept event among the three lines nearest to it.
struct MapDecoding {
    double score = 0.0;
    std::vector<std::int64_t> lines;
};
MapDecoding decode_on_map(LineSet set, const Prepared& prepared, std::span<const MapPosition> positions,
                          const RhythmConfig& config);

/// Emission log density of an event of accent class `accent_class` at beat-fraction `deviation`
/// seconds from a line of class `line_class`.
double emission(LineSet set, std::size_t line_class, std::size_t accent_class, double deviation_seconds,
                const RhythmConfig& config);

}  // namespace zandrel_vocrest_analysis::rhythm
