// JSON descriptions of the pitch-tracking settings records: keys equal to the field names in
// declaration order, absent keys keep the defaults, unknown keys are refused (the chroma
// section skips them), and every record also reads from an array of its values.
#pragma once

#include <tuple>

#include "zandrel_vocrest_analysis/chroma.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_analysis/track.h"
#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_json {

// Maps JSON settings onto the pitch-tracking structs through specializations of Record, picked at
// compile time by the struct's type. They keep no state and run no steps of their own: code that
// works from Record finds here a name, a rule for unknown keys and a tuple pairing keys with
// member pointers. TrackConfig is the root of the tracker's settings and reaches SpeechTune,
// FusionConfig and OctaveContextConfig through its speech, fusion and octave members, while the
// frame, neural and chroma records stand apart from it.
template <>
struct Record<zandrel_vocrest_analysis::frames::FrameConfig> {
    using T = zandrel_vocrest_analysis::frames::FrameConfig;
    static constexpr std::string_view name = "FrameConfig";
    // An absent key quietly keeps its default, so a misspelt one such as "hop_second" would
    // otherwise look just like a key left out; refusing it makes the slip show.
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // Entry order is part of the format, because a record may also come as a bare array: value 3
    // goes to min_f0 and value 4 to max_f0, and a new entry placed ahead of them would shift both
    // in arrays already stored. The entries sit in a tuple rather than an array since pointers to
    // members of different types are themselves of different types.
    static constexpr auto fields = std::make_tuple(
        field("hop_seconds", &T::hop_seconds), field("yin_window_seconds", &T::yin_window_seconds),
        field("min_f0", &T::min_f0), field("max_f0", &T::max_f0),
        field("candidate_threshold", &T::candidate_threshold),
        field("max_candidates", &T::max_candidates).usize(),
        field("shortest_keep_dip", &T::shortest_keep_dip),
        field("spectral_window_seconds", &T::spectral_window_seconds),
        field("high_band_hz", &T::high_band_hz), field("flux_band_hz", &T::flux_band_hz),
        field("yin_centre_correction", &T::yin_centre_correction),
        field("mel_bands", &T::mel_bands).usize(), field("mel_range_hz", &T::mel_range_hz),
        field("mfcc_count", &T::mfcc_count).usize(),
        field("formant_range_hz", &T::formant_range_hz), field("mel_floor", &T::mel_floor),
        field("progress_block_frames", &T::progress_block_frames).usize(),
        field("yin_progress_share", &T::yin_progress_share));
};

template <>
struct Record<zandrel_vocrest_analysis::NeuralConfig> {
    using T = zandrel_vocrest_analysis::NeuralConfig;
    static constexpr std::string_view name = "NeuralConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // The pad and merge lengths are counts of frames and carry .usize(), as parallel_pieces does,
    // while the margin next to them is in seconds and takes the plain form; a new count belongs
    // with the former.
    static constexpr auto fields = std::make_tuple(
        field("octave_check", &T::octave_check),
        field("octave_check_semitones", &T::octave_check_semitones),
        field("octave_check_cents", &T::octave_check_cents),
        field("time_offset_seconds", &T::time_offset_seconds),
        field("octave_check_runs_only", &T::octave_check_runs_only),
        field("octave_alt_cents", &T::octave_alt_cents),
        field("octave_alt_dip_margin", &T::octave_alt_dip_margin),
        field("octave_alt_max_confidence", &T::octave_alt_max_confidence),
        field("octave_alt_require_yin", &T::octave_alt_require_yin),
        field("octave_region_pad_frames", &T::octave_region_pad_frames).usize(),
        field("octave_region_merge_frames", &T::octave_region_merge_frames).usize(),
        field("octave_region_margin_seconds", &T::octave_region_margin_seconds),
        field("parallel_pieces", &T::parallel_pieces).usize(),
        field("passes_together", &T::passes_together),
        field("passes_poll_ms", &T::passes_poll_ms));
};

template <>
struct Record<zandrel_vocrest_analysis::track::SpeechTune> {
    using T = zandrel_vocrest_analysis::track::SpeechTune;
    static constexpr std::string_view name = "SpeechTune";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = std::make_tuple(
        field("snap_semitones", &T::snap_semitones), field("candidate_dip", &T::candidate_dip),
        field("voicing_midpoint", &T::voicing_midpoint),
        field("candidate_confidence", &T::candidate_confidence),
        field("voicing_weight", &T::voicing_weight));
};

