// The table of supported operators and the attributes each one understands. An operator
// or attribute missing here fails the model's load with a text naming it.

#include <string_view>
#include <unordered_map>

#include "onnx/graph.h"
#include "onnx/ops.h"

namespace zandrel_vocrest_nn::onnx {

// Maps an ONNX operator name to its handler and the attribute names accepted for it. The table is
// built by a lambda on the first call; C++ makes that initialisation safe when several threads
// arrive at once, and nothing changes the table afterwards. Lookups therefore need no lock, and a
// returned pointer stays good as long as the table does. The match is exact and case-sensitive,
// and a name without an entry gives null, which the caller must test for.
const OpInfo* find_op(std::string_view op_type) {
    static const std::unordered_map<std::string_view, OpInfo> table = [] {
        // The keys are views that own no text. String literals live as long as the program; a key
        // made from a temporary string would dangle.
        std::unordered_map<std::string_view, OpInfo> t;
        // Assigning through the index means a name entered twice keeps the later entry without any
        // error.
        t["Abs"] = {ops::abs, {}};
        t["Neg"] = {ops::neg, {}};
        t["Exp"] = {ops::exp, {}};
        t["Log"] = {ops::log, {}};
        t["Sqrt"] = {ops::sqrt, {}};
        t["Sin"] = {ops::sin, {}};
        t["Cos"] = {ops::cos, {}};
        t["Tanh"] = {ops::tanh, {}};
        t["Erf"] = {ops::erf, {}};
        t["Floor"] = {ops::floor, {}};
        t["Ceil"] = {ops::ceil, {}};
        t["Reciprocal"] = {ops::reciprocal, {}};
        t["Relu"] = {ops::relu, {}};
        t["Sigmoid"] = {ops::sigmoid, {}};
        t["Softplus"] = {ops::softplus, {}};
        t["LeakyRelu"] = {ops::leaky_relu, {"alpha"}};
        t["Gelu"] = {ops::gelu, {"approximate"}};
        t["Identity"] = {ops::identity, {}};
        // Shares the handler of Identity, so the input passes through with nothing dropped; the
        // names are listed so that models carrying them are still accepted.
        t["Dropout"] = {ops::identity, {"seed", "ratio", "is_test"}};
        t["Not"] = {ops::logical_not, {}};
        t["Add"] = {ops::add, {}};
        t["Sub"] = {ops::sub, {}};
        t["Mul"] = {ops::mul, {}};
        t["Div"] = {ops::div, {}};
        t["Pow"] = {ops::pow, {}};
        t["Mod"] = {ops::mod, {"fmod"}};
        t["Max"] = {ops::max, {}};
        t["Min"] = {ops::min, {}};
        t["Sum"] = {ops::sum, {}};
        t["Equal"] = {ops::equal, {}};
        t["Greater"] = {ops::greater, {}};
        t["Less"] = {ops::less, {}};
        t["LessOrEqual"] = {ops::less_or_equal, {}};
        t["GreaterOrEqual"] = {ops::greater_or_equal, {}};
        t["And"] = {ops::logical_and, {}};
        t["Or"] = {ops::logical_or, {}};
        t["Xor"] = {ops::logical_xor, {}};
        t["Where"] = {ops::where, {}};
        // Older ONNX opsets give the bounds as attributes, newer ones as inputs. Only the
        // attribute form needs names here; the same split explains the axes of Squeeze and the
        // pads of Pad.
        t["Clip"] = {ops::clip, {"min", "max"}};
        t["Cast"] = {ops::cast, {"to", "saturate"}};
        t["Shape"] = {ops::shape, {"start", "end"}};
        t["Size"] = {ops::size, {}};
        t["Reshape"] = {ops::reshape, {"allowzero"}};
        t["Flatten"] = {ops::flatten, {"axis"}};
        t["Squeeze"] = {ops::squeeze, {"axes"}};
        t["Unsqueeze"] = {ops::unsqueeze, {"axes"}};
        t["Transpose"] = {ops::transpose, {"perm"}};
        t["Concat"] = {ops::concat, {"axis"}};
        t["Split"] = {ops::split, {"axis", "split", "num_outputs"}};
        // ONNX passes the steps of a slice only as an input, so they have no name in this list.
        t["Slice"] = {ops::slice, {"starts", "ends", "axes"}};
        t["Gather"] = {ops::gather, {"axis"}};
        t["Expand"] = {ops::expand, {}};
        t["Tile"] = {ops::tile, {}};
        t["Pad"] = {ops::pad, {"mode", "pads", "value"}};
        t["Constant"] = {ops::constant, {"value", "value_float", "value_floats", "value_int", "value_ints"}};
        t["ConstantOfShape"] = {ops::constant_of_shape, {"value"}};
        t["Range"] = {ops::range, {}};
        t["ScatterND"] = {ops::scatter_nd, {"reduction"}};
        // The seven reductions from here to ReduceProd accept the same three names; a change to
        // one list usually belongs in all of them.
        t["ReduceSum"] = {ops::reduce_sum, {"axes", "keepdims", "noop_with_empty_axes"}};
        t["ReduceMean"] = {ops::reduce_mean, {"axes", "keepdims", "noop_with_empty_axes"}};
        t["ReduceMax"] = {ops::reduce_max, {"axes", "keepdims", "noop_with_empty_axes"}};
        t["ReduceMin"] = {ops::reduce_min, {"axes", "keepdims", "noop_with_empty_axes"}};
        t["ReduceL2"] = {ops::reduce_l2, {"axes", "keepdims", "noop_with_empty_axes"}};
        t["ReduceSumSquare"] = {ops::reduce_sum_square, {"axes", "keepdims", "noop_with_empty_axes"}};
        t["ReduceProd"] = {ops::reduce_prod, {"axes", "keepdims", "noop_with_empty_axes"}};
        t["ArgMax"] = {ops::arg_max, {"axis", "keepdims", "select_last_index"}};
        t["ArgMin"] = {ops::arg_min, {"axis", "keepdims", "select_last_index"}};
        t["Softmax"] = {ops::softmax, {"axis"}};
        t["LogSoftmax"] = {ops::log_softmax, {"axis"}};
        t["LayerNormalization"] = {ops::layer_normalization, {"axis", "epsilon", "stash_type"}};
        t["BatchNormalization"] = {ops::batch_normalization, {"epsilon", "momentum", "training_mode", "spatial"}};
        t["MatMul"] = {ops::matmul, {}};
        t["Gemm"] = {ops::gemm_op, {"alpha", "beta", "transA", "transB"}};
        t["Conv"] = {ops::conv, {"auto_pad", "dilations", "group", "kernel_shape", "pads", "strides"}};
        t["Einsum"] = {ops::einsum, {"equation"}};
        // The handler reads onesided with a default of 1. Frame step, window and frame length
        // reach it as inputs and so are not listed.
        t["STFT"] = {ops::stft, {"onesided"}};
        return t;
    }();
    auto it = table.find(op_type);
    // Points into the table itself rather than at a copy, so callers must not free it.
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace zandrel_vocrest_nn::onnx
