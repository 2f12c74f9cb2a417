// Settings of the harmonic resynthesis engine: analysis, spectral envelope, amplitude rule,
// residual, oscillator bank, small-shift ramp, run choice and frame repair, with the JSON
// descriptions of the record and of its envelope-estimator enumeration.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_render/amplitude_rule.h"
#include "zandrel_vocrest_render/harmonic/neighbor_interp_config.h"
#include "zandrel_vocrest_render/harmonic/residual_config.h"
#include "zandrel_vocrest_render/resample_config.h"

namespace zandrel_vocrest_render::harmonic {

namespace envelope_estimator {
/// Average of each harmonic's level with its two neighbours, weighted `neighbour_weight`.
struct ThreePoint {
    double neighbour_weight = 1.0;
    friend bool operator==(const ThreePoint&, const ThreePoint&) = default;
};
/// Iterated cepstral smoothing of order `order_scale` × rate ÷ (2·f0).
struct Cepstral {
    double order_scale = 1.0;
    std::uint64_t iterations = 1;
    std::uint32_t fft_log2 = 12;
    friend bool operator==(const Cepstral&, const Cepstral&) = default;
};
/// Cepstral smoothing iterated until the curve rides on every harmonic peak.
struct TrueEnvelope {
    double order_scale = 1.0;
    std::uint32_t fft_log2 = 12;
    friend bool operator==(const TrueEnvelope&, const TrueEnvelope&) = default;
};
/// Envelopes fitted across the frames of a note; per frame a three-point average.
struct MultiFrameTrue {
    double order_scale = 1.0;
    double order_floor_s = 0.03;
    std::uint32_t fft_log2 = 12;
    friend bool operator==(const MultiFrameTrue&, const MultiFrameTrue&) = default;
};
}  // namespace envelope_estimator

/// The spectral envelope estimator: "three_point", "cepstral", "true_envelope",
/// "multi_frame_true", in that declaration order; every variant carries fields.
using EnvelopeEstimator =
    std::variant<envelope_estimator::ThreePoint, envelope_estimator::Cepstral,
                 envelope_estimator::TrueEnvelope, envelope_estimator::MultiFrameTrue>;

/// (shift in cents, share of a harmonic's own deviation kept by the `fitted` rule).
using BetaPoint = std::pair<double, double>;

/// The twelve-point table of `deviation_by_shift` that the record default holds.
std::vector<BetaPoint> default_deviation_by_shift();

/// Every tunable number of the harmonic resynthesis engine: the `harmonic` member of the
/// render configuration. Plain data, read by every part of the engine and never changed by
/// it; copying copies the `deviation_by_shift` list. The member defaults are the record
/// default (`HarmonicConfig{}`), which an absent JSON key takes; the render configuration's
/// own default is derived from it (`note_envelope::render_harmonic_config`).
struct HarmonicConfig {
    double window_periods = 4.0;
    double tonal_high_window_periods = 6.0;
    double envelope_window_periods = 3.0;
    double hop_periods = 1.0;
    double max_harmonic_hz = 16000.0;
    double nyquist_share = 0.95;
    double mask_margin_db = 6.0;
    double peak_search_fraction = 0.25;
    EnvelopeEstimator envelope = envelope_estimator::ThreePoint{1.0};
    AmplitudeRule amplitude_rule = amplitude_rule::PreserveDeviation{};
    std::uint64_t envelope_iterations = 20;
    double envelope_peak_tolerance_db = 0.1;
    double multi_frame_span_s = 0.25;
    double multi_frame_hop_s = 0.025;
    double multi_frame_break_cents = 40.0;
    double multi_frame_min_spread = 0.0;
    std::uint64_t multi_frame_level_passes = 2;
    bool residual = true;
    double residual_grain_seconds = 0.005;
    bool residual_formant_warp = true;
    bool residual_notch = false;
    double residual_notch_width = 0.2;
    double residual_notch_db = 30.0;
    double residual_notch_full_cents = 10.0;
    residual_notch::ResidualConfig residual_harmonic{};
    double band_limit_db = 60.0;
    double band_limit_fade_oct = 0.33;
    double band_limit_edge_ratio = 1.05;
    rules::NeighborInterpConfig neighbor_interp{};
    std::uint64_t residual_warp_frame = 1024;
    std::uint64_t residual_warp_smooth_bins = 6;
    std::uint64_t block = 64;
    std::uint64_t parallel_min_blocks = 16;
    double edge_fade_periods = 4.0;
    bool edge_fade_level = false;
    double max_frame_gap_hops = 1.5;
    double below_first_db_per_octave = 0.0;
    double above_last_db_per_octave = 12.0;
    double min_f0 = 50.0;
    double tail_step_db = -19.0;
    double tail_plateau_db = -29.0;
    double tail_plateau_extra = 1.5;
    double tail_drop_db = -8.0;
    double tail_slope_db = -4.0;
    double compensation_up = 0.0;
    double compensation_down = 0.15;
    double tilt_per_octave = -2.366;
    std::vector<BetaPoint> deviation_by_shift = default_deviation_by_shift();
    bool small_shift_ramp = false;
    double small_shift_from_cents = 75.0;
    double small_shift_to_cents = 110.0;
    resample::ResampleConfig small_shift_resample{};
    bool run_choice = false;
    double run_choice_min_loss = 0.05;
    double run_choice_run_seconds = 0.1;
    double run_choice_fade_seconds = 0.01;
    std::uint64_t run_choice_max_multiple = 3;
    double run_choice_max_weight = 0.0;
    resample::ResampleConfig run_choice_resample{};
    double residual_edge_fade_seconds = 0.0;
    bool reference_from_f0 = false;
    bool zero_deviations = false;
    bool weak_deviation_median = false;
    bool residual_notch_ramp = true;
    std::uint64_t deviation_smooth_frames = 0;
    double max_frame_jump_cents = 0.0;
    double reconstruction_cap_db = 0.0;
    bool phase_reset_at_run_start = false;
    bool residual_carried_at_edges = false;
    bool phase_reset_at_run_change = false;
    double phase_land_periods = 0.0;
    double phase_land_max_cents = 15.0;
    bool unwrap_at_run_change = false;
    bool masked_cap_measured = false;
    bool frame_track_repair = false;
    double frame_repair_jump_cents = 200.0;
    double frame_repair_outlier_seconds = 0.06;
    double frame_repair_gap_seconds = 0.15;
    double frame_repair_min_correlation = 0.5;
    double run_extend_min_correlation = 0.0;
    std::uint64_t run_extend_max_periods = 8;

