// The Beat This beat and downbeat network: 22.05 kHz audio to a log-mel spectrogram at
// 50 frames per second, run in overlapping chunks of 1500 frames and stitched into one beat
// and one downbeat logit per frame. A model file beside the executable replaces the built-in copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_nn/onnx.h"

namespace zandrel_vocrest_nn::beat_this {

using zandrel_vocrest_math::Result;

/// The built-in network file; empty in builds without one.
extern const std::span<const std::uint8_t> EMBEDDED_MODEL;

constexpr std::uint32_t sample_rate_hz = 22050;
constexpr std::size_t mel_bands = 128;
constexpr float uncovered_logit = -1000.0f;

struct BeatThisSettings {
    std::size_t n_fft = 1024;              // FFT size and window length, samples
    std::size_t hop = 441;                 // 20 ms at 22050 Hz
    double f_min = 30.0;                   // lower edge of the mel bands, Hz
    double f_max = 11000.0;                // upper edge of the mel bands, Hz
    std::size_t chunk = 1500;              // frames per network run
    std::size_t border = 6;                // frames dropped at each end of a chunk's output
    std::size_t mel_block_frames = 2048;   // frames per spectrogram block (0 counts as 1)
    std::size_t resample_block = 65536;    // output samples per block of the parallel resampler
    std::size_t inference_threads = 0;     // per-thread runtime pool size for chunk runs; 0: the compute pool
    float log_multiplier = 1000.0f;        // m in log(1 + m x)
    bool parallel = true;                  // resample, spectrogram and chunk groups on the pool
};

/// Logits per spectrogram frame; frames no chunk covered hold -1000.
struct BeatActivations {
    std::vector<float> beat;
    std::vector<float> downbeat;
};

/// Options of one chunk run: with `threads` > 0 the run's operators use the calling thread's
/// own runtime pool of that many threads; with 0, the process-wide compute pool.
struct RunOptions {
    std::size_t threads = 0;
};

using zandrel_vocrest_math::ProgressFn;

std::vector<float> to_22k(std::span<const float> samples, std::uint32_t rate_hz);
std::vector<float> to_22k_with(std::span<const float> samples, std::uint32_t rate_hz, const BeatThisSettings& settings);

/// Frame-major rows of 128 log-mel values; floor(samples / hop) + 1 rows, none for one sample or less.
std::vector<float> log_mel(std::span<const float> samples, const BeatThisSettings& settings);

/// First spectrogram frame of each chunk (may be negative).
std::vector<std::int64_t> chunk_starts(std::size_t frames, std::size_t chunk, std::size_t border);

/// `chunk` rows from frame `start` on; rows outside the spectrogram are zeros.
std::vector<float> chunk_input(std::span<const float> spectrogram, std::size_t frames, std::int64_t start,
                               std::size_t chunk);

/// "models/beat_this/model.onnx" by the model file lookup.
std::filesystem::path default_model_path();

/// Which network `BeatThis::load_default` takes: the path of the model file when one is
/// there, "embedded" when this build holds a network of its own, else "none".
std::string default_model_origin();

class BeatThis {
public:
    static Result<BeatThis> load(const std::filesystem::path& path, const BeatThisSettings& settings);
    static std::optional<BeatThis> load_embedded(const BeatThisSettings& settings);
    /// The file at `default_model_path()` when one is there (no fallback if it fails to load),
    /// else the built-in copy; default settings.
    static std::optional<BeatThis> load_default();

    const BeatThisSettings& settings() const { return settings_; }

    /// Fails with "cancelled" when `progress` returned false.
    Result<BeatActivations> activations_with_progress(std::span<const float> samples, const ProgressFn& progress) const;
    Result<BeatActivations> activations(std::span<const float> samples) const;
    Result<BeatActivations> activations_from_spect(std::span<const float> spectrogram, std::size_t frames) const;
    Result<BeatActivations> activations_from_spect_with_progress(std::span<const float> spectrogram,
                                                                 std::size_t frames, const ProgressFn& progress) const;

    /// One chunk of exactly `chunk` x 128 values: its beat and downbeat outputs.
    Result<std::pair<std::vector<float>, std::vector<float>>> run_chunk(std::span<const float> rows,
                                                                        const RunOptions& options) const;

    /// As `activations_from_spect_with_progress` with chunk groups of the given size.
    Result<BeatActivations> activations_in_groups(std::span<const float> spectrogram, std::size_t frames,
                                                  const ProgressFn& progress, std::size_t group_size) const;

private:
    BeatThis(onnx::Model model, const BeatThisSettings& settings) : model_(std::move(model)), settings_(settings) {}
    onnx::Model model_;
    BeatThisSettings settings_;
};

}  // namespace zandrel_vocrest_nn::beat_this
