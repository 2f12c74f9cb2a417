// The settings of each rules version: the code defaults, the rules-7 layer laid over them,
// and what the settings JSON form carries from them (round trip, hash of every leaf).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <ranges>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"

namespace {

using namespace zandrel_vocrest_commands::tuning_settings;
namespace json = zandrel_vocrest_json;

// A text that does not parse is recorded as a failure without stopping the test, and the caller
// goes on with a default Value. The streamed text shows which literal was at fault.
Value parse(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : Value();
}

/// The value at a dotted path, or nullptr when a piece is missing.
const Value* at_path(const Value& root, std::string_view path) {
    // The result points into `root`, so callers keep the written settings in a named Value for as
    // long as they use the pointer.
    const Value* value = &root;
    std::size_t start = 0;
    while (value != nullptr && start <= path.size()) {
        // Clamping a missing dot to the size makes the last piece an ordinary round. For
        // "macros.level_law" (16 characters) the first round has dot 6 and looks up "macros", the
        // second has dot 16 and looks up "level_law", and `start` becomes 17, which ends the loop.
        const std::size_t dot = std::min(path.find('.', start), path.size());
        value = value->find(path.substr(start, dot - start));
        start = dot + 1;
    }
    return value;
}

/// Every leaf (a value that is no object with members) with its dotted path, in byte order.
void walk_leaves(const Value& value, const std::string& path,
                 const std::function<void(const std::string&, const Value&)>& visit) {
    // Only objects with members are descended into. An array is one leaf, compared whole, and an
    // empty object is a leaf too, so that it is visited rather than passed over in silence.
    if (const auto* object = value.if_object(); object != nullptr && !object->empty()) {
        // The walk starts with an empty path, and the test for it keeps a leading dot off the
        // top-level keys: "detect", then "detect.frames", then "detect.frames.max_f0".
        for (const auto& member : *object) walk_leaves(member.value, path.empty() ? member.key : path + "." + member.key, visit);
        return;
    }
    visit(path, value);
}

// The width a row's number has in the settings record. It matters for decimals that binary cannot
// hold exactly: 0.1 kept in 32 bits is written as 0.10000000149011612, which does not equal the
// 64-bit 0.1. For a number such as 4.0 both widths give the same value.
enum class Width { exact, f32 };

// One expected leaf of the code defaults. The value is JSON text so that a single column can hold
// numbers, booleans, arrays, null and strings; a string therefore carries its own escaped quotes.
struct DefaultRow {
    const char* path;
    Width width;
    const char* value;   // JSON; f32 rows hold the decimal whose nearest 32-bit value is meant
};

// The detection and macro code defaults, field by field.
const DefaultRow code_defaults[] = {
    {"detect.beats_beside_notes", Width::exact, "false"},
    {"detect.tracker", Width::exact, "\"swift_f0_prior\""},
    {"detect.rhythm_for_melodic", Width::exact, "false"},
    {"detect.tempo_on_import", Width::exact, "false"},
    {"detect.frames.hop_seconds", Width::exact, "0.0025"},
    {"detect.frames.yin_window_seconds", Width::exact, "0.0213"},
    {"detect.frames.min_f0", Width::exact, "55.0"},
    {"detect.frames.max_f0", Width::exact, "1760.0"},
    {"detect.frames.candidate_threshold", Width::f32, "0.6"},
    {"detect.frames.max_candidates", Width::exact, "6"},
    {"detect.frames.shortest_keep_dip", Width::f32, "0.1"},
    {"detect.frames.spectral_window_seconds", Width::exact, "0.0213"},
    {"detect.frames.high_band_hz", Width::exact, "4000.0"},
    {"detect.frames.flux_band_hz", Width::exact, "[2000.0, 8000.0]"},
    {"detect.frames.yin_centre_correction", Width::exact, "1.0"},
    {"detect.frames.mel_bands", Width::exact, "26"},
    {"detect.frames.mel_range_hz", Width::exact, "[100.0, 7600.0]"},
    {"detect.frames.mfcc_count", Width::exact, "12"},
    {"detect.frames.formant_range_hz", Width::exact, "[250.0, 3500.0]"},
    {"detect.frames.mel_floor", Width::exact, "0.00001"},
    {"detect.frames.progress_block_frames", Width::exact, "4096"},
    {"detect.frames.yin_progress_share", Width::f32, "0.6"},
    {"detect.track.unvoiced_cost", Width::f32, "0.32"},
    {"detect.track.jump_cost_per_semitone", Width::f32, "0.02"},
    {"detect.track.jump_free_semitones", Width::f32, "0.4"},
    {"detect.track.voicing_switch_cost", Width::f32, "0.25"},
    {"detect.track.octave_down_bias", Width::f32, "0.12"},
    {"detect.track.silence_db", Width::f32, "40.0"},
    {"detect.track.noise_flatness", Width::f32, "0.35"},
    {"detect.track.prior_weight", Width::f32, "0.2"},
    {"detect.track.prior_voicing_weight", Width::f32, "2.0"},
    {"detect.track.prior_near_semitones", Width::f32, "0.7"},
    {"detect.track.prior_candidate_dip", Width::f32, "0.6"},
    {"detect.track.prior_doubt_dip", Width::f32, "0.5"},
    {"detect.track.prior_min_doubt", Width::f32, "0.1"},
    {"detect.track.prior_voicing_midpoint", Width::f32, "0.7"},
    {"detect.track.prior_candidate_confidence", Width::f32, "0.5"},
    {"detect.track.prior_snap_semitones", Width::f32, "0.0"},
    {"detect.track.prior_snap_blend", Width::f32, "1.0"},
    {"detect.track.speech_max_sustained_share", Width::f32, "0.2"},
    {"detect.track.speech_min_voiced_share", Width::f32, "0.1"},
    {"detect.track.speech_steady_semitones", Width::f32, "1.0"},
    {"detect.track.speech_steady_seconds", Width::f32, "0.2"},
    {"detect.track.speech.snap_semitones", Width::f32, "0.0"},
    {"detect.track.speech.candidate_dip", Width::f32, "0.3"},
    {"detect.track.speech.voicing_midpoint", Width::f32, "0.1"},
    {"detect.track.speech.candidate_confidence", Width::f32, "0.15"},
    {"detect.track.speech.voicing_weight", Width::f32, "4.0"},
    {"detect.track.speech.voicing_floor_db", Width::f32, "10.0"},
    {"detect.track.fusion.enabled", Width::exact, "true"},
    {"detect.track.fusion.speech_only", Width::exact, "true"},
    {"detect.track.fusion.max_sustained_share", Width::f32, "0.4"},
    {"detect.track.fusion.time_offset_seconds", Width::f32, "0.009"},
    {"detect.track.fusion.replace_yin", Width::exact, "true"},
    {"detect.track.fusion.min_peak_salience", Width::f32, "0.1"},
    {"detect.track.fusion.candidate_dip_floor", Width::f32, "0.05"},
    {"detect.track.fusion.candidate_dip_slope", Width::f32, "0.5"},
    {"detect.track.fusion.merge_semitones", Width::f32, "0.7"},
    {"detect.track.fusion.snap_semitones", Width::f32, "1.2"},
    {"detect.track.fusion.pull_weight", Width::f32, "1.0"},
    {"detect.track.fusion.voicing_weight", Width::f32, "4.0"},
    {"detect.track.fusion.voicing_midpoint", Width::f32, "0.1"},
    {"detect.track.fusion.entropy_voicing", Width::exact, "false"},
    {"detect.track.fusion.guess_margin", Width::f32, "-1.0"},
    {"detect.track.fusion.only_threshold", Width::f32, "0.33"},
    {"detect.track.fusion.prior_weight", Width::f32, "0.0"},
    {"detect.track.fusion.octave_down_bias", Width::f32, "0.0"},
    {"detect.track.fusion.swiftf0_candidates", Width::exact, "false"},
    {"detect.track.octave.enabled", Width::exact, "true"},
    {"detect.track.octave.max_run_seconds", Width::exact, "0.15"},
    {"detect.track.octave.octave_tolerance_cents", Width::exact, "50.0"},
    {"detect.track.octave.neighbor_gap_seconds", Width::exact, "0.5"},
    {"detect.track.octave.min_up_share", Width::exact, "0.5"},
    {"detect.track.octave.max_up_dip", Width::exact, "0.5"},
    {"detect.track.octave.up_tolerance_cents", Width::exact, "60.0"},
    {"detect.track.octave.in_speech", Width::exact, "true"},
    {"detect.onset.median_seconds", Width::exact, "0.1"},
    {"detect.onset.k_at_0", Width::f32, "4.0"},
    {"detect.onset.k_at_100", Width::f32, "1.2"},
    {"detect.onset.floor_fraction", Width::f32, "0.06"},
    {"detect.onset.min_gap_seconds", Width::exact, "0.04"},
    {"detect.auto.min_tonal_share", Width::f32, "0.25"},
    {"detect.auto.min_monophonic_evidence", Width::exact, "0.72"},
    {"detect.auto.harmonic_window_seconds", Width::exact, "0.085"},
    {"detect.auto.harmonic_frame_step", Width::exact, "4"},
    {"detect.auto.harmonic_tolerance", Width::exact, "0.2"},
    {"detect.auto.harmonic_band_hz", Width::exact, "[80.0, 5000.0]"},
    {"detect.auto.harmonic_min_level", Width::f32, "0.1"},
    {"detect.auto.min_polyphonic_share", Width::exact, "0.5"},
    {"detect.auto.min_sounding_notes", Width::exact, "3"},
    {"detect.auto.min_energy_share", Width::exact, "0.1"},
    {"detect.auto.decay_db", Width::f32, "1.5"},
    {"detect.auto.decay_lag_seconds", Width::exact, "0.25"},
    {"detect.auto.min_decay_share", Width::exact, "0.3"},
    {"detect.auto.chroma.window_seconds", Width::exact, "0.7"},
    {"detect.auto.chroma.hop_seconds", Width::exact, "0.0929"},
    {"detect.auto.chroma.low_midi", Width::exact, "38.0"},
    {"detect.auto.chroma.high_midi", Width::exact, "88.0"},
    {"detect.auto.chroma.harmonics", Width::exact, "6"},
    {"detect.auto.chroma.harmonic_decay", Width::exact, "0.8"},
    {"detect.auto.chroma.fit_iterations", Width::exact, "25"},
    {"detect.auto.chroma.magnitude_power", Width::exact, "1.0"},
    {"detect.auto.chroma.band_cents", Width::exact, "25.0"},
    {"detect.auto.chroma.bass_tilt", Width::exact, "1.0"},
    {"detect.auto.chroma.sounding_share", Width::exact, "0.25"},
    {"detect.auto.chroma.bass_max_midi", Width::exact, "55.0"},
    {"detect.auto.chroma.lowest_share", Width::exact, "0.4"},
    {"detect.neural.octave_check", Width::exact, "true"},
    {"detect.neural.octave_check_semitones", Width::exact, "4.0"},
    {"detect.neural.octave_check_cents", Width::f32, "600.0"},
    {"detect.neural.time_offset_seconds", Width::exact, "-0.008"},
    {"detect.neural.octave_check_runs_only", Width::exact, "false"},
    {"detect.neural.octave_alt_cents", Width::f32, "100.0"},
    {"detect.neural.octave_alt_dip_margin", Width::f32, "0.05"},
    {"detect.neural.octave_alt_max_confidence", Width::f32, "0.5"},
    {"detect.neural.octave_alt_require_yin", Width::exact, "false"},
    {"detect.neural.octave_region_pad_frames", Width::exact, "8"},
    {"detect.neural.octave_region_merge_frames", Width::exact, "40"},
    {"detect.neural.octave_region_margin_seconds", Width::exact, "0.5"},
    {"detect.neural.parallel_pieces", Width::exact, "8"},
    {"detect.neural.passes_together", Width::exact, "true"},
    {"detect.neural.passes_poll_ms", Width::exact, "10"},
    {"detect.assign.tail_hold_db", Width::f32, "1.0"},
    {"detect.assign.min_tail_seconds", Width::exact, "0.06"},
    {"detect.assign.window", Width::exact, "4096"},
    {"detect.assign.step_seconds", Width::exact, "0.02"},
    {"detect.assign.edge_share", Width::exact, "0.2"},
    {"detect.assign.harmonics", Width::exact, "8"},
    {"detect.assign.sub_threshold_db", Width::f32, "-35.0"},
    {"detect.assign.odd_threshold_db", Width::f32, "-15.0"},
    {"detect.assign.min_hz", Width::exact, "40.0"},
    {"detect.assign.progress_batch_notes", Width::exact, "64"},
    {"detect.naming.band_low_cents", Width::exact, "45.0"},
    {"detect.naming.band_high_cents", Width::exact, "55.0"},
    {"detect.naming.distance_cap_cents", Width::exact, "50.0"},
    {"detect.naming.min_pitch_classes", Width::exact, "4"},
    {"detect.naming.harmonic_minor", Width::exact, "false"},
    {"detect.tuning.estimator", Width::exact, "\"circular_mean\""},
    {"detect.tuning.histogram_sigma_cents", Width::exact, "15.0"},
    {"detect.tuning.step_cents", Width::exact, "1.0"},
    {"detect.tuning.scale_window_cents", Width::exact, "25.0"},
    {"detect.tuning.smooth_half_width_cents", Width::exact, "44.0"},
    {"detect.tuning.max_peaks", Width::exact, "7"},
    {"detect.tuning.min_confidence", Width::exact, "0.2"},
    {"detect.tuning.min_notes", Width::exact, "8"},
    {"detect.tuning.wrap_margin_cents", Width::exact, "3.0"},
    {"detect.tuning.window_seconds", Width::exact, "0.0"},
    {"detect.tuning.false_adoption_rate", Width::exact, "0.01"},
    {"detect.rhythm.min_interval_seconds", Width::exact, "0.03"},
    {"detect.rhythm.accent_level", Width::exact, "1.0"},
    {"detect.rhythm.accent_length", Width::exact, "1.0"},
    {"detect.rhythm.accent_ioi", Width::exact, "1.0"},
    {"detect.rhythm.accent_ioi_min_seconds", Width::exact, "0.05"},
    {"detect.rhythm.accent_ioi_max_seconds", Width::exact, "2.0"},
    {"detect.rhythm.accent_length_floor_seconds", Width::exact, "0.001"},
    {"detect.rhythm.accent_level_floor", Width::exact, "1e-9"},
    {"detect.rhythm.accent_deviation_floor", Width::exact, "1e-9"},
    {"detect.rhythm.accent_clip", Width::exact, "1.5"},
    {"detect.rhythm.accent_classes", Width::exact, "5"},
    {"detect.rhythm.accent_strength", Width::exact, "0.5"},
    {"detect.rhythm.q_beat", Width::exact, "0.7"},
    {"detect.rhythm.q_half", Width::exact, "0.25"},
    {"detect.rhythm.q_quarter", Width::exact, "0.1"},
    {"detect.rhythm.q_third", Width::exact, "0.25"},
    {"detect.rhythm.q_cap", Width::exact, "0.99"},
    {"detect.rhythm.q_duplicate", Width::exact, "0.02"},
    {"detect.rhythm.triple_event_cost", Width::exact, "0.2"},
    {"detect.rhythm.max_bpm", Width::exact, "200.0"},
    {"detect.rhythm.min_bpm", Width::exact, "40.0"},
    {"detect.rhythm.tempo_step", Width::exact, "0.025"},
    {"detect.rhythm.phase_bins", Width::exact, "48"},
    {"detect.rhythm.timing_sigma", Width::exact, "0.03"},
    {"detect.rhythm.outlier_rate", Width::exact, "0.15"},
    {"detect.rhythm.tempo_prior_weight", Width::exact, "0.1"},
    {"detect.rhythm.tempo_prior_center_bpm", Width::exact, "90.0"},
    {"detect.rhythm.tempo_prior_sigma_octaves", Width::exact, "0.7"},
    {"detect.rhythm.tempo_walk_sigma", Width::exact, "0.02"},
    {"detect.rhythm.tempo_walk_min_seconds", Width::exact, "0.05"},
    {"detect.rhythm.phase_moves", Width::exact, "2"},
    {"detect.rhythm.phase_sigma", Width::exact, "0.01"},
    {"detect.rhythm.phase_walk", Width::exact, "0.01"},
    {"detect.rhythm.phrase_gap_seconds", Width::exact, "1.5"},
    {"detect.rhythm.reset_cost", Width::exact, "4.0"},
    {"detect.rhythm.grid_denominator", Width::exact, "12"},
    {"detect.rhythm.fit_sigma", Width::exact, "0.02"},
    {"detect.rhythm.curvature_kappa", Width::exact, "0.02"},
    {"detect.rhythm.fit_iterations", Width::exact, "3"},
    {"detect.rhythm.huber_seconds", Width::exact, "0.015"},
    {"detect.rhythm.huber_floor_seconds", Width::exact, "1e-6"},
    {"detect.rhythm.fit_ridge", Width::exact, "1e-9"},
    {"detect.rhythm.variable_spread", Width::exact, "0.03"},
    {"detect.rhythm.spread_low_percentile", Width::exact, "0.1"},
    {"detect.rhythm.spread_high_percentile", Width::exact, "0.9"},
    {"detect.rhythm.min_llr", Width::exact, "0.966"},
    {"detect.rhythm.min_events", Width::exact, "24"},
    {"detect.rhythm.tempo_min_events", Width::exact, "24"},
    {"detect.rhythm.beam_nats", Width::exact, "20.0"},
    {"detect.rhythm.backtrack_group_blocks", Width::exact, "4"},
    {"detect.rhythm.block_events", Width::exact, "256"},
    {"detect.rhythm.agree_fallback", Width::exact, "false"},
    {"detect.rhythm.agree_tolerance", Width::exact, "0.04"},
    {"detect.rhythm.mix_tracker_min_low_share", Width::exact, "0.0"},
    {"detect.rhythm.mix_tracker_low_hz", Width::exact, "120.0"},
    {"detect.rhythm.mix_tracker_frame", Width::exact, "4096"},
    {"detect.rhythm.mix_tracker_min_frame_energy", Width::exact, "0.01"},
    {"detect.rhythm.mix_tracker_min_hz", Width::exact, "20.0"},
    {"detect.rhythm.mix_tracker_note_semitones", Width::exact, "0.0"},
    {"detect.rhythm.mix_tracker_note_min_bins", Width::exact, "2"},
    {"detect.rhythm.mix_tracker_floor_quantile", Width::exact, "0.0"},
    {"detect.rhythm.mix_tracker_frame_median_floor", Width::exact, "0.0"},
    {"detect.rhythm.mix_tracker_min_beat_confidence", Width::exact, "0.0"},
    {"detect.progress.frames", Width::f32, "0.07"},
    {"detect.progress.track", Width::f32, "0.25"},
    {"detect.progress.onsets", Width::f32, "0.3"},
    {"detect.progress.notes", Width::f32, "0.38"},
    {"detect.progress.finish", Width::f32, "0.42"},
    {"detect.progress.potential", Width::f32, "0.5"},
    {"macros.quantize_coarse_share", Width::exact, "0.32"},
    {"macros.quantize_window_share", Width::exact, "0.2"},
    {"macros.quantize_point_lead_seconds", Width::exact, "0.004"},
    {"macros.time_handle_lead_seconds", Width::exact, "0.0275"},
    {"macros.auto_triplet_margin", Width::exact, "0.5"},
    {"macros.time_handle_min_next_seconds", Width::exact, "0.01"},
    {"macros.floor_tolerance_cents", Width::exact, "28.0"},
    {"macros.short_quiet_seconds", Width::exact, "0.1"},
    {"macros.short_quiet_db", Width::f32, "20.0"},
    {"macros.level_unvoiced_share", Width::exact, "0.0"},
    {"macros.pitch_percent_law", Width::exact, "\"proportional\""},
    {"macros.recenter_below_pct", Width::f32, "0.0"},
    {"macros.quantize_anchor", Width::exact, "\"audible_start\""},
    {"macros.quantize_coarse_anchor", Width::exact, "null"},
    {"macros.quantize_percent_law", Width::exact, "\"window\""},
    {"macros.quantize_stretch_limits", Width::exact, "null"},
    {"macros.level_law", Width::exact, "\"linear_mean\""},
    {"macros.level_measure", Width::exact, "\"energy\""},
    {"macros.level_raise_slope", Width::f32, "1.0"},
    {"macros.level_lower_slope", Width::f32, "1.0"},
    {"macros.level_dead_zone_db", Width::f32, "0.0"},
    {"macros.level_percent_points", Width::exact, "[]"},
    {"macros.quantize_rhythm", Width::exact, "false"},
    {"macros.rhythm_anchor", Width::exact, "\"onset\""},
};

// One expected leaf of the layer. There is no width here, because the layer is compared as JSON
// before its numbers are read into fields; `lands_as` deals with the narrowing afterwards.
struct LayerRow {
    const char* path;
    const char* value;   // JSON as the layer writes it
};

// Every leaf of the rules-7 layer.
const LayerRow layer_leaves[] = {
    {"detect.segment.store_anatomy", "true"},
    {"detect.segment.drift.kind", "\"slope_gate\""},
    {"detect.segment.drift.laplace_tau_seconds", "0.154"},
    {"detect.segment.drift.laplace_gain", "0.818"},
    {"detect.segment.drift.slope_gate_cents_per_second", "2288.0"},
    {"detect.segment.drift.slope_window_seconds", "0.04"},
    {"detect.segment.drift.lead_in_seconds", "0.15"},
    {"detect.segment.drift.trust_cents", "400.0"},
    {"detect.rhythm_for_melodic", "true"},
    {"detect.tempo_on_import", "true"},
    {"detect.rhythm.tempo_min_events", "8"},
    {"detect.rhythm.agree_fallback", "true"},
    {"macros.pitch_percent_law", "\"tolerance\""},
    {"macros.level_measure", "\"stable_rms\""},
    {"macros.quantize_rhythm", "true"},
    {"macros.quantize_stretch_limits", "[0.5, 2.0]"},
    {"macros.quantize_percent_law.tolerance.unit_seconds", "0.1"},
    {"macros.quantize_percent_law.tolerance.offset_seconds", "0.0"},
    {"macros.quantize_percent_law.tolerance.median_offset", "true"},
    {"macros.quantize_coarse_anchor", "\"onset\""},
    {"macros.quantize_coarse_share", "0.367"},
    {"macros.level_dead_zone_db", "2.0"},
    {"macros.level_unvoiced_share", "0.2"},
    {"render.gain.pause_return", "true"},
    {"render.harmonic.run_choice", "true"},
    {"render.harmonic.run_choice_min_loss", "0.05"},
    {"render.harmonic.run_choice_resample.unvoiced_hold", "true"},
    {"render.harmonic.run_choice_resample.hold_start_max_cycles", "2.0"},
    {"render.harmonic.run_choice_resample.hold_keep_min_correlation", "0.0"},
    {"render.harmonic.run_choice_resample.hold_keep_moves", "true"},
    {"render.harmonic.run_choice_resample.hold_origin_bias_whole_periods", "true"},
    {"render.harmonic.run_choice_resample.hold_keep_move_margin_periods", "0.1"},
    {"render.harmonic.run_choice_resample.hold_keep_move_margin_opposite_only", "true"},
    {"render.harmonic.run_choice_resample.jump_period_max_multiple", "5"},
    {"render.harmonic.run_choice_resample.event_threshold_periods", "0.6"},
    {"render.harmonic.run_choice_resample.event_search_periods", "0.0"},
    {"render.harmonic.run_choice_resample.hold_schedule_bias", "false"},
    {"render.harmonic.run_choice_resample.extend_source_end_seconds", "0.02"},
    {"render.harmonic.run_choice_resample.hold_release_louder_db", "3.0"},
    {"render.harmonic.run_choice_resample.hold_release_local", "true"},
    {"render.harmonic.run_choice_resample.hold_release_local_voiced", "true"},
    {"render.harmonic.run_choice_resample.hold_release_local_voiced_align", "true"},
    {"render.harmonic.run_choice_resample.hold_release_window_min_seconds", "0.0125"},
    {"render.harmonic.run_choice_resample.hold_release_local_voiced_whole_periods", "true"},
    {"render.harmonic.run_choice_resample.onset_resync_db", "2.0"},
    {"render.harmonic.residual_edge_fade_seconds", "0.005"},
    {"render.harmonic.reference_from_f0", "true"},
    {"render.harmonic.edge_fade_periods", "2.0"},
    {"render.harmonic.window_periods", "3.5"},
    {"render.harmonic.masked_cap_measured", "true"},
    {"render.harmonic.amplitude_rule", "\"neighbor_interp\""},
    {"render.harmonic.neighbor_interp.follow_formants_and_ramp", "true"},
    {"render.harmonic.neighbor_interp.compensation_up", "1.0"},
    {"render.harmonic.neighbor_interp.compensation_down", "1.0"},
    {"render.harmonic.neighbor_interp.fitted_beyond_cents", "1800.0"},
    {"render.harmonic.neighbor_interp.fitted_cap_above_band", "true"},
    {"render.harmonic.neighbor_interp.drop_off_pitch", "true"},
    {"render.harmonic.small_shift_resample.taper_unvoiced", "true"},
    {"render.harmonic.small_shift_resample.land_on_voiced_mark", "true"},
    {"render.harmonic.small_shift_resample.run_edge_extend_min_correlation", "0.7"},
    {"render.harmonic.small_shift_resample.run_edge_extend_min_room_periods", "2.0"},
    {"render.harmonic.small_shift_resample.run_edge_extend_keep_origin", "true"},
    {"render.regions.voiced_crossfade_periods", "4.0"},
    {"render.regions.split_at_unvoiced_seconds", "0.05"},
    {"render.regions.split_engine_change_only", "true"},
    {"render.regions.single_voice_engine", "true"},
    {"render.resample.taper_unvoiced", "true"},
    {"render.resample.land_on_voiced_mark", "true"},
    {"render.resample.run_edge_copy_periods", "2.0"},
    {"render.resample.run_edge_extend_min_correlation", "0.7"},
    {"render.resample.run_edge_extend_min_room_periods", "2.0"},
    {"render.resample.run_edge_extend_keep_origin", "true"},
    {"render.resample.unvoiced_hold", "true"},
    {"render.resample.hold_start_max_cycles", "2.0"},
    {"render.resample.hold_keep_min_correlation", "0.0"},
    {"render.resample.hold_keep_moves", "true"},
    {"render.resample.hold_origin_bias_whole_periods", "true"},
    {"render.resample.hold_keep_move_margin_periods", "0.1"},
    {"render.resample.hold_keep_move_margin_opposite_only", "true"},
    {"render.resample.jump_period_max_multiple", "5"},
    {"render.resample.event_threshold_periods", "0.6"},
    {"render.resample.event_search_periods", "0.0"},
    {"render.resample.hold_schedule_bias", "false"},
    {"render.resample.extend_source_end_seconds", "0.02"},
    {"render.resample.hold_release_louder_db", "3.0"},
    {"render.resample.hold_release_local", "true"},
    {"render.resample.hold_release_local_voiced", "true"},
    {"render.resample.hold_release_local_voiced_align", "true"},
    {"render.resample.hold_release_window_min_seconds", "0.0125"},
    {"render.resample.hold_release_local_voiced_whole_periods", "true"},
    {"render.psola.match_fallback_previous", "true"},
    {"render.repair.level_match", "true"},
    {"render.pitch.start_glide_curve_share", "0.25"},
};

Value expected_value(const DefaultRow& row) {
    Value value = parse(row.value);
    // The number is parsed in 64 bits and then rounded to 32, the same rounding the field's own
    // literal had. Comparing the unrounded 0.6 with a 32-bit field would fail although the default
    // is right.
    if (row.width == Width::f32) return Value(static_cast<float>(value.as_f64()));
    return value;
}

const LayerRow* layer_row(std::string_view path) {
    // `path` is a string view, so this compares the characters and not the pointers. The null
    // result for an unknown path is what lets the layer test report a leaf that the table lacks.
    for (const auto& row : layer_leaves)
        if (row.path == path) return &row;
    return nullptr;
}

/// Whether the layer names the value at `path` or a value inside it.
bool layer_names(std::string_view path) {
    // The character test keeps the match on whole path pieces. "macros.quantize_percent_law" has
    // 27 characters and the row "macros.quantize_percent_law.tolerance.unit_seconds" has a dot at
    // index 27, so it counts as named; "macros.level" would not match "macros.level_measure",
    // where the next character is an underscore. The index is in range because a row that starts
    // with `path` and differs from it must be longer.
    for (const std::string_view row : layer_leaves | std::views::transform(&LayerRow::path))
        if (row == path || (row.starts_with(path) && row[path.size()] == '.')) return true;
    return false;
}

/// A number that the layer gives a 32-bit field lands as its nearest 32-bit value.
bool lands_as(const Value& actual, const Value& layered) {
    // Covers booleans, strings, null, arrays, whole numbers and the 64-bit fields, all of which
    // must come through unchanged. Only a lone floating-point number gets the second chance below.
    if (actual == layered) return true;
    // A layered 0.1 is accepted as 0.10000000149011612, its 32-bit neighbour widened again, and as
    // no other approximation. The helper takes either width, so it does not tell which one the
    // field has; the width column of the defaults table does that for the fields listed there.
    return layered.is_f64() && actual.is_f64() &&
           *actual.if_f64() == static_cast<double>(static_cast<float>(*layered.if_f64()));
}

TEST(CodeDefaultsTest, DetectionAndMacroSectionsHoldTheTableValues) {
    // Rule set 6 serves as the code defaults here and in the tests below; the next test shows that
    // sets 0 to 6 are all equal.
    const Value older = Settings::for_rules(6).to_json();
    const Value current = Settings::for_rules(7).to_json();
    for (const auto& row : code_defaults) {
        SCOPED_TRACE(row.path);
        const Value expected = expected_value(row);
        // The pointer is dereferenced right after the check, so a path missing from the written
        // settings has to end the test with ASSERT and not merely be recorded.
        const Value* actual = at_path(older, row.path);
        ASSERT_NE(actual, nullptr);
        EXPECT_EQ(*actual, expected) << json::write(*actual);
        // Rule set 7 keeps every value its layer does not name.
        if (!layer_names(row.path)) {
            // A path found in both tables is left out here. "detect.rhythm_for_melodic" is false
            // in the defaults and true in the layer, so its rules-7 value is checked by
            // EveryLeafLandsInTheEffectiveSettings instead.
            const Value* kept = at_path(current, row.path);
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(*kept, expected) << json::write(*kept);
        }
    }
}

TEST(CodeDefaultsTest, OlderRuleSetsAreTheCodeDefaultsAndLaterOnesRuleSevenWithHarmonyAlike) {
    const Settings zero = Settings::for_rules(0);
    // Compares the typed records, so a difference in a field that the JSON form did not write
    // would be seen as well, as far as the record's equality covers it.
    for (std::uint32_t rules = 1; rules < 7; ++rules) EXPECT_EQ(Settings::for_rules(rules), zero) << rules;
    // The older sets are tied to the plain defaults of three sections, so a change that altered
    // all the older sets together would still be noticed.
    EXPECT_EQ(zero.render, RenderConfig::defaults());
    EXPECT_EQ(zero.harmony, HarmonyConfig::defaults());
    EXPECT_EQ(zero.macros, MacroConfig{});

    const Settings seven = Settings::for_rules(7);
    // Versions above 7 have no layer of their own and get set 7. The largest 32-bit value is
    // included so that the fallback is shown to hold up to the end of the range, not just for the
    // next few numbers.
    for (std::uint32_t rules : {8u, 100u, std::numeric_limits<std::uint32_t>::max()})
        EXPECT_EQ(Settings::for_rules(rules), seven) << rules;
    EXPECT_EQ(Settings::defaults(), seven);
    EXPECT_EQ(seven.harmony, zero.harmony);
    // The equalities above would also pass if the layer were never applied. These three show that
    // it reaches each section it names, while harmony, which it does not name, stays equal.
    EXPECT_NE(seven.detect, zero.detect);
    EXPECT_NE(seven.macros, zero.macros);
    EXPECT_NE(seven.render, zero.render);
}

TEST(CodeDefaultsTest, RuleSetSevenKeepsEveryValueItsLayerDoesNotName) {
    const Value current = Settings::for_rules(7).to_json();
    // Goes beyond the table test: it visits every leaf that set 6 writes, the render and harmony
    // sections included, and takes the expected value from set 6 itself. A new setting is thus
    // covered without a table row. Leaves that exist only under set 7 are not visited.
    walk_leaves(Settings::for_rules(6).to_json(), "", [&](const std::string& path, const Value& value) {
        // Needed also where the shape changes. Under set 6 "macros.quantize_percent_law" is a
        // string leaf; under set 7 it is an object, and the rows inside it make `layer_names`
        // answer true for the outer path.
        if (layer_names(path)) return;
        SCOPED_TRACE(path);
        const Value* kept = at_path(current, path);
        // Inside the lambda ASSERT returns from this one visit only, so a missing leaf is reported
        // and the walk goes on to the next.
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(*kept, value) << json::write(*kept) << " against " << json::write(value);
    });
}

TEST(CodeDefaultsTest, BoundaryAndSibilantMembersAreWrittenWholeWithTheSegmentationPreset) {
    // Held by value, because the written settings it is picked from are a temporary that ends with
    // this statement.
    const Value segment = Settings::for_rules(6).to_json()["detect"]["segment"];
    EXPECT_EQ(segment["boundary"]["scorer"], Value("sequence_v3"));
    // The suffix states the width: the two thresholds are 32-bit numbers, while `min_gap_seconds`
    // below is compared with a 64-bit 0.06.
    EXPECT_EQ(segment["boundary"]["threshold"], Value(0.4f));
    EXPECT_EQ(segment["boundary"]["min_gap_seconds"], Value(0.06));
    EXPECT_EQ(segment["boundary"]["share_frontend"], Value(true));
    EXPECT_EQ(segment["sibilant"]["threshold"], Value(0.5f));
    EXPECT_EQ(segment["sibilant"]["edge_smooth_frames"], Value(3u));
    // A layer naming one boundary value keeps the preset's others.
    const Value layer = parse(R"({"detect": {"segment": {"boundary": {"threshold": 0.5}}}})");
    // merge_json descends through detect, segment and boundary because both sides are objects at
    // each step, and replaces the threshold alone. The boundary record is then read from the
    // merged object, so the other members still come from the preset.
    auto effective = Settings::effective(6, std::span<const Value>(&layer, 1));
    ASSERT_TRUE(effective) << effective.error().text();
    const Value boundary = effective->to_json()["detect"]["segment"]["boundary"];
    // 0.5 is exact in binary, so the value read from the layer is the same in 32 and 64 bits. The
    // scorer on the next line is the witness that the rest of the object was kept.
    EXPECT_EQ(boundary["threshold"], Value(0.5f));
    EXPECT_EQ(boundary["scorer"], Value("sequence_v3"));
}

TEST(CodeDefaultsTest, ThirtyTwoBitFieldsHoldTheNearestThirtyTwoBitValue) {
    const Settings older = Settings::for_rules(6);
    // The field equals the 32-bit literal, and the written form below is that same number widened
    // to 64 bits. Widening is exact, so the extra digits come from the earlier rounding to 32 bits
    // and reading them back restores the same field.
    EXPECT_EQ(older.detect.frames.shortest_keep_dip, 0.1f);
    EXPECT_EQ(Settings::for_rules(6).to_json()["detect"]["frames"]["shortest_keep_dip"].as_f64(), 0.10000000149011612);
}

TEST(Rules7LayerTest, HoldsExactlyTheRuleSetSevenLeaves) {
    const Value layer = rules7_layer();
    // Building the layer twice must give the same value, so callers may ask for it at any time and
    // as often as they like.
    EXPECT_EQ(layer, rules7_layer());
    // The absent harmony member is why the harmony section is equal in all rule sets.
    EXPECT_EQ(layer.find("harmony"), nullptr);
    // Counts the visits for each path. The walk catches leaves that the table does not have, and
    // the counts after it catch rows that the layer does not have; only the two together show that
    // the sets are the same.
    std::map<std::string, int> seen;
    walk_leaves(layer, "", [&](const std::string& path, const Value& value) {
        SCOPED_TRACE(path);
        ++seen[path];
        const LayerRow* row = layer_row(path);
        ASSERT_NE(row, nullptr) << "a leaf the rule set does not name";
        // Plain equality is right at this stage: the layer is still JSON, so 0.7 is a 64-bit 0.7
        // even where the field that receives it later is narrower.
        EXPECT_EQ(value, parse(row->value)) << json::write(value);
    });
    // operator[] adds a missing path with count 0, so a row without a leaf fails here with its
    // path instead of being skipped.
    for (const auto& row : layer_leaves) EXPECT_EQ(seen[row.path], 1) << row.path;
}

TEST(Rules7LayerTest, EveryLeafLandsInTheEffectiveSettings) {
    const Value settings = Settings::for_rules(7).to_json();
    // The test before this one looks at the layer alone. This one looks at the settings after the
    // merge and the read into the record, where a key the record did not carry would be missing
    // and a wrongly mapped one would hold another value.
    for (const auto& row : layer_leaves) {
        SCOPED_TRACE(row.path);
        const Value* actual = at_path(settings, row.path);
        ASSERT_NE(actual, nullptr);
        EXPECT_TRUE(lands_as(*actual, parse(row.value))) << json::write(*actual);
    }
}

TEST(Rules7LayerTest, QuantizeLawAndStretchLimitsReplaceTheCodeDefaultsWhole) {
    const Value older = Settings::for_rules(6).to_json();
    // Under the older sets the law is a string and the other two are null. None of them is an
    // object, so merge_json has nothing to combine and the layer's value takes their place
    // entirely, an object for the law and an array for the limits.
    EXPECT_EQ(older["macros"]["quantize_percent_law"], Value("window"));
    EXPECT_TRUE(older["macros"]["quantize_stretch_limits"].is_null());
    EXPECT_TRUE(older["macros"]["quantize_coarse_anchor"].is_null());

    const MacroConfig macros = Settings::for_rules(7).macros;
    // Checked on the typed fields, which shows that the new shapes were also understood by the
    // reader: the tolerance object became that alternative of the law with its three values, the
    // array became a pair, and the name became an enumerator inside an optional.
    EXPECT_EQ(macros.quantize_percent_law, QuantizeLaw(quantize_law::Tolerance{0.1, 0.0, true}));
    EXPECT_EQ(macros.quantize_stretch_limits, std::make_optional(std::pair(0.5, 2.0)));
    EXPECT_EQ(macros.quantize_coarse_anchor, std::make_optional(QuantizeAnchor::onset));
    EXPECT_EQ(macros.pitch_percent_law, PercentLaw::tolerance);
}

TEST(SettingsJsonFormTest, WriteReadWriteIsByteIdenticalForEveryRuleSet) {
    // Covers every set up to 7, the first one after it, and two far beyond, so both the plain
    // defaults and the layered settings go through the trip.
    for (std::uint32_t rules : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 1000u, std::numeric_limits<std::uint32_t>::max()}) {
        SCOPED_TRACE(rules);
        const Settings settings = Settings::for_rules(rules);
        const std::string first = json::write(settings.to_json());
        auto read = json::from_value<Settings>(parse(first));
        ASSERT_TRUE(read) << read.error().message;
        // Three separate promises: the record survives the trip, its text is the same to the byte,
        // and the hash agrees. Equal records alone would not prove the second, since the text also
        // depends on member order and number formatting.
        EXPECT_EQ(*read, settings);
        EXPECT_EQ(json::write(read->to_json()), first);
        EXPECT_EQ(read->hash(), settings.hash());
    }
}

