// The field descriptions of the harmonic engine's settings record, in four parts: included
// only by the sources that read, write or walk the record, so that the files that use the
// settings do not build an 84-field description.
#pragma once

#include <tuple>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_render/harmonic/config.h"

namespace zandrel_vocrest_render::harmonic::config_parts {

/// The codecs of each part, built in the part's own source.
const zandrel_vocrest_json::RecordPart<HarmonicConfig>& analysis_part();
// Returned by const reference, so a caller borrows the part and neither copies nor frees it. The
// type parameter is the whole HarmonicConfig, not a smaller struct: a part covers some of the
// members but works on the complete record.
const zandrel_vocrest_json::RecordPart<HarmonicConfig>& residual_part();
// Its place among the four follows `part_descriptions`: analysis, residual, levels, repair.
// Chained in that order, the field lists run through the members exactly as HarmonicConfig
// declares them.
const zandrel_vocrest_json::RecordPart<HarmonicConfig>& levels_part();
// A fifth part would need its own tag in `config_parts`, a Record specialisation, an accessor like
// this one and an entry in `part_descriptions`, since each of the four is spelled out in all of
// those places.
const zandrel_vocrest_json::RecordPart<HarmonicConfig>& repair_part();

}  // namespace zandrel_vocrest_render::harmonic::config_parts

/// The analysis and spectral envelope fields.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::config_parts::Analysis> {
    using T = zandrel_vocrest_render::harmonic::HarmonicConfig;
    // No field is marked required, unlike those of the envelope estimators, so a partial object is
    // valid: one holding only `hop_periods` = 2.0 still gets `window_periods` = 4.0.
    // HarmonicConfig refuses unknown keys, so a member added to the struct but to none of the four
    // lists cannot be set from JSON, though the defaulted equality still compares it. In these
    // lists `.usize()` goes on every `std::uint64_t` member and on no other.
    static constexpr auto fields = field_list(
        field("window_periods", &T::window_periods),
        field("tonal_high_window_periods", &T::tonal_high_window_periods),
        field("envelope_window_periods", &T::envelope_window_periods),
        field("hop_periods", &T::hop_periods),
        field("max_harmonic_hz", &T::max_harmonic_hz),
        field("nyquist_share", &T::nyquist_share),
        field("mask_margin_db", &T::mask_margin_db),
        field("peak_search_fraction", &T::peak_search_fraction),
        field("envelope", &T::envelope),
        field("amplitude_rule", &T::amplitude_rule),
        field("envelope_iterations", &T::envelope_iterations).usize(),
        field("envelope_peak_tolerance_db", &T::envelope_peak_tolerance_db),
        field("multi_frame_span_s", &T::multi_frame_span_s),
        field("multi_frame_hop_s", &T::multi_frame_hop_s),
        field("multi_frame_break_cents", &T::multi_frame_break_cents),
        field("multi_frame_min_spread", &T::multi_frame_min_spread),
        field("multi_frame_level_passes", &T::multi_frame_level_passes).usize());
};

/// The residual, band limit and oscillator bank fields.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::config_parts::Residual> {
    using T = zandrel_vocrest_render::harmonic::HarmonicConfig;
    // The key `residual` is a plain on/off flag; the nested settings have their own key,
    // `residual_harmonic`. Three more members whose names start with `residual` are described in
    // the later parts, because the split follows declaration order rather than prefix, so look
    // there before adding one here. Some of these values also steer the analysis: with
    // `max_frame_gap_hops` at 1.5 and one period per hop, marks 200 samples apart in pitch period
    // stay in one run up to a spacing of 300 samples.
    static constexpr auto fields = field_list(
        field("residual", &T::residual),
        field("residual_grain_seconds", &T::residual_grain_seconds),
        field("residual_formant_warp", &T::residual_formant_warp),
        field("residual_notch", &T::residual_notch),
        field("residual_notch_width", &T::residual_notch_width),
        field("residual_notch_db", &T::residual_notch_db),
        field("residual_notch_full_cents", &T::residual_notch_full_cents),
        field("residual_harmonic", &T::residual_harmonic),
        field("band_limit_db", &T::band_limit_db),
        field("band_limit_fade_oct", &T::band_limit_fade_oct),
        field("band_limit_edge_ratio", &T::band_limit_edge_ratio),
        field("neighbor_interp", &T::neighbor_interp),
        field("residual_warp_frame", &T::residual_warp_frame).usize(),
        field("residual_warp_smooth_bins", &T::residual_warp_smooth_bins).usize(),
        field("block", &T::block).usize(),
        field("parallel_min_blocks", &T::parallel_min_blocks).usize(),
        field("edge_fade_periods", &T::edge_fade_periods),
        field("edge_fade_level", &T::edge_fade_level),
        field("max_frame_gap_hops", &T::max_frame_gap_hops));
};