template <>
struct Record<zandrel_vocrest_analysis::fusion::FusionConfig> {
    using T = zandrel_vocrest_analysis::fusion::FusionConfig;
    static constexpr std::string_view name = "FusionConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // A key counts only within its own record, so prior_weight and octave_down_bias here set other
    // members than the same keys directly under TrackConfig. Array positions differ between
    // records too: voicing_weight is value 12 here and voicing_midpoint value 13, whereas
    // SpeechTune has the midpoint ahead of the weight.
    static constexpr auto fields = std::make_tuple(
        field("enabled", &T::enabled), field("speech_only", &T::speech_only),
        field("max_sustained_share", &T::max_sustained_share),
        field("time_offset_seconds", &T::time_offset_seconds), field("replace_yin", &T::replace_yin),
        field("min_peak_salience", &T::min_peak_salience),
        field("candidate_dip_floor", &T::candidate_dip_floor),
        field("candidate_dip_slope", &T::candidate_dip_slope),
        field("merge_semitones", &T::merge_semitones), field("snap_semitones", &T::snap_semitones),
        field("pull_weight", &T::pull_weight), field("voicing_weight", &T::voicing_weight),
        field("voicing_midpoint", &T::voicing_midpoint),
        field("entropy_voicing", &T::entropy_voicing), field("guess_margin", &T::guess_margin),
        field("only_threshold", &T::only_threshold), field("prior_weight", &T::prior_weight),
        field("octave_down_bias", &T::octave_down_bias),
        field("swiftf0_candidates", &T::swiftf0_candidates));
};

template <>
struct Record<zandrel_vocrest_analysis::octave_context::OctaveContextConfig> {
    using T = zandrel_vocrest_analysis::octave_context::OctaveContextConfig;
    static constexpr std::string_view name = "OctaveContextConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // As an object, {"max_run_seconds": 0.2} changes that one limit and leaves enabled at true and
    // neighbor_gap_seconds at 0.5; in array form a value for enabled has to come before it.
    static constexpr auto fields = std::make_tuple(
        field("enabled", &T::enabled), field("max_run_seconds", &T::max_run_seconds),
        field("octave_tolerance_cents", &T::octave_tolerance_cents),
        field("neighbor_gap_seconds", &T::neighbor_gap_seconds),
        field("min_up_share", &T::min_up_share), field("max_up_dip", &T::max_up_dip),
        field("up_tolerance_cents", &T::up_tolerance_cents), field("in_speech", &T::in_speech));
};

template <>
struct Record<zandrel_vocrest_analysis::track::TrackConfig> {
    using T = zandrel_vocrest_analysis::track::TrackConfig;
    static constexpr std::string_view name = "TrackConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // The last three entries are records rather than numbers, so their JSON values are objects or
    // arrays read by their own Record rules. {"speech": {"candidate_dip": 0.4}} thus changes one
    // speech value, keeps voicing_midpoint there at 0.1 and leaves prior_candidate_dip, a separate
    // member of this record, at 0.6.
    static constexpr auto fields = std::make_tuple(
        field("unvoiced_cost", &T::unvoiced_cost),
        field("jump_cost_per_semitone", &T::jump_cost_per_semitone),
        field("jump_free_semitones", &T::jump_free_semitones),
        field("voicing_switch_cost", &T::voicing_switch_cost),
        field("octave_down_bias", &T::octave_down_bias), field("silence_db", &T::silence_db),
        field("noise_flatness", &T::noise_flatness), field("prior_weight", &T::prior_weight),
        field("prior_voicing_weight", &T::prior_voicing_weight),
        field("prior_near_semitones", &T::prior_near_semitones),
        field("prior_candidate_dip", &T::prior_candidate_dip),
        field("prior_doubt_dip", &T::prior_doubt_dip), field("prior_min_doubt", &T::prior_min_doubt),
        field("prior_voicing_midpoint", &T::prior_voicing_midpoint),
        field("prior_candidate_confidence", &T::prior_candidate_confidence),
        field("prior_snap_semitones", &T::prior_snap_semitones),
        field("prior_snap_blend", &T::prior_snap_blend),
        field("speech_max_sustained_share", &T::speech_max_sustained_share),
        field("speech_min_voiced_share", &T::speech_min_voiced_share),
        field("speech_steady_semitones", &T::speech_steady_semitones),
        field("speech_steady_seconds", &T::speech_steady_seconds), field("speech", &T::speech),
        field("fusion", &T::fusion), field("octave", &T::octave));
};

template <>
struct Record<zandrel_vocrest_analysis::chroma::ChromaConfig> {
    using T = zandrel_vocrest_analysis::chroma::ChromaConfig;
    static constexpr std::string_view name = "ChromaConfig";
    // Here a misspelt key such as "band_cent" raises no error and band_cents stays at its default,
    // so when a chroma setting seems to have no effect, its spelling is the first thing to look
    // at.
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The hop_seconds entry is the chroma's own, second in array form, and is independent of the
    // one that comes first in FrameConfig.
    static constexpr auto fields = std::make_tuple(
        field("window_seconds", &T::window_seconds), field("hop_seconds", &T::hop_seconds),
        field("low_midi", &T::low_midi), field("high_midi", &T::high_midi),
        field("harmonics", &T::harmonics).usize(), field("harmonic_decay", &T::harmonic_decay),
        field("fit_iterations", &T::fit_iterations).usize(),
        field("magnitude_power", &T::magnitude_power), field("band_cents", &T::band_cents),
        field("bass_tilt", &T::bass_tilt), field("sounding_share", &T::sounding_share),
        field("bass_max_midi", &T::bass_max_midi), field("lowest_share", &T::lowest_share));
};

}  // namespace zandrel_vocrest_json
