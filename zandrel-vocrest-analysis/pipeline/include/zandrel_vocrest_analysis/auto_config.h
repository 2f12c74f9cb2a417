// Settings of the automatic algorithm choice and of the two key-detection sections that
// the detection settings carry beside it (note naming, tuning offset).
#pragma once

#include <cstdint>
#include <utility>

#include "zandrel_vocrest_analysis/chroma.h"

namespace zandrel_vocrest_analysis {

namespace auto_choice {

struct AutoConfig {
    float min_tonal_share = 0.25f;
    double min_monophonic_evidence = 0.72;
    double harmonic_window_seconds = 0.085;
    std::uint64_t harmonic_frame_step = 4;
    double harmonic_tolerance = 0.2;
    std::pair<double, double> harmonic_band_hz{80.0, 5000.0};
    float harmonic_min_level = 0.1f;
    double min_polyphonic_share = 0.5;
    std::uint64_t min_sounding_notes = 3;
    double min_energy_share = 0.1;
    float decay_db = 1.5f;
    double decay_lag_seconds = 0.25;
    double min_decay_share = 0.3;
    chroma::ChromaConfig chroma;

    friend bool operator==(const AutoConfig&, const AutoConfig&) = default;
};

}  // namespace auto_choice

namespace naming {

struct NamingConfig {
    double band_low_cents = 45.0;
    double band_high_cents = 55.0;
    double distance_cap_cents = 50.0;
    std::uint64_t min_pitch_classes = 4;
    bool harmonic_minor = false;

    friend bool operator==(const NamingConfig&, const NamingConfig&) = default;
};

}  // namespace naming

namespace tuning_offset {

enum class TuningEstimator : unsigned char {
    circular_mean,
    frame_circular_mean,
    center_histogram,
    scale_fit,
    class_peaks,
    none,
};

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

    friend bool operator==(const TuningOffsetConfig&, const TuningOffsetConfig&) = default;
};

}  // namespace tuning_offset
}  // namespace zandrel_vocrest_analysis
