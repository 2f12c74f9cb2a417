// The rhythm of note events: which tempo carries a source's notes, where in the beat each
// falls, duple or triple subdivision, the beat times, and whether the reading is reliable.
// Works on note events (time, level, length), not on audio, except for the low-band share.
// Sections: records and settings · preparation and helpers · analyses · low-band share
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::rhythm {

// ---- records and settings ---------------------------------------------------

/// One note event given to the analysis.
struct RhythmEvent {
    double time = 0.0;     // seconds from the start of the source
    double level = 0.0;    // loudness weight
    double length = 0.0;   // duration, seconds

    friend bool operator==(const RhythmEvent&, const RhythmEvent&) = default;
};

/// The grid a rhythm is read on: 4 lines per beat (`Duple`) or 3 (`Triple`).
enum class LineSet : std::uint8_t { Duple, Triple };

/// Lines per beat of a line set.
constexpr std::size_t lines_per_beat(LineSet set) { return set == LineSet::Duple ? 4 : 3; }

/// One phrase of a decoded rhythm.
struct RhythmSegment {
    std::size_t first_event = 0;   // index of its first kept event
    std::size_t event_count = 0;   // kept events in it
    std::int64_t first_beat = 0;   // number of its first beat on the decoded grid
    std::size_t beat_offset = 0;   // index of its first beat time in `Rhythm::beats`
    std::size_t beat_count = 0;    // beat times it owns
    double period = 0.0;           // median beat period of its events, seconds

    friend bool operator==(const RhythmSegment&, const RhythmSegment&) = default;
};

/// The grid place of one input event.
struct Assignment {
    std::size_t event = 0;     // index in the caller's list
    std::size_t segment = 0;   // segment id
    std::int64_t beat = 0;     // whole beat of the grid position
    double position = 0.0;     // fraction of the beat, a multiple of 1 / grid_denominator
    double time = 0.0;         // fitted time of the grid position, seconds
    double offset = 0.0;       // event time minus fitted time, seconds

    friend bool operator==(const Assignment&, const Assignment&) = default;
};

/// The rhythm of a list of note events. The empty rhythm has empty lists, zero tempo and
/// ratio, `Duple` and both flags false.
struct Rhythm {
    std::vector<RhythmSegment> segments;
    std::vector<double> beats;               // beat times, seconds, segment by segment
    std::vector<Assignment> assignments;     // one per input event, in input order
    double median_bpm = 0.0;
    double llr = 0.0;                        // per-event log-likelihood ratio against a uniform rate
    LineSet line_set = LineSet::Duple;
    bool variable = false;
    bool reliable = false;

    friend bool operator==(const Rhythm&, const Rhythm&) = default;
};

/// Settings of the rhythm analysis (the `rhythm` section of the detection settings).
struct RhythmConfig {
    double min_interval_seconds = 0.03;
    double accent_level = 1.0;
    double accent_length = 1.0;
    double accent_ioi = 1.0;
    double accent_ioi_min_seconds = 0.05;
    double accent_ioi_max_seconds = 2.0;
    double accent_length_floor_seconds = 0.001;
    double accent_level_floor = 1e-9;
    double accent_deviation_floor = 1e-9;
    double accent_clip = 1.5;
    std::size_t accent_classes = 5;
    double accent_strength = 0.5;
    double q_beat = 0.7;
    double q_half = 0.25;
    double q_quarter = 0.1;
    double q_third = 0.25;
    double q_cap = 0.99;
    double q_duplicate = 0.02;
    double triple_event_cost = 0.2;
    double max_bpm = 200.0;
    double min_bpm = 40.0;
    double tempo_step = 0.025;
    std::size_t phase_bins = 48;
    double timing_sigma = 0.03;
    double outlier_rate = 0.15;
    double tempo_prior_weight = 0.1;
    double tempo_prior_center_bpm = 90.0;
    double tempo_prior_sigma_octaves = 0.7;
    double tempo_walk_sigma = 0.02;
    double tempo_walk_min_seconds = 0.05;
    std::size_t phase_moves = 2;
    double phase_sigma = 0.01;
    double phase_walk = 0.01;
    double phrase_gap_seconds = 1.5;
    double reset_cost = 4.0;
    std::uint32_t grid_denominator = 12;
    double fit_sigma = 0.02;
    double curvature_kappa = 0.02;
    std::size_t fit_iterations = 3;
    double huber_seconds = 0.015;
    double huber_floor_seconds = 1e-6;
    double fit_ridge = 1e-9;
    double variable_spread = 0.03;
    double spread_low_percentile = 0.1;
    double spread_high_percentile = 0.9;
    double min_llr = 0.966;
    std::size_t min_events = 24;
    std::size_t tempo_min_events = 24;
    double beam_nats = 20.0;
    std::size_t backtrack_group_blocks = 4;
    std::size_t block_events = 256;
    bool agree_fallback = false;
    double agree_tolerance = 0.04;
    double mix_tracker_min_low_share = 0.0;
    double mix_tracker_low_hz = 120.0;
    std::size_t mix_tracker_frame = 4096;
    double mix_tracker_min_frame_energy = 0.01;
    double mix_tracker_min_hz = 20.0;
    double mix_tracker_note_semitones = 0.0;
    std::size_t mix_tracker_note_min_bins = 2;
    double mix_tracker_floor_quantile = 0.0;
    double mix_tracker_frame_median_floor = 0.0;
    double mix_tracker_min_beat_confidence = 0.0;

    friend bool operator==(const RhythmConfig&, const RhythmConfig&) = default;
};

// ---- preparation and helpers ------------------------------------------------

/// The events in time order with their accent classes; near-simultaneous events merged.
struct Prepared {
    std::vector<double> times;             // time of each kept event
    std::vector<std::size_t> classes;      // accent class of each kept event
    std::vector<std::size_t> event_of;     // per event in time order: its kept event
    std::vector<std::size_t> order;        // per event in time order: its index in the caller's list
};

Prepared prepare(std::span<const RhythmEvent> events, const RhythmConfig& config);

/// 0 for an empty list; the middle element, or the mean of the two middle ones.
double median(std::span<const double> values);
/// Linear interpolation between sorted values at p × (count - 1); `values` must not be empty.
double percentile(std::span<const double> values, double p);
/// Per-event log-likelihood ratio of a decoded path against events at a uniform rate.
double path_llr(std::span<const double> times, double score, double prior);

/// Per kept event: grid position (in 1 / denominator beats), segment id and fitted time.
struct KeptPlaces {
    std::span<const std::int64_t> grid;
    std::span<const std::size_t> segments;
    std::span<const double> fitted;
};
std::vector<Assignment> build_assignments(const Prepared& prepared, std::span<const RhythmEvent> events,
                                          const KeptPlaces& places, std::uint32_t grid_denominator);

/// Solves the symmetric positive definite pentadiagonal system with main diagonal `diagonal`,
/// first sub-diagonal `first` (first[i] = A[i][i-1], first[0] unused) and second `second`
/// (second[i] = A[i][i-2]) by a banded Cholesky factorisation.
std::vector<double> solve_pentadiagonal(std::span<const double> diagonal, std::span<const double> first,
                                        std::span<const double> second, std::span<const double> rhs);

// ---- analyses ---------------------------------------------------------------

/// The free-tempo rhythm of the events (any order). Runs both line sets at once on the
/// compute pool; the result does not depend on the thread count. Event times must be finite.
Rhythm analyze_rhythm(std::span<const RhythmEvent> events, const RhythmConfig& config);

/// The rhythm of the events on known beat times (seconds, strictly ascending): one segment.
Rhythm analyze_rhythm_on_map(std::span<const RhythmEvent> events, std::span<const double> beat_times,
                             const RhythmConfig& config);

// ---- low-band share ---------------------------------------------------------

/// One note of the source for the note mask of the low-band share.
struct NoteEntry {
    std::int64_t start = 0;   // samples
    std::int64_t end = 0;     // samples
    double frequency = 0.0;   // Hz
};

/// Share of the loud frames' power that lies between `lower_hz` and `upper_hz`, in [0, 1];
/// 0 for a signal shorter than one frame. Frames run on the compute pool.
double low_band_share(std::span<const float> samples, std::uint32_t sample_rate, std::span<const NoteEntry> notes,
                      const RhythmConfig& config, double lower_hz, double upper_hz);

}  // namespace zandrel_vocrest_analysis::rhythm

