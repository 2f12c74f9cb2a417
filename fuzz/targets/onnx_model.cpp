// Fuzz target: an ONNX model file on untrusted bytes. A model that loads is run once on the
// calling thread with small inputs (every free dimension 2). The memory budget is small (4 MiB)
// so that a model asking for large tensors, which is no fault, is refused rather than run for
// seconds under the sanitizers.
#include <algorithm>
#include <cstdint>

#include "zandrel_vocrest_nn/onnx.h"

using namespace zandrel_vocrest_nn::onnx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto model = Model::from_bytes(std::span<const std::uint8_t>(data, size));
    if (!model) return 0;
    (void)model->metadata("version");
    std::vector<std::vector<float>> values;
    std::vector<Model::Input> inputs;
    values.reserve(model->inputs().size());   // the views point into these vectors
    for (std::size_t i = 0; i < model->inputs().size(); ++i) {
        const PortInfo& port = model->inputs()[i];
        std::vector<std::int64_t> shape;
        std::int64_t count = 1;
        for (std::int64_t dim : port.dims) {
            const std::int64_t used = dim < 0 ? 2 : std::min<std::int64_t>(dim, 64);
            shape.push_back(used);
            count *= used;
        }
        if (count > 4096) return 0;
        values.emplace_back(static_cast<std::size_t>(count), 0.5f);
        inputs.push_back({i, TensorView{values.back(), shape}});
    }
    std::vector<std::size_t> outputs(model->outputs().size());
    for (std::size_t i = 0; i < outputs.size(); ++i) outputs[i] = i;
    RunOptions options;
    options.single_thread = true;
    options.max_live_tensor_bytes = std::size_t{4} << 20;
    if (auto run = model->run(inputs, outputs, options))
        for (const Output& output : *run) (void)output.to_float();
    return 0;
}