TEST(SettingsHashTest, MemberOrderOfTheTextDoesNotChangeTheHash) {
    // Only the order of object members differs between the two texts, at both depths. The array is
    // [1, 2] in each, so nothing is said here about reordered elements.
    EXPECT_EQ(hash_json(parse(R"({"b": 1, "a": {"y": 2.5, "x": [1, 2]}})")),
              hash_json(parse(R"({"a": {"x": [1, 2], "y": 2.5}, "b": 1})")));
    // The same two changes with sections and inner members swapped, this time as layers. Each is
    // merged and read into a record before hashing, so the hash is taken from a form written by
    // the record and not from the order in the layer.
    const Value one = parse(R"({"render": {"gain": {"pause_return": false}}, "detect": {"naming": {"band_low_cents": 40.0, "band_high_cents": 60.0}}})");
    const Value other = parse(R"({"detect": {"naming": {"band_high_cents": 60.0, "band_low_cents": 40.0}}, "render": {"gain": {"pause_return": false}}})");
    auto a = Settings::effective(7, std::span<const Value>(&one, 1));
    auto b = Settings::effective(7, std::span<const Value>(&other, 1));
    // Both results are dereferenced below, which is only allowed when they hold settings.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(a->detect_hash(), b->detect_hash());
}

/// The variant names of an enumeration, from the reader's unknown-variant error.
std::vector<std::string> variant_names(const std::string& path) {
    // Places a string at the path that is meant to match no variant, so that the refusal lists the
    // names that would. `path` must have at least one piece, because the layer is dereferenced
    // without a check; the leaves of a non-empty object always give one.
    auto layer = layer_at(path, Value("\x01"));
    auto refused = Settings::effective(7, std::span<const Value>(&*layer, 1));
    std::vector<std::string> names;
    // The string was accepted, so the field is free text and there are no names to report. The
    // caller then falls back on its own altered string.
    if (refused) return names;
    const std::string text = refused.error().text();
    // Searching from this word on skips any quoted text before it, such as the refused value
    // itself. If the word is absent, the loop condition ends the search at once.
    const std::size_t expected = text.find("expected");
    // Takes the names between pairs of backticks. In "expected `ab` or `c`" the first pair is at 9
    // and 12, so substr(10, 2) gives "ab"; the search resumes at 13, finds the pair at 17 and 19
    // and gives "c". A tick without a partner ends the loop.
    for (std::size_t open = text.find('`', expected); expected != std::string::npos && open != std::string::npos;) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        names.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('`', close + 1);
    }
    return names;
}