    friend bool operator==(const HarmonicConfig&, const HarmonicConfig&) = default;
};

/// The four parts of the settings record's description (config_fields.h).
namespace config_parts {
struct Analysis;
struct Residual;
struct Levels;
struct Repair;
}  // namespace config_parts

}  // namespace zandrel_vocrest_render::harmonic

// ---- JSON descriptions --------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::envelope_estimator::ThreePoint> {
    using T = zandrel_vocrest_render::harmonic::envelope_estimator::ThreePoint;
    static constexpr std::string_view name = "ThreePoint";
    static constexpr std::string_view expected = "struct variant EnvelopeEstimator::ThreePoint";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("neighbour_weight", &T::neighbour_weight).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::envelope_estimator::Cepstral> {
    using T = zandrel_vocrest_render::harmonic::envelope_estimator::Cepstral;
    static constexpr std::string_view name = "Cepstral";
    static constexpr std::string_view expected = "struct variant EnvelopeEstimator::Cepstral";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("order_scale", &T::order_scale).required(),
                        field("iterations", &T::iterations).required().usize(),
                        field("fft_log2", &T::fft_log2).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::envelope_estimator::TrueEnvelope> {
    using T = zandrel_vocrest_render::harmonic::envelope_estimator::TrueEnvelope;
    static constexpr std::string_view name = "TrueEnvelope";
    static constexpr std::string_view expected = "struct variant EnvelopeEstimator::TrueEnvelope";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("order_scale", &T::order_scale).required(),
                                                   field("fft_log2", &T::fft_log2).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::envelope_estimator::MultiFrameTrue> {
    using T = zandrel_vocrest_render::harmonic::envelope_estimator::MultiFrameTrue;
    static constexpr std::string_view name = "MultiFrameTrue";
    static constexpr std::string_view expected = "struct variant EnvelopeEstimator::MultiFrameTrue";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("order_scale", &T::order_scale).required(),
                        field("order_floor_s", &T::order_floor_s).required(),
                        field("fft_log2", &T::fft_log2).required());
};

template <>
struct zandrel_vocrest_json::Variant<zandrel_vocrest_render::harmonic::EnvelopeEstimator> {
    static constexpr std::string_view name = "EnvelopeEstimator";
    static constexpr std::array names{"three_point", "cepstral", "true_envelope",
                                      "multi_frame_true"};
    static constexpr bool object_content_only = true;
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::HarmonicConfig> {
    using T = zandrel_vocrest_render::harmonic::HarmonicConfig;
    static constexpr std::string_view name = "HarmonicConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    /// The fields, in the four parts of config_fields.h (one source each).
    using part_descriptions =
        std::tuple<zandrel_vocrest_render::harmonic::config_parts::Analysis,
                   zandrel_vocrest_render::harmonic::config_parts::Residual,
                   zandrel_vocrest_render::harmonic::config_parts::Levels,
                   zandrel_vocrest_render::harmonic::config_parts::Repair>;
    static std::span<const RecordPart<T>* const> parts();
};
