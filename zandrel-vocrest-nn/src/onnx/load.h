// Parsing model files and tensors into the runtime's graph.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "onnx/graph.h"

namespace zandrel_vocrest_nn::onnx {

/// Parses a whole model. Tensors with aligned raw bytes point into `bytes`; `owner` (may be
/// empty for static bytes) keeps them alive.
Result<std::shared_ptr<Graph>> parse_model(std::string_view bytes, std::shared_ptr<const void> owner);

/// Parses one TensorProto message.
Result<Value> parse_tensor(std::string_view message, const std::shared_ptr<const void>& owner,
                           std::string* name_out);

}  // namespace zandrel_vocrest_nn::onnx
