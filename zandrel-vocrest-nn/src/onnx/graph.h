// The parsed graph: values by slot, nodes in execution order with their kernels,
// and the attribute accessors that the operator kernels use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "onnx/value.h"

namespace zandrel_vocrest_nn::onnx {

enum class AttributeType : std::int32_t {
    undefined = 0, f = 1, i = 2, s = 3, tensor = 4, graph = 5,
    floats = 6, ints = 7, strings = 8, tensors = 9, graphs = 10,
};

struct Attribute {
    std::string name;
    AttributeType type = AttributeType::undefined;
    float f = 0.0f;
    std::int64_t i = 0;
    std::string s;
    std::vector<float> floats;
    std::vector<std::int64_t> ints;
    std::optional<Value> tensor;
};

struct Node;
struct OpContext;
using Kernel = Result<void> (*)(OpContext&);

struct Node {
    std::string name;
    std::string op_type;
    std::vector<int> inputs;    // value slots; -1 for an omitted optional input
    std::vector<int> outputs;   // value slots; -1 for an omitted optional output
    std::vector<Attribute> attributes;
    Kernel kernel = nullptr;
    bool fuse_relu = false;     // a Conv whose only reader is a Relu applies it itself
    bool folded = false;        // computed by a later node instead: not run
    // A Conv whose kernel rows may be summed through a row transform in tiles of this many
    // output rows (0: never), chosen at load from its weights.
    std::int64_t conv_tile_rows = 0;
    // A Conv whose input is another Conv's output and nothing else's: that one, folded into
    // this. Input 0 is then its input, inputs 3 and 4 its weights and bias (-1: none).
    std::shared_ptr<const Node> first_conv;

    const Attribute* find(std::string_view attr) const {
        for (const auto& a : attributes)
            if (a.name == attr) return &a;
        return nullptr;
    }
    std::int64_t attr_int(std::string_view attr, std::int64_t fallback) const {
        const auto* a = find(attr);
        return a ? a->i : fallback;
    }
    float attr_float(std::string_view attr, float fallback) const {
        const auto* a = find(attr);
        return a ? a->f : fallback;
    }
    std::string attr_string(std::string_view attr, std::string fallback) const {
        const auto* a = find(attr);
        return a ? a->s : fallback;
    }
    std::vector<std::int64_t> attr_ints(std::string_view attr) const {
        const auto* a = find(attr);
        return a ? a->ints : std::vector<std::int64_t>{};
    }
    bool has(std::string_view attr) const { return find(attr) != nullptr; }
};

/// What a kernel sees: its node, its inputs (null where omitted), the outputs it fills and the
/// pool its tiles run on (null: the calling thread).
struct OpContext {
    const Node& node;
    std::vector<const Value*> inputs;
    std::vector<Value> outputs;
    int opset = 0;
    zandrel_vocrest_math::pool::ComputePool* pool = nullptr;
    bool transform_convolutions = true;   // RunOptions::transform_convolutions

    std::size_t input_count() const { return inputs.size(); }
    const Value* input(std::size_t i) const { return i < inputs.size() ? inputs[i] : nullptr; }
};

struct Graph {
    std::shared_ptr<const void> bytes_owner;     // the model file when it was read from disk
    std::int64_t ir_version = 0;
    int opset = 0;
    std::vector<std::string> slot_names;
    std::vector<std::optional<Value>> constants;  // initializers by slot
    std::vector<PortInfo> inputs;
    std::vector<int> input_slots;
    std::vector<PortInfo> outputs;
    std::vector<int> output_slots;
    std::vector<Node> nodes;
    std::vector<int> last_use;                    // per slot: index of the last node reading it
    std::vector<std::pair<std::string, std::string>> metadata;
};

/// Looks up a kernel and the attributes it understands. Null when the operator is unknown.
struct OpInfo {
    Kernel kernel;
    std::vector<std::string_view> attributes;
};
const OpInfo* find_op(std::string_view op_type);

}  // namespace zandrel_vocrest_nn::onnx