// ---- JSON records -------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_analysis::rhythm::LineSet> {
    static constexpr std::string_view name = "LineSet";
    static constexpr std::array names{"Duple", "Triple"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::rhythm::RhythmEvent> {
    using T = zandrel_vocrest_analysis::rhythm::RhythmEvent;
    static constexpr std::string_view name = "RhythmEvent";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields =
        field_list(field("time", &T::time), field("level", &T::level), field("length", &T::length));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::rhythm::RhythmSegment> {
    using T = zandrel_vocrest_analysis::rhythm::RhythmSegment;
    static constexpr std::string_view name = "RhythmSegment";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("first_event", &T::first_event).usize(), field("event_count", &T::event_count).usize(),
        field("first_beat", &T::first_beat), field("beat_offset", &T::beat_offset).usize(),
        field("beat_count", &T::beat_count).usize(), field("period", &T::period));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::rhythm::Assignment> {
    using T = zandrel_vocrest_analysis::rhythm::Assignment;
    static constexpr std::string_view name = "Assignment";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("event", &T::event).usize(), field("segment", &T::segment).usize(), field("beat", &T::beat),
        field("position", &T::position), field("time", &T::time), field("offset", &T::offset));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::rhythm::Rhythm> {
    using T = zandrel_vocrest_analysis::rhythm::Rhythm;
    static constexpr std::string_view name = "Rhythm";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("segments", &T::segments), field("beats", &T::beats), field("assignments", &T::assignments),
        field("median_bpm", &T::median_bpm), field("llr", &T::llr), field("line_set", &T::line_set),
        field("variable", &T::variable), field("reliable", &T::reliable));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::rhythm::RhythmConfig> {
    using T = zandrel_vocrest_analysis::rhythm::RhythmConfig;
    static constexpr std::string_view name = "RhythmConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("min_interval_seconds", &T::min_interval_seconds),
        field("accent_level", &T::accent_level),
        field("accent_length", &T::accent_length),
        field("accent_ioi", &T::accent_ioi),
        field("accent_ioi_min_seconds", &T::accent_ioi_min_seconds),
        field("accent_ioi_max_seconds", &T::accent_ioi_max_seconds),
        field("accent_length_floor_seconds", &T::accent_length_floor_seconds),
        field("accent_level_floor", &T::accent_level_floor),
        field("accent_deviation_floor", &T::accent_deviation_floor),
        field("accent_clip", &T::accent_clip),
        field("accent_classes", &T::accent_classes).usize(),
        field("accent_strength", &T::accent_strength),
        field("q_beat", &T::q_beat),
        field("q_half", &T::q_half),
        field("q_quarter", &T::q_quarter),
        field("q_third", &T::q_third),
        field("q_cap", &T::q_cap),
        field("q_duplicate", &T::q_duplicate),
        field("triple_event_cost", &T::triple_event_cost),
        field("max_bpm", &T::max_bpm),
        field("min_bpm", &T::min_bpm),
        field("tempo_step", &T::tempo_step),
        field("phase_bins", &T::phase_bins).usize(),
        field("timing_sigma", &T::timing_sigma),
        field("outlier_rate", &T::outlier_rate),
        field("tempo_prior_weight", &T::tempo_prior_weight),
        field("tempo_prior_center_bpm", &T::tempo_prior_center_bpm),
        field("tempo_prior_sigma_octaves", &T::tempo_prior_sigma_octaves),
        field("tempo_walk_sigma", &T::tempo_walk_sigma),
        field("tempo_walk_min_seconds", &T::tempo_walk_min_seconds),
        field("phase_moves", &T::phase_moves).usize(),
        field("phase_sigma", &T::phase_sigma),
        field("phase_walk", &T::phase_walk),
        field("phrase_gap_seconds", &T::phrase_gap_seconds),
        field("reset_cost", &T::reset_cost),
        field("grid_denominator", &T::grid_denominator),
        field("fit_sigma", &T::fit_sigma),
        field("curvature_kappa", &T::curvature_kappa),
        field("fit_iterations", &T::fit_iterations).usize(),
        field("huber_seconds", &T::huber_seconds),
        field("huber_floor_seconds", &T::huber_floor_seconds),
        field("fit_ridge", &T::fit_ridge),
        field("variable_spread", &T::variable_spread),
        field("spread_low_percentile", &T::spread_low_percentile),
        field("spread_high_percentile", &T::spread_high_percentile),
        field("min_llr", &T::min_llr),
        field("min_events", &T::min_events).usize(),
        field("tempo_min_events", &T::tempo_min_events).usize(),
        field("beam_nats", &T::beam_nats),
        field("backtrack_group_blocks", &T::backtrack_group_blocks).usize(),
        field("block_events", &T::block_events).usize(),
        field("agree_fallback", &T::agree_fallback),
        field("agree_tolerance", &T::agree_tolerance),
        field("mix_tracker_min_low_share", &T::mix_tracker_min_low_share),
        field("mix_tracker_low_hz", &T::mix_tracker_low_hz),
        field("mix_tracker_frame", &T::mix_tracker_frame).usize(),
        field("mix_tracker_min_frame_energy", &T::mix_tracker_min_frame_energy),
        field("mix_tracker_min_hz", &T::mix_tracker_min_hz),
        field("mix_tracker_note_semitones", &T::mix_tracker_note_semitones),
        field("mix_tracker_note_min_bins", &T::mix_tracker_note_min_bins).usize(),
        field("mix_tracker_floor_quantile", &T::mix_tracker_floor_quantile),
        field("mix_tracker_frame_median_floor", &T::mix_tracker_frame_median_floor),
        field("mix_tracker_min_beat_confidence", &T::mix_tracker_min_beat_confidence));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::rhythm::RhythmConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::rhythm::RhythmConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::rhythm::RhythmConfig>;
