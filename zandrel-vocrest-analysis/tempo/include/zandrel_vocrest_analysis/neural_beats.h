// Beats and downbeats from the Beat This network: peak picking on its two activation curves,
// conversion to sample positions and a confidence; the plausibility check of the network's
// beats and the choice between them and the onset tracker's. Failures are texts, so that the
// caller can fall back to the onset tracker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_analysis/beat_refine.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/beats.h"

namespace zandrel_vocrest_analysis::neural_beats {

using zandrel_vocrest_model::Beats;

/// Settings of the neural beat pass (the `neural` member of the tempo settings).
struct NeuralBeatConfig {
    bool enabled = true;
    std::uint64_t peak_radius = 3;          // frames on either side a peak must top
    float threshold = 0.0f;                 // a peak's activation must be strictly above this
    std::uint64_t merge_frames = 1;         // peaks this close join one group
    double offset_seconds = 0.0;            // added to every peak time
    double override_max_spread_seconds = 0.0016;
    double tempo_tolerance = 0.08;
    beat_refine::RefineConfig refine;
    std::optional<std::filesystem::path> model_path;
    double max_sounding_gap_intervals = 0.0;   // 0 or less: no gap test
    double sounding_db = 40.0;
    double min_bpm = 50.0;
    double max_bpm = std::numeric_limits<double>::infinity();   // JSON null: no upper limit

    friend bool operator==(const NeuralBeatConfig&, const NeuralBeatConfig&) = default;
};

/// Two activation curves (logits), one value per network frame of 20 ms.
struct Activations {
    std::vector<float> beat;
    std::vector<float> downbeat;
};

/// The result of a neural pass: its beats, or the text of the reason it has none.
using NeuralResult = zandrel_vocrest_math::Result<Beats>;

/// Frames per second of the network's activations.
constexpr double network_frame_rate = 50.0;

/// "embedded", "file" or "missing": where the default network would come from.
std::string model_source();
/// True when a default network is compiled in or lies beside the executable.
bool available();

/// Runs the network on a mono signal and picks its beats. `progress` goes to the network run
/// unchanged; a "stop" ends the run with an error text. The network is loaded for this call.
NeuralResult detect_beats_neural_with_progress(std::span<const float> audio, std::uint32_t sample_rate,
                                               const NeuralBeatConfig& config,
                                               const zandrel_vocrest_math::ProgressFn& progress);
/// The same with a progress callback that never cancels.
NeuralResult detect_beats_neural(std::span<const float> audio, std::uint32_t sample_rate,
                                 const NeuralBeatConfig& config);

/// Beats from activations; none with fewer than two beat peaks.
std::optional<Beats> beats_from_activations(const Activations& activations, std::uint32_t sample_rate,
                                            const NeuralBeatConfig& config);

/// Peak positions in network frames (fractional where peaks were merged).
std::vector<double> pick_peaks(std::span<const float> activation, const NeuralBeatConfig& config);

/// The reason to reject the network's beats (tempo outside the range, a long sounding stretch
/// without a beat), or none when they are plausible.
std::optional<std::string> implausible_beats(std::span<const std::int64_t> beats, std::span<const float> audio,
                                             std::uint32_t sample_rate, const NeuralBeatConfig& config);

/// The network's beats refined, unless a machine-tight onset result at another tempo overrides them.
Beats choose_and_refine(Beats neural, std::optional<Beats> onset, std::optional<double> spread,
                        std::uint32_t sample_rate, std::span<const double> curve, double frames_per_second,
                        double offset, const NeuralBeatConfig& config);

}  // namespace zandrel_vocrest_analysis::neural_beats

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::neural_beats::NeuralBeatConfig> {
    using T = zandrel_vocrest_analysis::neural_beats::NeuralBeatConfig;
    static constexpr std::string_view name = "NeuralBeatConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("enabled", &T::enabled), field("peak_radius", &T::peak_radius).usize(),
        field("threshold", &T::threshold), field("merge_frames", &T::merge_frames).usize(),
        field("offset_seconds", &T::offset_seconds),
        field("override_max_spread_seconds", &T::override_max_spread_seconds),
        field("tempo_tolerance", &T::tempo_tolerance), field("refine", &T::refine),
        field("model_path", &T::model_path),
        field("max_sounding_gap_intervals", &T::max_sounding_gap_intervals),
        field("sounding_db", &T::sounding_db), field("min_bpm", &T::min_bpm),
        field("max_bpm", &T::max_bpm).null_as_infinity());
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::neural_beats::NeuralBeatConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::neural_beats::NeuralBeatConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::neural_beats::NeuralBeatConfig>;
