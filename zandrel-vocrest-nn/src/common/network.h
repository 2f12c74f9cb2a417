// The steps every wrapper takes to run its network: named inputs, named outputs in the order
// asked for, float conversion, and the loading texts.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_nn/onnx.h"

namespace zandrel_vocrest_nn::common {

using zandrel_vocrest_math::Result;

struct NamedInput {
    std::string_view name;
    onnx::TensorView tensor;
};

struct NamedOutput {
    std::string_view name;
    std::string_view missing_text;   // the wrapper's text when the run returns no such output
};

/// Resolves the names, runs the model and returns each output as floats, in request order.
Result<std::vector<onnx::Tensor>> run(const onnx::Model& model, std::span<const NamedInput> inputs,
                                      std::span<const NamedOutput> outputs, const onnx::RunOptions& options = {});

/// Loads a file; a failure reads "<path>: <reason>".
Result<onnx::Model> load_file(const std::filesystem::path& path);

/// Loads built-in bytes in place; a failure reads "<prefix><reason>".
Result<onnx::Model> load_embedded(std::span<const std::uint8_t> bytes, std::string_view prefix);

/// Frame-major rows of `channels` values to the channel-major layout [channels, frames].
std::vector<float> to_channel_major(std::span<const float> rows, std::size_t channels);

inline float logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace zandrel_vocrest_nn::common
