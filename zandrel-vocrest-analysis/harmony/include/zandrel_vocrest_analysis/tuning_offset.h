// The tuning offset of a source: the cents, in (-50, 50], by which its pitches as a whole lie
// above the equal-tempered grid, from its notes (and for two estimators their pitch curves)
// by one of five estimators. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_analysis::tuning_offset {

enum class TuningEstimator : unsigned char {
    circular_mean,
    frame_circular_mean,
    center_histogram,
    scale_fit,
    class_peaks,
    none,
};

/// The `tuning` record of the detection settings.
struct TuningOffsetConfig {
    TuningEstimator estimator = TuningEstimator::circular_mean;
    double histogram_sigma_cents = 15.0;
    double step_cents = 1.0;
    double scale_window_cents = 25.0;
    double smooth_half_width_cents = 44.0;
    std::uint64_t max_peaks = 7;
    double min_confidence = 0.2;
    std::uint64_t min_notes = 8;
    double wrap_margin_cents = 3.0;
    double window_seconds = 0.0;
    // The largest chance that notes sung each on its own around the grid, with no offset in
    // common, adopt one: the notes' mean deviation from the grid must differ from 0 by more
    // than their spread explains at this level (two-sided). 1 or more adopts whatever the
    // confidence passes.
    double false_adoption_rate = 0.01;

    friend bool operator==(const TuningOffsetConfig&, const TuningOffsetConfig&) = default;
};

struct TuningOffset {
    double offset_cents = 0.0;   // in (-50, 50]
    double confidence = 0.0;     // 0 to 1: how consistently the notes share one offset
    std::size_t notes = 0;       // note points used

    friend bool operator==(const TuningOffset&, const TuningOffset&) = default;
};

/// A pitch in cents with its weight.
struct PitchPoint {
    double pitch = 0.0;
    double weight = 0.0;
};

/// x folded into (-50, 50].
double fold(double x);

/// One point per finite curve frame of every plausible note with a finite centre, weighted by
/// the frame's level (0 beyond the level series).
std::vector<PitchPoint> frame_points(std::span<const float> levels, std::span<const zandrel_vocrest_model::Note> notes,
                                     double shift);

/// Whether the points share an offset from the grid at 0: the two-sided chance that points
/// deviating from it each on its own, symmetrically, give a weighted mean deviation (each
/// deviation folded into (-50, 50]) at least as far from 0 as theirs, by Student's t with the
/// weights' effective number of points. 1 when there are fewer than two effective points or
/// no weight; 0 when the points agree exactly on an offset other than 0.
double chance_unshared(std::span<const PitchPoint> points);

/// The offset of the notes with the configured estimator; `shift` cents are added to every pitch.
/// An offset the notes do not share (`chance_unshared` of the note points above the
/// configuration's `false_adoption_rate`) is not adopted: the result is 0 then.
TuningOffset tuning_offset(const zandrel_vocrest_model::Frames& frames,
                           std::span<const zandrel_vocrest_model::Note> notes, const TuningOffsetConfig& config,
                           double shift);

}  // namespace zandrel_vocrest_analysis::tuning_offset

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_analysis::tuning_offset::TuningEstimator> {
    static constexpr std::string_view name = "TuningEstimator";
    static constexpr std::array names{"circular_mean", "frame_circular_mean", "center_histogram",
                                      "scale_fit",     "class_peaks",         "none"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::tuning_offset::TuningOffsetConfig> {
    using T = zandrel_vocrest_analysis::tuning_offset::TuningOffsetConfig;
    static constexpr std::string_view name = "TuningOffsetConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("estimator", &T::estimator), field("histogram_sigma_cents", &T::histogram_sigma_cents),
        field("step_cents", &T::step_cents), field("scale_window_cents", &T::scale_window_cents),
        field("smooth_half_width_cents", &T::smooth_half_width_cents),
        field("max_peaks", &T::max_peaks).usize(), field("min_confidence", &T::min_confidence),
        field("min_notes", &T::min_notes).usize(), field("wrap_margin_cents", &T::wrap_margin_cents),
        field("window_seconds", &T::window_seconds), field("false_adoption_rate", &T::false_adoption_rate));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::tuning_offset::TuningOffsetConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::tuning_offset::TuningOffsetConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::tuning_offset::TuningOffsetConfig>;
