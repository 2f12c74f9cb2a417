// The FCPE speech prior: an optional network, read from a file, that gives every 10 ms a
// salience over 360 pitch bins of 16 kHz audio; plus the two readings of a salience row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_nn/model_file.h"
#include "zandrel_vocrest_nn/onnx.h"

namespace zandrel_vocrest_nn::fcpe {

using zandrel_vocrest_math::Result;

constexpr std::size_t hop_samples = 160;
constexpr std::size_t piece_frames = 2000;     // 20 s
constexpr std::size_t context_frames = 250;    // 2.5 s on each side
constexpr std::size_t padding_samples = 432;   // on each side of a piece
constexpr std::size_t bins = 360;
constexpr float entropy_scale = 5.886104f;     // ln 360
constexpr float sum_floor = 1e-9f;
constexpr float probability_floor = 1e-12f;
constexpr std::size_t argmax_window = 4;       // bins on each side

/// The location the process-wide speech prior is read from.
inline ModelLocation default_location() { return {"ZANDREL_VOCREST_FCPE_MODEL", "fcpe/model.onnx"}; }

/// Frame-major salience, 360 values per frame; frame i is the i-th step of 160 samples.
struct Salience {
    std::vector<float> values;
    std::size_t frames = 0;

    /// The 360 values of frame `i` (i < frames).
    std::span<const float> row(std::size_t i) const;
};

/// The model file lookup with the environment variable first.
std::filesystem::path model_path(const ModelLocation& location);

/// Bin b's pitch in cents above 10 Hz: b * 7100.1406 / 359 + 2051.1487 (32-bit floats).
float bin_cents(std::size_t bin);

/// 0 to 1: the row's entropy over ln 360; 1 for an empty or all-zero row.
float normalized_entropy(std::span<const float> row);

/// (frequency in Hz, peak salience) from the salience-weighted mean of the bins within four
/// of the largest value (the last of equal maxima). NaN values never win and weigh nothing;
/// an empty row, or one without a number, gives (10, 0).
std::pair<float, float> decode_local_argmax(std::span<const float> row);

/// A piece with `padding` values on each side: reflected without repeating the edge when the
/// piece has two samples or more, zeros otherwise.
std::vector<float> pad_piece(std::span<const float> piece, std::size_t padding);

class SpeechPrior {
public:
    /// The model at `model_path(location)` when that is a file that loads; else nothing. A file
    /// named by the environment variable that is missing or does not load is reported on
    /// standard error.
    static std::optional<SpeechPrior> try_default(const ModelLocation& location);
    static Result<SpeechPrior> load(const std::filesystem::path& path);

    /// Salience of 16 kHz audio (resample with swiftf0::to_16k first).
    Result<Salience> salience(std::span<const float> audio) const;

private:
    explicit SpeechPrior(onnx::Model model) : model_(std::move(model)) {}
    onnx::Model model_;
};

}  // namespace zandrel_vocrest_nn::fcpe
