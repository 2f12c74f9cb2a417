// Running a wrapper's network by names, and the shared loading texts.

#include "common/network.h"

namespace zandrel_vocrest_nn::common {

using zandrel_vocrest_math::fail;

// Every name is resolved before the model runs, so a missing input or output costs no inference
// time. An unknown input reports the model's own error, while an unknown output reports the
// wrapper's text.
Result<std::vector<onnx::Tensor>> run(const onnx::Model& model, std::span<const NamedInput> inputs,
                                      std::span<const NamedOutput> outputs, const onnx::RunOptions& options) {
    std::vector<onnx::Model::Input> resolved;
    resolved.reserve(inputs.size());
    for (const auto& in : inputs) {
        auto index = model.input_index(in.name);
        if (!index) return fail(index.error());
        resolved.push_back({*index, in.tensor});
    }
    std::vector<std::size_t> wanted;
    wanted.reserve(outputs.size());
    for (const auto& out : outputs) {
        // A file without one of the outputs the wrapper reads fails with the wrapper's text.
        auto index = model.output_index(out.name);
        if (!index) return fail(std::string(out.missing_text));
        wanted.push_back(*index);
    }
    auto produced = model.run(resolved, wanted, options);
    if (!produced) return fail(produced.error());
    std::vector<onnx::Tensor> tensors;
    tensors.reserve(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Guards the indexing below in case the run yields fewer tensors than were requested.
        if (i >= produced->size()) return fail(std::string(outputs[i].missing_text));
        // Conversion to float happens here, so the wrappers can read `values` without looking at
        // the model's output type.
        auto t = (*produced)[i].to_float();
        if (!t) return fail(t.error());
        tensors.push_back(std::move(*t));
    }
    return tensors;
}

Result<onnx::Model> load_file(const std::filesystem::path& path) {
    auto model = onnx::Model::from_file(path);
    if (!model) return fail(path.string() + ": " + model.error().text());
    return model;
}

Result<onnx::Model> load_embedded(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    auto model = onnx::Model::from_bytes(bytes);
    if (!model) return fail(std::string(prefix) + model.error().text());
    return model;
}

// Value c of frame t moves from t * channels + c to c * frames + t. With 2 frames of 3 channels,
// the value at index 4 (frame 1, channel 1) lands at 1 * 2 + 1 = 3.
std::vector<float> to_channel_major(std::span<const float> rows, std::size_t channels) {
    // Zero channels gives an empty result and avoids a division by zero. An incomplete last row is
    // dropped: 7 values at 3 channels make 2 frames.
    const std::size_t frames = channels ? rows.size() / channels : 0;
    std::vector<float> out(frames * channels);
    for (std::size_t t = 0; t < frames; ++t)
        for (std::size_t c = 0; c < channels; ++c) out[c * frames + t] = rows[t * channels + c];
    return out;
}

}  // namespace zandrel_vocrest_nn::common
