// The pitch tracking stage: turns the frame analysis into the stored per-frame analysis by
// running the configured tracker, falling back to the classic tracker when a network is
// missing, and naming in a short version text which tracker produced the curve.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/progress.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/frames.h"

namespace zandrel_vocrest_analysis::pitch_track {

/// Version texts of the trackers, as stored with a detection.
inline constexpr std::string_view version_yin_viterbi = "yin-viterbi-1";
inline constexpr std::string_view version_swiftf0_fcpe = "yin-viterbi-swiftf0-fcpe-1";
inline constexpr std::string_view version_swiftf0 = "yin-viterbi-swiftf0-1";
inline constexpr std::string_view version_swiftf0_only = "swiftf0-1";
inline constexpr std::string_view version_swiftf0_missing = "yin-viterbi-1 (swiftf0 missing)";
inline constexpr std::string_view version_fcpe_only = "fcpe-1";
inline constexpr std::string_view version_fcpe_missing = "yin-viterbi-1 (fcpe missing)";

using Tracked = std::pair<zandrel_vocrest_model::Frames, std::string_view>;

/// Runs the configured tracker over `raw` (taken over). None when the progress answered "stop".
std::optional<Tracked> track_frames_with_progress(std::span<const float> samples,
                                                  std::uint32_t sample_rate, frames::RawFrames raw,
                                                  zandrel_vocrest_model::Algorithm algorithm,
                                                  const zandrel_vocrest_model::AlgorithmParams* params,
                                                  const DetectConfig& config, ProgressFn& progress);

/// The same with a progress that never cancels.
Tracked track_frames(std::span<const float> samples, std::uint32_t sample_rate,
                     frames::RawFrames raw, zandrel_vocrest_model::Algorithm algorithm,
                     const zandrel_vocrest_model::AlgorithmParams* params, const DetectConfig& config);

/// The network stand-ins a test or a caller may put in place of the process's networks;
/// a null member means "this network is missing".
struct Networks {
    const neural_prior::PitchNetwork* pitch = nullptr;
    std::function<std::optional<fusion::SpeechPosterior>(std::span<const float>, std::uint32_t)> speech;
};

/// `track_frames_with_progress` with the given networks in place of the process's.
std::optional<Tracked> track_frames_with_networks(std::span<const float> samples,
                                                  std::uint32_t sample_rate, frames::RawFrames raw,
                                                  zandrel_vocrest_model::Algorithm algorithm,
                                                  const zandrel_vocrest_model::AlgorithmParams* params,
                                                  const DetectConfig& config, const Networks& networks,
                                                  ProgressFn& progress);

/// The tracker settings in force for a run: the robust pitch curve (on with params that ask for
/// it, or without params for the universal, percussive and polyphonic algorithms) replaces the
/// unvoiced and jump costs.
track::TrackConfig run_settings(const track::TrackConfig& configured,
                                zandrel_vocrest_model::Algorithm algorithm,
                                const zandrel_vocrest_model::AlgorithmParams* params);

}  // namespace zandrel_vocrest_analysis::pitch_track
