// The pitch tracking stage: turns the frame analysis into the stored per-frame analysis by
// running the configured tracker, falling back to the classic tracker when a network is
// missing, and naming in a short version text which tracker produced the curve.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <functional>

#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/progress.h"
#include "zandrel_vocrest_math/result.h"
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

/// The result of tracking: the stored per-frame analysis and the version text of the tracker
/// that made it.
struct TrackedFrames {
    zandrel_vocrest_model::Frames frames;
    std::string_view version;
};

/// The network stand-ins a test or a caller may put in place of the process's networks;
/// a null member means "this network is missing".
struct Networks {
    const neural_prior::PitchNetwork* pitch = nullptr;
    std::function<std::optional<fusion::SpeechPosterior>(std::span<const float>, std::uint32_t)> speech;
};

/// One tracking run: the mono samples and their rate, the source's algorithm and parameters,
/// the detection settings, and optionally the networks (none: the process's own) and a
/// progress callback (none: never cancels). Borrows everything it points to for the call.
struct TrackRequest {
    std::span<const float> samples;
    std::uint32_t sample_rate = 0;
    zandrel_vocrest_model::Algorithm algorithm = zandrel_vocrest_model::Algorithm::melodic;
    const zandrel_vocrest_model::AlgorithmParams* params = nullptr;
    const DetectConfig* config = nullptr;   // required
    const Networks* networks = nullptr;
    ProgressFn* progress = nullptr;
};

/// Runs the configured tracker over `raw` (taken over), falling back to the classic tracker
/// when a network is missing. Fails with `Cancelled` when the progress answered "stop".
zandrel_vocrest_math::Result<TrackedFrames, Cancelled> track_frames(const TrackRequest& request,
                                                                    frames::RawFrames raw);

/// The frame analysis (with the request's `frames` settings, reporting to `frame_progress`;
/// none: never cancels) followed by `track_frames`. When the tracker runs the pitch prior and
/// the prior needs no YIN candidates, the network passes run beside the analysis; the result
/// is the same as running the two one after the other.
zandrel_vocrest_math::Result<TrackedFrames, Cancelled> analyse_and_track(const TrackRequest& request,
                                                                         ProgressFn* frame_progress);

/// The tracker settings in force for a run: the robust pitch curve (on with params that ask for
/// it, or without params for the universal, percussive and polyphonic algorithms) replaces the
/// unvoiced and jump costs.
track::TrackConfig run_settings(const track::TrackConfig& configured,
                                zandrel_vocrest_model::Algorithm algorithm,
                                const zandrel_vocrest_model::AlgorithmParams* params);

}  // namespace zandrel_vocrest_analysis::pitch_track