/// The level rule, small-shift ramp and run choice fields.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::config_parts::Levels> {
    using T = zandrel_vocrest_render::harmonic::HarmonicConfig;
    // Key and member pointer are paired by hand, and many neighbours share a type, so a swapped
    // pointer still compiles: `small_shift_resample` and `run_choice_resample` are both
    // ResampleConfig, and the tail levels are all doubles. `min_f0` is this record's own member,
    // separate from the PsolaConfig one that an AnalysisRequest carries. `deviation_by_shift` is a
    // list of (cents, share) pairs.
    static constexpr auto fields = field_list(
        field("below_first_db_per_octave", &T::below_first_db_per_octave),
        field("above_last_db_per_octave", &T::above_last_db_per_octave),
        field("min_f0", &T::min_f0),
        field("tail_step_db", &T::tail_step_db),
        field("tail_plateau_db", &T::tail_plateau_db),
        field("tail_plateau_extra", &T::tail_plateau_extra),
        field("tail_drop_db", &T::tail_drop_db),
        field("tail_slope_db", &T::tail_slope_db),
        field("compensation_up", &T::compensation_up),
        field("compensation_down", &T::compensation_down),
        field("tilt_per_octave", &T::tilt_per_octave),
        field("deviation_by_shift", &T::deviation_by_shift),
        field("small_shift_ramp", &T::small_shift_ramp),
        field("small_shift_from_cents", &T::small_shift_from_cents),
        field("small_shift_to_cents", &T::small_shift_to_cents),
        field("small_shift_resample", &T::small_shift_resample),
        field("run_choice", &T::run_choice),
        field("run_choice_min_loss", &T::run_choice_min_loss),
        field("run_choice_run_seconds", &T::run_choice_run_seconds),
        field("run_choice_fade_seconds", &T::run_choice_fade_seconds),
        field("run_choice_max_multiple", &T::run_choice_max_multiple).usize(),
        field("run_choice_max_weight", &T::run_choice_max_weight),
        field("run_choice_resample", &T::run_choice_resample),
        field("residual_edge_fade_seconds", &T::residual_edge_fade_seconds));
};

/// The deviations, phase and frame repair fields.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::config_parts::Repair> {
    using T = zandrel_vocrest_render::harmonic::HarmonicConfig;
    // `run_extend_max_periods` bounds the marks added by one `extend_side` call, which walks in a
    // single direction: at the default of 8 and one period per hop, an edge moves outward by at
    // most about eight periods, less if the correlation falls below `run_extend_min_correlation`
    // or the limit comes first.
    static constexpr auto fields = field_list(
        field("reference_from_f0", &T::reference_from_f0),
        field("zero_deviations", &T::zero_deviations),
        field("weak_deviation_median", &T::weak_deviation_median),
        field("residual_notch_ramp", &T::residual_notch_ramp),
        field("deviation_smooth_frames", &T::deviation_smooth_frames).usize(),
        field("max_frame_jump_cents", &T::max_frame_jump_cents),
        field("reconstruction_cap_db", &T::reconstruction_cap_db),
        field("phase_reset_at_run_start", &T::phase_reset_at_run_start),
        field("residual_carried_at_edges", &T::residual_carried_at_edges),
        field("phase_reset_at_run_change", &T::phase_reset_at_run_change),
        field("phase_land_periods", &T::phase_land_periods),
        field("phase_land_max_cents", &T::phase_land_max_cents),
        field("unwrap_at_run_change", &T::unwrap_at_run_change),
        field("masked_cap_measured", &T::masked_cap_measured),
        field("frame_track_repair", &T::frame_track_repair),
        field("frame_repair_jump_cents", &T::frame_repair_jump_cents),
        field("frame_repair_outlier_seconds", &T::frame_repair_outlier_seconds),
        field("frame_repair_gap_seconds", &T::frame_repair_gap_seconds),
        field("frame_repair_min_correlation", &T::frame_repair_min_correlation),
        field("run_extend_min_correlation", &T::run_extend_min_correlation),
        field("run_extend_max_periods", &T::run_extend_max_periods).usize());
};
