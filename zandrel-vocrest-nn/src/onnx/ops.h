// The operator kernels of the runtime, one function per ONNX operator.
#pragma once

#include "onnx/graph.h"

namespace zandrel_vocrest_nn::onnx::ops {

/// Makes sure OpenBLAS keeps to one thread per call and starts opening it on a thread of its
/// own (unless it is open already); called when a model is loaded.
void use_calling_thread_for_blas();

// Each function here has the signature run_graph calls through node.kernel. It reads ctx.inputs,
// where a null entry is an input the node leaves out, and fills ctx.outputs, already sized to the
// node's outputs. An error returned here ends the run, with the node's name or operator type put
// in front of its text.
Result<void> abs(OpContext& ctx);
Result<void> neg(OpContext& ctx);
// Inside this namespace an unqualified exp, log or floor finds these kernels rather than the C
// math functions, so scalar code has to write std::exp and the like.
Result<void> exp(OpContext& ctx);
Result<void> log(OpContext& ctx);
Result<void> sqrt(OpContext& ctx);
Result<void> sin(OpContext& ctx);
Result<void> cos(OpContext& ctx);
Result<void> tanh(OpContext& ctx);
Result<void> erf(OpContext& ctx);
Result<void> floor(OpContext& ctx);
Result<void> ceil(OpContext& ctx);
Result<void> reciprocal(OpContext& ctx);
Result<void> relu(OpContext& ctx);
Result<void> sigmoid(OpContext& ctx);
Result<void> softplus(OpContext& ctx);
Result<void> leaky_relu(OpContext& ctx);
Result<void> gelu(OpContext& ctx);
Result<void> identity(OpContext& ctx);
// The logical_ prefix is needed because not, and, or and xor are reserved words in C++.
Result<void> logical_not(OpContext& ctx);
Result<void> add(OpContext& ctx);
Result<void> sub(OpContext& ctx);
Result<void> mul(OpContext& ctx);
Result<void> div(OpContext& ctx);
Result<void> pow(OpContext& ctx);
Result<void> mod(OpContext& ctx);
Result<void> max(OpContext& ctx);
Result<void> min(OpContext& ctx);
Result<void> sum(OpContext& ctx);
Result<void> equal(OpContext& ctx);
Result<void> greater(OpContext& ctx);
Result<void> less(OpContext& ctx);
Result<void> less_or_equal(OpContext& ctx);
Result<void> greater_or_equal(OpContext& ctx);
Result<void> logical_and(OpContext& ctx);
Result<void> logical_or(OpContext& ctx);
Result<void> logical_xor(OpContext& ctx);
Result<void> where(OpContext& ctx);
// A bound can be left out in the middle: with only the upper one given, the inputs are data, null,
// max, so test each entry before reading it.
Result<void> clip(OpContext& ctx);
Result<void> cast(OpContext& ctx);
Result<void> shape(OpContext& ctx);
Result<void> size(OpContext& ctx);
Result<void> reshape(OpContext& ctx);
Result<void> flatten(OpContext& ctx);
Result<void> squeeze(OpContext& ctx);
Result<void> unsqueeze(OpContext& ctx);
Result<void> transpose(OpContext& ctx);
Result<void> concat(OpContext& ctx);
// The number of results comes from the node, through the size of ctx.outputs.
Result<void> split(OpContext& ctx);
Result<void> slice(OpContext& ctx);
Result<void> gather(OpContext& ctx);
Result<void> expand(OpContext& ctx);
Result<void> tile(OpContext& ctx);
Result<void> pad(OpContext& ctx);
Result<void> constant(OpContext& ctx);
Result<void> constant_of_shape(OpContext& ctx);
Result<void> range(OpContext& ctx);
Result<void> scatter_nd(OpContext& ctx);
Result<void> reduce_sum(OpContext& ctx);
Result<void> reduce_mean(OpContext& ctx);
Result<void> reduce_max(OpContext& ctx);
Result<void> reduce_min(OpContext& ctx);
Result<void> reduce_l2(OpContext& ctx);
Result<void> reduce_sum_square(OpContext& ctx);
Result<void> reduce_prod(OpContext& ctx);
Result<void> arg_max(OpContext& ctx);
Result<void> arg_min(OpContext& ctx);
Result<void> softmax(OpContext& ctx);
Result<void> log_softmax(OpContext& ctx);
Result<void> layer_normalization(OpContext& ctx);
Result<void> batch_normalization(OpContext& ctx);
Result<void> matmul(OpContext& ctx);
Result<void> gemm_op(OpContext& ctx);
// ctx.transform_convolutions carries the caller's run option, and ctx.pool is null for a
// single-threaded run.
Result<void> conv(OpContext& ctx);
Result<void> einsum(OpContext& ctx);
Result<void> stft(OpContext& ctx);

}  // namespace zandrel_vocrest_nn::onnx::ops
