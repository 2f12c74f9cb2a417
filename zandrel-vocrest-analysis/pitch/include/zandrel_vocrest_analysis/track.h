// The fused YIN-Viterbi tracker: per frame, "unvoiced" or one of the frame's pitch
// candidates, chosen by a Viterbi search over local and transition costs. An optional
// neural pitch prior and speech posterior add candidates, move them and change costs.
#pragma once

#include <tuple>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/fusion.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_analysis/octave_context.h"
#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::track {

/// Replacements of the prior settings for speech material.
struct SpeechTune {
    // 0: speech keeps the periods the frame analysis measured. Moving them onto the network's
    // pitch put the curve a median 21 cents from an outside tracker's on recorded speech.
    float snap_semitones = 0.0f;
    float candidate_dip = 0.3f;
    float voicing_midpoint = 0.1f;
    float candidate_confidence = 0.15f;
    float voicing_weight = 4.0f;
    // Frames more than this many dB below the loudest frame (breath, room noise) keep the
    // ordinary prior voicing midpoint and weight, except runs whose clear period the prior
    // confirms (vocal fry); 0 or less applies the speech values everywhere.
    float voicing_floor_db = 10.0f;

    friend bool operator==(const SpeechTune&, const SpeechTune&) = default;
};

/// Costs and thresholds of the tracker (the `track` section of the detection settings).
struct TrackConfig {
    float unvoiced_cost = 0.32f;
    float jump_cost_per_semitone = 0.02f;
    float jump_free_semitones = 0.4f;
    float voicing_switch_cost = 0.25f;
    float octave_down_bias = 0.12f;
    float silence_db = 40.0f;
    float noise_flatness = 0.35f;
    float prior_weight = 0.2f;
    float prior_voicing_weight = 2.0f;
    float prior_near_semitones = 0.7f;
    float prior_candidate_dip = 0.6f;
    // A measured period's score over this tempers the prior's voicing evidence in proportion.
    // At the first periods of a voiced run the network's confidence is middling (0.5 to 0.7);
    // with 0.2 here a clear period there (score 0.1 to 0.3) was left unvoiced by it.
    float prior_doubt_dip = 0.5f;
    float prior_min_doubt = 0.1f;
    // The network's confidence on breath and room noise reaches 0.5 to 0.7 on a few frames in a
    // hundred; with 0.5 here those frames were voiced where the frame analysis found no period.
    float prior_voicing_midpoint = 0.7f;
    float prior_candidate_confidence = 0.5f;
    float prior_snap_semitones = 0.0f;
    float prior_snap_blend = 1.0f;
    float speech_max_sustained_share = 0.2f;
    float speech_min_voiced_share = 0.1f;
    float speech_steady_semitones = 1.0f;
    float speech_steady_seconds = 0.2f;
    SpeechTune speech;
    fusion::FusionConfig fusion;
    octave_context::OctaveContextConfig octave;

    friend bool operator==(const TrackConfig&, const TrackConfig&) = default;
};

/// The tracker's result, one value per frame.
struct Track {
    std::vector<float> f0_hz;        // NaN where unvoiced
    std::vector<float> confidence;   // 0 to 1
    std::vector<float> contour_hz;   // f0 where voiced, else the frame's best estimate or NaN
};

/// The fused tracker. `lowest_hz` is the lowest fundamental the frame analysis searched: a
/// prior reading below it is no reading of the voice (a mains hum under speech is read there
/// with full confidence), so such a frame keeps only the prior's voicing, and its candidates
/// within a major third above `lowest_hz` (the hum's shallow dips) are dropped.
Track track_fused(const frames::RawFrames& frames, std::uint32_t sample_rate,
                  const TrackConfig& config, const PriorTrack* prior,
                  const fusion::SpeechPosterior* speech, float lowest_hz = 0.0f);

Track track_with_prior(const frames::RawFrames& frames, std::uint32_t sample_rate,
                       const TrackConfig& config, const PriorTrack* prior);

Track track(const frames::RawFrames& frames, std::uint32_t sample_rate, const TrackConfig& config);

namespace detail {

/// The tracker's states in flat rows: frame i's at [state_offset[i], state_offset[i + 1]),
/// state 0 unvoiced, each with its local cost and log2(lag) (unused for state 0); and the
/// transition costs.
struct PathRows {
    std::span<const std::uint32_t> state_offset;   // frames + 1 entries, from 0
    std::span<const float> local;
    std::span<const float> log_lag;
    float switch_cost = 0.0f;           // between unvoiced and voiced
    float jump = 0.0f;                  // per semitone beyond `free`
    float free = 0.0f;
};

/// The cheapest path through the states (the state of each frame). Stretches of at least
/// `stretch_frames` frames that end at a frame with the unvoiced state alone are searched
/// side by side on the compute pool; the path is the same for any stretch length and any
/// number of threads.
std::vector<std::uint16_t> best_path(const PathRows& rows, std::size_t stretch_frames);

}  // namespace detail

/// Share of the prior's voiced frames that lie in steady runs of at least `steady_seconds`.
float sustained_share(const PriorTrack& prior, double frame_seconds, float steady_semitones,
                      float steady_seconds);

/// Whether a prior frame counts as voiced: confidence at least 0.5 and a positive finite pitch.
bool voiced_prior_frame(float pitch, float confidence);

}  // namespace zandrel_vocrest_analysis::track

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::track::SpeechTune> {
    using T = zandrel_vocrest_analysis::track::SpeechTune;
    static constexpr std::string_view name = "SpeechTune";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("snap_semitones", &T::snap_semitones), field("candidate_dip", &T::candidate_dip),
        field("voicing_midpoint", &T::voicing_midpoint),
        field("candidate_confidence", &T::candidate_confidence),
        field("voicing_weight", &T::voicing_weight), field("voicing_floor_db", &T::voicing_floor_db));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::track::TrackConfig> {
    using T = zandrel_vocrest_analysis::track::TrackConfig;
    static constexpr std::string_view name = "TrackConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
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
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::track::TrackConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::track::TrackConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::track::TrackConfig>;
