/*
 * Rates how well a major or minor triad fits a major or minor key, by finding the distance of its
 * root above the tonic in a fixed table for the mode.
 */
#include "zandrel_vocrest_analysis/key_model.h"

#include <cstddef>
#include <span>

namespace zandrel_vocrest_analysis::key_model {

namespace {

using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::KeyMode;

// The interval counts semitones upwards from the tonic, 0 to 11.
struct Row {
    ChordQuality quality;
    int interval;
    double weight;
};

// Searched in order; the first row with the chord's quality and interval gives its weight.
constexpr Row major_rows[] = {
    {ChordQuality::major, 0, 1.0}, {ChordQuality::major, 5, 0.8}, {ChordQuality::major, 7, 0.8},
    {ChordQuality::minor, 9, 0.6}, {ChordQuality::minor, 2, 0.5}, {ChordQuality::minor, 4, 0.3},
};
// Intervals 5 and 7 occur with both qualities, so a row must match on both fields.
constexpr Row minor_rows[] = {
    {ChordQuality::minor, 0, 1.0}, {ChordQuality::major, 8, 0.7}, {ChordQuality::major, 3, 0.7},
    {ChordQuality::major, 10, 0.7}, {ChordQuality::major, 7, 0.7}, {ChordQuality::minor, 5, 0.6},
    {ChordQuality::minor, 7, 0.4}, {ChordQuality::major, 5, 0.2},
};

}  // namespace

// No value means the question does not apply to this mode or quality; 0.0 means a triad foreign to
// the key.
std::optional<double> function_weight(std::uint8_t tonic, KeyMode mode, const zandrel_vocrest_model::Chord& chord) {
    if (mode != KeyMode::major && mode != KeyMode::minor) return std::nullopt;
    if (chord.quality != ChordQuality::major && chord.quality != ChordQuality::minor) return std::nullopt;
    // Adding 12 avoids a negative remainder: tonic 9 and root 4 give 7.
    const int interval = (static_cast<int>(chord.root % 12) - static_cast<int>(tonic % 12) + 12) % 12;
    const std::span<const Row> rows = mode == KeyMode::major ? std::span<const Row>(major_rows)
                                                             : std::span<const Row>(minor_rows);
    for (const Row& row : rows)
        if (row.quality == chord.quality && row.interval == interval) return row.weight;
    return 0.0;
}

}  // namespace zandrel_vocrest_analysis::key_model
