// The neural pitch prior: the pitch network run over long recordings in pieces, checked
// for octave errors by a second, pitch-shifted pass, and mapped onto the analysis frames;
// and the speech posterior built from the optional speech network's salience.
#pragma once

#include <tuple>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/fusion.h"
#include "zandrel_vocrest_analysis/progress.h"
#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis {

/// Settings of the neural prior and its octave checks (the `neural` section).
struct NeuralConfig {
    bool octave_check = true;
    double octave_check_semitones = 4.0;
    float octave_check_cents = 600.0f;
    // Added to an analysis frame's centre before the network's track is sampled. The network
    // we embed centres its frame j on 16 ms x j + 8 ms of its input, so -8 ms lines it up.
    double time_offset_seconds = -0.008;
    bool octave_check_runs_only = false;
    float octave_alt_cents = 100.0f;
    float octave_alt_dip_margin = 0.05f;
    float octave_alt_max_confidence = 0.5f;
    bool octave_alt_require_yin = false;
    std::uint64_t octave_region_pad_frames = 8;
    std::uint64_t octave_region_merge_frames = 40;
    double octave_region_margin_seconds = 0.5;
    // The most pieces of a pass in flight at once; the passes keep fewer, as many as the
    // network's tensor budget lets run side by side plus one ready per pass.
    std::uint64_t parallel_pieces = 8;
    bool passes_together = true;
    std::uint64_t passes_poll_ms = 10;

    friend bool operator==(const NeuralConfig&, const NeuralConfig&) = default;
};

/// Pitch (Hz, NaN where unknown) and confidence per frame: per 16 ms network frame as the
/// network gives it, per analysis frame once mapped as the prior.
struct PriorTrack {
    std::vector<float> pitch;
    std::vector<float> confidence;

    friend bool operator==(const PriorTrack&, const PriorTrack&) = default;
};

/// The network could not be had or its first pass failed.
struct Unavailable {
    friend bool operator==(Unavailable, Unavailable) = default;
};

/// A prior, no prior (the caller falls back), or a stop answered by the progress.
using PriorOutcome = std::variant<PriorTrack, Unavailable, Cancelled>;

/// The analysis frames' YIN candidates with their hop, as the prior's octave regions read them.
struct YinInput {
    const frames::CandidateLists& candidates;
    std::size_t hop;
};

/// Samples of the pitch network's input per network frame at `sample_rate` and its frame time.
inline constexpr double network_frame_seconds = 0.016;

namespace neural_prior {

/// Whether the process has a pitch network (decided once, on first use).
bool available();

PriorOutcome neural_prior_with_yin(std::span<const float> samples, std::uint32_t sample_rate,
                                   std::size_t hop, std::size_t frame_count,
                                   const NeuralConfig& neural, std::optional<YinInput> yin,
                                   ProgressFn& progress);

std::optional<PriorTrack> neural_prior(std::span<const float> samples, std::uint32_t sample_rate,
                                       std::size_t hop, std::size_t frame_count,
                                       const NeuralConfig& neural);

PriorOutcome neural_prior_with_progress(std::span<const float> samples, std::uint32_t sample_rate,
                                        std::size_t hop, std::size_t frame_count,
                                        const NeuralConfig& neural, ProgressFn& progress);

std::optional<PriorTrack> neural_prior_with_candidates(std::span<const float> samples,
                                                       std::uint32_t sample_rate, std::size_t hop,
                                                       std::size_t frame_count,
                                                       const NeuralConfig& neural,
                                                       YinInput candidates);

/// Maps a per-network-frame track onto `frame_count` analysis frames.
PriorTrack map_to_frames(const PriorTrack& network, std::uint32_t sample_rate, std::size_t hop,
                         std::size_t frame_count, double time_offset_seconds);

/// A pitch network: takes a signal declared at a rate (it resamples to its own rate) and
/// gives one pitch and confidence per 16 ms, an error text, or a stop. The frames from
/// `frames_wanted` on are not needed and may be left out, which the frames before them never
/// change. The process's network is one; tests pass stand-ins.
using PitchNetwork = std::function<std::variant<PriorTrack, std::string, Cancelled>(
    std::span<const float> samples, std::uint32_t sample_rate, std::size_t frames_wanted, ProgressFn& progress)>;

/// The process's pitch network, or none when it cannot be loaded.
const PitchNetwork* network();

/// The process's network hearing each piece raised by `gain`, with the values it gives that
/// piece raised: the raised copy lives only while it is converted to the network's rate, not
/// while the network runs (several pieces run side by side). Empty when there is no network.
PitchNetwork network_at_gain(float gain);

/// `neural_prior_with_yin` with a given network (none: unavailable); the public entry points
/// pass the process's network.
PriorOutcome neural_prior_with_model(const PitchNetwork* model, std::span<const float> samples,
                                     std::uint32_t sample_rate, std::size_t hop,
                                     std::size_t frame_count, const NeuralConfig& neural,
                                     std::optional<YinInput> yin, ProgressFn& progress);

/// The peak (-3 dBFS) a take is brought up to before the network hears it, and the most it is
/// raised by (60 dB: a take peaking under -63 dBFS is raised by that much, no more).
inline constexpr float network_peak = 0.70794578f;
inline constexpr float largest_network_gain = 1000.0f;

/// The gain the network hears `samples` with: `network_peak` over their peak, at most
/// `largest_network_gain`; 1 for a take that peaks at `network_peak` or louder, or is silent.
float network_gain(std::span<const float> samples);

/// The network passes of the prior, octave check included, one value per network frame:
/// what `neural_prior_with_model` maps onto the analysis frames. Every piece the network hears
/// is raised by the `network_gain` of the whole of `samples`.
PriorOutcome network_passes(const PitchNetwork* model, std::span<const float> samples,
                            std::uint32_t sample_rate, const NeuralConfig& neural,
                            std::optional<YinInput> yin, ProgressFn& progress);

/// Whether the prior reads the analysis frames' YIN candidates under these settings (the
/// octave check of voiced runs only); otherwise it needs nothing but the samples.
bool reads_candidates(const NeuralConfig& neural);

/// How long a wait for the network passes lasts between progress reports (`passes_poll_ms`).
std::chrono::milliseconds poll_interval(const NeuralConfig& neural);

/// Runs the whole signal (declared at `sample_rate`) through `model` in 60 s pieces.
PriorOutcome chunked_swiftf0(const PitchNetwork& model, std::span<const float> samples,
                             std::uint32_t sample_rate, std::size_t parallel_pieces,
                             ProgressFn& progress);

/// The FCPE posterior of the signal; none when the model is missing or fails.
std::optional<fusion::SpeechPosterior> speech_posterior(std::span<const float> samples,
                                                        std::uint32_t sample_rate);

}  // namespace neural_prior
}  // namespace zandrel_vocrest_analysis

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::NeuralConfig> {
    using T = zandrel_vocrest_analysis::NeuralConfig;
    static constexpr std::string_view name = "NeuralConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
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
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::NeuralConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::NeuralConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::NeuralConfig>;
