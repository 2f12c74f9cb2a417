// Beat detection from audio: the tempo settings tree, the classic onset tracker (candidates,
// dynamic-programming beat placement, bar grid) and the driver that chains it with the neural
// pass, the plausibility check, the choice and the beat level.
// Sections: settings · onset tracker · driver
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_analysis/beat_features.h"
#include "zandrel_vocrest_analysis/beat_level.h"
#include "zandrel_vocrest_analysis/downbeat.h"
#include "zandrel_vocrest_analysis/neural_beats.h"
#include "zandrel_vocrest_analysis/onset.h"
#include "zandrel_vocrest_analysis/tempo_select.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_model/beats.h"
#include "zandrel_vocrest_model/events.h"
#include "zandrel_vocrest_model/frames.h"

namespace zandrel_vocrest_analysis::tempo {

using zandrel_vocrest_model::Beats;
using zandrel_vocrest_model::Event;

// ---- settings ---------------------------------------------------------------

/// Settings of beat detection from audio (the `tempo` section of the detection settings).
/// Plain data; every nested record defaults to its own defaults.
struct TempoConfig {
    double min_bpm = 50.0;
    double max_bpm = 220.0;
    double prior_bpm = 120.0;
    double prior_octaves = 1.0;
    double tightness = 1000.0;
    double steady_tightness = 10000.0;
    double steady_tolerance = 0.02;
    std::size_t beats_per_bar = 4;
    std::size_t min_onsets = 4;
    double mean_seconds = 0.25;
    std::array<double, 3> comb_weights{1.0, 0.5, 0.25};
    std::size_t candidates = 3;
    double beat_offset_seconds = 0.025;
    double anchor_bonus = 100.0;
    double anchor_fraction = 0.3;
    double refine_range = 0.04;
    double refine_smooth_seconds = 0.02;
    std::vector<double> variant_ratios{0.5, 0.6666666666666666, 1.5, 2.0};
    double promote_ratio = 0.97;
    std::vector<double> selection_weights{0.21864,  -5.79099, 21.25577, 3.68482,  16.69023,
                                          3.33759,  14.00093, -8.26421, 12.30623, 0.99329,
                                          -0.64829, -1.33956, -2.09098};
    beat_features::BeatFeatureConfig features;
    downbeat::DownbeatConfig downbeat;
    neural_beats::NeuralBeatConfig neural;
    beat_level::BeatLevelConfig level;

    friend bool operator==(const TempoConfig&, const TempoConfig&) = default;
};

// ---- onset tracker ----------------------------------------------------------

/// The envelope with the anchor bonus added at the first clear onset.
struct Anchor {
    bool anchored = false;
    std::size_t anchor = 0;
    std::vector<double> envelope;
};

/// The anchor of `env`: its first onset when there is one and `bonus` > 0.
Anchor anchored_envelope(double bonus, double fraction, std::span<const double> env);

/// Beat frames by dynamic programming with the log-interval penalty `tightness` for period
/// `period` (frames) on the anchored envelope, ascending. Pure.
std::vector<std::size_t> place_beats(std::span<const double> envelope, double period, double tightness);

/// The onset tracker's beats (tracker "onset"), or none when no candidate gives two beats.
std::optional<Beats> track_beats(const beat_features::TrackInput& input, const TempoConfig& config);

/// The candidates of a signal and the seconds per envelope frame, for inspection tools.
struct CandidateTable {
    double seconds_per_frame = 0.0;
    std::vector<tempo_select::Candidate> candidates;
};
CandidateTable candidate_table(std::span<const float> samples, std::uint32_t sample_rate, const TempoConfig& config);

// ---- driver -----------------------------------------------------------------

/// The full chain on a mono signal, the neural pass computed in line (when enabled) with
/// `progress` handed to it. None with under a quarter second of audio, fewer than
/// `min_onsets` onset events (only their number is used), or no beats from any tracker.
/// Never fails otherwise; a failing neural pass leaves its text in `tracker_note`. Pure.
std::optional<Beats> detect_beats_audio_with_progress(std::span<const float> samples, std::uint32_t sample_rate,
                                                      std::span<const Event> onsets, const TempoConfig& config,
                                                      const zandrel_vocrest_math::ProgressFn& progress);

/// The same chain with the neural pass's result computed elsewhere (another thread); the
/// result is dropped when a guard fails or the neural pass is disabled.
std::optional<Beats> detect_beats_audio_with_neural(std::span<const float> samples, std::uint32_t sample_rate,
                                                    std::span<const Event> onsets, const TempoConfig& config,
                                                    neural_beats::NeuralResult neural);

/// `detect_beats_audio_with_progress` with a callback that never cancels.
std::optional<Beats> detect_beats_audio(std::span<const float> samples, std::uint32_t sample_rate,
                                        std::span<const Event> onsets, const TempoConfig& config);

/// The onset tracker alone on a stored frame analysis's onset-strength curve (`flux`); none
/// with fewer than `min_onsets` events or fewer than 16 frames. No neural pass, no beat level.
std::optional<Beats> detect_beats(const zandrel_vocrest_model::Frames& frames, std::span<const Event> onsets,
                                  const TempoConfig& config);

/// The RMS spread in seconds of onsets around the beats' constant grid; none without beats.
std::optional<double> onset_beat_spread(double frame_rate, const std::optional<Beats>& beats,
                                        std::uint32_t sample_rate, std::span<const double> envelope,
                                        const TempoConfig& config);

/// Features, onset tracking and `onset_beat_spread` on a signal, for tools.
std::optional<double> onset_spread_audio(std::span<const float> samples, std::uint32_t sample_rate,
                                         const TempoConfig& config);

}  // namespace zandrel_vocrest_analysis::tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::tempo::TempoConfig> {
    using T = zandrel_vocrest_analysis::tempo::TempoConfig;
    static constexpr std::string_view name = "TempoConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("min_bpm", &T::min_bpm), field("max_bpm", &T::max_bpm), field("prior_bpm", &T::prior_bpm),
        field("prior_octaves", &T::prior_octaves), field("tightness", &T::tightness),
        field("steady_tightness", &T::steady_tightness), field("steady_tolerance", &T::steady_tolerance),
        field("beats_per_bar", &T::beats_per_bar).usize(), field("min_onsets", &T::min_onsets).usize(),
        field("mean_seconds", &T::mean_seconds), field("comb_weights", &T::comb_weights),
        field("candidates", &T::candidates).usize(), field("beat_offset_seconds", &T::beat_offset_seconds),
        field("anchor_bonus", &T::anchor_bonus), field("anchor_fraction", &T::anchor_fraction),
        field("refine_range", &T::refine_range), field("refine_smooth_seconds", &T::refine_smooth_seconds),
        field("variant_ratios", &T::variant_ratios), field("promote_ratio", &T::promote_ratio),
        field("selection_weights", &T::selection_weights), field("features", &T::features),
        field("downbeat", &T::downbeat), field("neural", &T::neural), field("level", &T::level));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::tempo::TempoConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::tempo::TempoConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::tempo::TempoConfig>;