/// Other values of the leaf's kind, to try in turn.
std::vector<Value> other_values(const std::string& path, const Value& value) {
    // The valid range of a field is not known here, so most kinds offer more than one candidate
    // and the caller takes the first that the reader accepts and that changes the written value.
    switch (value.kind()) {
        case Value::Kind::boolean: return {Value(!value.as_bool())};
        case Value::Kind::uint64: {
            const std::uint64_t n = *value.if_u64();
            std::vector<Value> values{Value(n + 1)};
            // Zero is unsigned, so taking one from it would wrap to the largest 64-bit number. A
            // value of 8 offers 9 and 7, and 0 offers only 1.
            if (n > 0) values.emplace_back(n - 1);
            return values;
        }
        case Value::Kind::int64: return {Value(*value.if_i64() + 1), Value(*value.if_i64() - 1)};
        case Value::Kind::float64: {
            const double x = *value.if_f64();
            // Zero does not change when doubled or halved, so it gets 0.5 and 1.0 instead.
            // Otherwise 0.9 offers 1.8 and 0.45, which gives a field with an upper limit of 1 a
            // value below it. Doubling and halving keep the significant digits, so a 32-bit field
            // can hold the result without rounding.
            return {Value(x == 0.0 ? 0.5 : x * 2.0), Value(x == 0.0 ? 1.0 : x / 2.0)};
        }
        case Value::Kind::string: {
            std::vector<Value> values;
            // The current name is left out, since setting it again would change nothing and could
            // not show a new hash.
            for (const std::string& name : variant_names(path))
                if (name != value.as_string()) values.emplace_back(name);
            // Comes last, for fields that take any text; an enumeration has had its real names
            // tried by then.
            values.emplace_back(value.as_string() + "x");
            return values;
        }
        case Value::Kind::array: {
            // An empty array does not show what its elements are, so three shapes are offered: a
            // pair inside the array, a floating-point number and an unsigned whole number.
            // "macros.level_percent_points", which is [] by default, is such a leaf.
            if (value.empty()) return {Value::array({Value::array({50.0, 1.0})}), Value::array({1.0}), Value::array({1u})};
            std::vector<Value> values;
            // First candidate: the same array without its last element. A field that needs a fixed
            // number of elements can refuse it, and the candidates below keep the length for that
            // case.
            Value shorter = value;
            shorter.as_array().pop_back();
            values.push_back(std::move(shorter));
            // Changes the first element only, with the candidates of its own kind. [0.5, 2.0]
            // offers [0.5] from above, then [1.0, 2.0] and [0.25, 2.0]. Each candidate starts from
            // a fresh copy, so changes do not add up.
            for (Value first : other_values(path, value.at(0))) {
                Value changed = value;
                changed.as_array()[0] = std::move(first);
                values.push_back(std::move(changed));
            }
            return values;
        }
        // Null gives no hint of the type the field would hold, so one value of each likely kind is
        // offered: a number, a count, a flag, a name and a pair of numbers.
        case Value::Kind::null: return {Value(1.0), Value(1u), Value(true), Value("onset"), Value::array({0.5, 1.0})};
        case Value::Kind::object: return {};   // an empty object: nothing to change inside
    }
    // Reached only by a kind outside the cases above; it keeps every path through the function
    // returning a value.
    return {};
}

