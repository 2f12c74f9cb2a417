// Speech-posterior fusion: the FCPE salience reduced to three peaks and an entropy per
// 10 ms frame, and the two per-frame steps by which the tracker uses it (extra candidates
// and a pull of the candidate costs toward the strongest speech pitch).
#pragma once

#include <tuple>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::fusion {

/// Settings of the speech-posterior fusion (the `fusion` record of the tracker settings).
struct FusionConfig {
    bool enabled = true;
    bool speech_only = true;
    float max_sustained_share = 0.4f;
    float time_offset_seconds = 0.009f;
    bool replace_yin = true;
    float min_peak_salience = 0.1f;
    float candidate_dip_floor = 0.05f;
    float candidate_dip_slope = 0.5f;
    float merge_semitones = 0.7f;
    float snap_semitones = 1.2f;
    float pull_weight = 1.0f;
    float voicing_weight = 4.0f;
    float voicing_midpoint = 0.1f;
    bool entropy_voicing = false;
    float guess_margin = -1.0f;
    float only_threshold = 0.33f;
    float prior_weight = 0.0f;
    float octave_down_bias = 0.0f;
    bool swiftf0_candidates = false;

    friend bool operator==(const FusionConfig&, const FusionConfig&) = default;
};

/// One 10 ms posterior frame: the three strongest salience peaks (Hz and salience,
/// 0 when absent) and the normalised entropy of the row.
struct SpeechFrame {
    float pitch[3] = {0.0f, 0.0f, 0.0f};
    float salience[3] = {0.0f, 0.0f, 0.0f};
    float entropy = 0.0f;

    friend bool operator==(const SpeechFrame&, const SpeechFrame&) = default;
};

/// The posterior: frame k lies at 0.005 + 0.01 * k seconds.
struct SpeechPosterior {
    std::vector<SpeechFrame> frames;

    /// The posterior frame at `seconds`, interpolated between the two neighbours;
    /// none only for an empty posterior.
    std::optional<SpeechFrame> at(double seconds) const;
};

/// Number of salience bins per row and the pitch of bin b in cents above 10 Hz.
inline constexpr std::size_t salience_bins = 360;
double bin_cents(std::size_t bin);

/// Normalised entropy of a salience row (scaled by ln 360; 1 for an empty or all-zero row).
float normalised_entropy(std::span<const float> row);

/// Reduces one salience row to its three strongest peaks and its entropy.
SpeechFrame frame_from_row(std::span<const float> row);

/// Adds the speech peaks of `speech_frame` to a frame's candidate list (full fusion).
void add_candidates(std::vector<frames::Candidate>& candidates, const SpeechFrame& speech_frame,
                    std::uint32_t sample_rate, const FusionConfig& fusion);

/// Pulls the candidate costs toward the strongest speech pitch (full fusion).
void pull_costs(std::span<float> costs, std::span<const frames::Candidate> candidates,
                const SpeechFrame& speech_frame, std::uint32_t sample_rate,
                const FusionConfig& fusion);

}  // namespace zandrel_vocrest_analysis::fusion

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::fusion::FusionConfig> {
    using T = zandrel_vocrest_analysis::fusion::FusionConfig;
    static constexpr std::string_view name = "FusionConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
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
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::fusion::FusionConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::fusion::FusionConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::fusion::FusionConfig>;
