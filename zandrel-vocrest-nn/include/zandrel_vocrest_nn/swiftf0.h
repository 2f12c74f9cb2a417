// The SwiftF0 pitch network: 16 kHz audio in, one pitch (Hz) and confidence per 256 samples.
// Long signals run in pieces of 30 s with context at the joins; silent frames get confidence 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_nn/onnx.h"

namespace zandrel_vocrest_nn::swiftf0 {

using zandrel_vocrest_math::Result;

/// The built-in network file, or empty when the build had no copy of it.
extern const std::span<const std::uint8_t> EMBEDDED_MODEL;

constexpr std::uint32_t sample_rate_hz = 16000;
constexpr std::size_t hop_samples = 256;
constexpr std::size_t piece_frames = 1875;             // 480,000 samples, 30 s
constexpr std::size_t left_context_frames = 11;        // 2,816 samples
constexpr std::size_t right_context_samples = 2560;    // 10 frames
constexpr float fmin_hz = 46.875f;
constexpr float fmax_hz = 2093.75f;
constexpr float silence_threshold = 0.001f;            // peak absolute sample value

/// One entry per frame; frame i covers the 256 samples from 256 * i of the 16 kHz signal.
struct PitchTrack {
    std::vector<float> pitch;        // Hz, as the network gives it (also where nothing is voiced)
    std::vector<float> confidence;   // 0 to 1
};

/// Receives the finished fraction; returns false to stop.
using zandrel_vocrest_math::ProgressFn;

/// The samples at 16000 Hz: a copy at 16000 Hz, else the Kaiser-windowed sinc resampler at
/// its default settings (a kernel of 64 samples at 16000 Hz each side, Kaiser beta 10.8, flat
/// to 0.91 of 8000 Hz and stopping everything from 1.01 of it by 100 dB).
std::vector<float> to_16k(std::span<const float> samples, std::uint32_t rate_hz);

/// How many runs of a whole piece (`piece_frames` with their context) the process's tensor
/// budget lets go side by side, at least 1: pieces started beyond them only wait for the budget,
/// holding their audio meanwhile.
std::size_t pieces_side_by_side();

/// "models/swiftf0/model.onnx" by the model file lookup.
std::filesystem::path default_model_path();

class SwiftF0 {
public:
    /// The built-in copy, loaded in place; fails with "embedded SwiftF0 model: <reason>".
    static Result<SwiftF0> embedded();
    /// A model file; fails with "<path>: <reason>".
    static Result<SwiftF0> load(const std::filesystem::path& path);

    /// Pitch and confidence of 16 kHz audio; none when `progress` returned false. Only the
    /// frames before `frames_wanted` are sure to be there: a piece whose frames all come after
    /// them is not run (the first piece always is). The frames given are the same either way.
    Result<std::optional<PitchTrack>> detect_with_progress(
        std::span<const float> audio, const ProgressFn& progress,
        std::size_t frames_wanted = std::numeric_limits<std::size_t>::max()) const;
    Result<PitchTrack> detect(std::span<const float> audio) const;

private:
    explicit SwiftF0(onnx::Model model) : model_(std::move(model)) {}
    onnx::Model model_;
};

}  // namespace zandrel_vocrest_nn::swiftf0