// Every leaf is tried; the leaves are dealt over a few shards so that the slow sanitizer build
// runs them side by side.
constexpr int hash_shards = 8;
// The parameter is the shard number, from 0 to 7. The class is empty because each test builds its
// own settings; it is there to carry the parameter.
class SettingsHashLeafTest : public ::testing::TestWithParam<int> {};

TEST_P(SettingsHashLeafTest, ChangingAnyLeafChangesTheHashAndOnlyDetectionLeavesTheDetectHash) {
    const Settings base = Settings::for_rules(7);
    const Value written = base.to_json();
    // Both hashes of the unchanged settings are taken once, before the walk, and every altered
    // version is compared with them.
    const std::string hash = base.hash();
    const std::string detect_hash = base.detect_hash();
    int leaf = 0;
    walk_leaves(written, "", [&](const std::string& path, const Value& value) {
        // The count goes up for skipped leaves too, so the number of a leaf is the same in all
        // shards. Shard 3 takes leaves 3, 11, 19 and so on, and since the walk order does not
        // vary, each leaf belongs to exactly one shard.
        if (leaf++ % hash_shards != GetParam()) return;
        SCOPED_TRACE(path);
        bool accepted = false;
        for (Value other : other_values(path, value)) {
            // The layer holds this single leaf, so whatever differs in the resulting settings was
            // caused by it. The candidate is moved in and must not be used after this line.
            auto layer = layer_at(path, std::move(other));
            auto changed = Settings::effective(7, std::span<const Value>(&*layer, 1));
            if (!changed) continue;   // not a valid value of this field: try the next
            // Set before the written form is looked at: it records that the reader took a value,
            // whether or not the value shows up in the output.
            accepted = true;
            const Value now_written = changed->to_json();
            const Value* now = at_path(now_written, path);
            // An accepted candidate can still leave the written leaf as it was, or lead to a form
            // without this path. Neither says anything about the hash, so the next candidate is
            // tried.
            if (now == nullptr || *now == value) continue;
            EXPECT_NE(changed->hash(), hash);
            // Works in both directions: a leaf under "detect." must change the detection hash, and
            // a leaf of another section must leave it alone. The dot belongs to the prefix, so a
            // section whose name merely begins with "detect" would not count.
            EXPECT_EQ(changed->detect_hash() != detect_hash, path.starts_with("detect.")) << json::write(*now);
            // One visible change is enough for a leaf. Returning here ends this visit and also
            // skips the check after the loop, which is meant for leaves where no candidate came
            // through.
            return;
        }
        // A value the reader took but that does not come back written is a field the
        // settings carry in one direction only.
        EXPECT_FALSE(accepted) << "written but not read back: " << json::write(value);
    });
    // Guards against an empty walk, in which every shard would pass without testing anything.
    // `leaf` counts all leaves and not just this shard's, so more than 8 means that each shard had
    // at least one.
    EXPECT_GT(leaf, hash_shards);
}

// The range leaves out its end, so it yields 0 to 7, which are exactly the remainders that the
// test compares with. Taking the bound from the same constant keeps the two in step; a smaller
// range would leave some leaves untested.
INSTANTIATE_TEST_SUITE_P(Shards, SettingsHashLeafTest, ::testing::Range(0, hash_shards));

}  // namespace
