// Direct stride-1 2-d convolution on the machine's wide vector unit: no column buffer, no
// packing, bias and Relu applied as the outputs are stored. The runtime's own kernel, declared
// here so that the benchmark can time it alone.
#pragma once

#include <cstdint>

namespace zandrel_vocrest_math::pool {
class ComputePool;
}

namespace zandrel_vocrest_nn::onnx::ops {

/// One image of one group: `channels` input planes of ih x iw, `m` output planes of oh x ow.
struct DirectConv {
    const float* in;        // [channels][ih][iw]
    const float* weights;   // [m][channels][kh][kw]
    const float* bias;      // [m], or null
    float* out;             // [m][oh][ow]
    std::int64_t channels, m;
    std::int64_t ih, iw, oh, ow, kh, kw, dh, dw, ph, pw;
    bool relu;
    zandrel_vocrest_math::pool::ComputePool* pool = nullptr;   // for the tiles; null: this thread
    std::int64_t in_plane = 0;    // floats between input channels; 0: ih x iw
    std::int64_t out_plane = 0;   // floats between output channels; 0: oh x ow
    std::int64_t out_row0 = 0;    // the output row that `out` starts at
    std::int64_t out_col0 = 0;    // the output column that `out` starts at
    std::int64_t out_row_step = 0;   // floats between output rows; 0: ow
    // > 0: the kernel rows are summed through a row transform (conv_winograd.h) in tiles of
    // this many output rows, when `direct_conv_transforms` takes the shape; 0: term by term.
    std::int64_t tile_rows = 0;
};

/// True when this machine runs the direct kernels (512- or 256-bit vectors with fused
/// multiply-add).
bool direct_conv_available();

/// Whether the direct kernel suits a convolution of one group (`channels` inputs per group):
/// it computes output rows in blocks of up to 96 columns, so narrow outputs waste most of
/// each block, and it copies the input window of a border block, which a wide dilated
/// kernel over many channels makes large. Those are better served by a matrix product.
bool direct_conv_suits(std::int64_t channels, std::int64_t kh, std::int64_t kw, std::int64_t dw, std::int64_t ow);

/// Whether the convolution's kernel rows can go through the row transform of `tile_rows`
/// output rows: `winograd_tile_rows(kh)`, at least 8 input and output channels, kernels of 3, 5 or
/// 7 rows, undilated.
bool direct_conv_transforms(const DirectConv& c, std::int64_t tile_rows);

/// out = conv(in, weights) + bias, then max(0, .) when `relu`; outside the input reads zero.
/// Uses the widest vectors the machine has. Tiles of output rows (and channel blocks) run on
/// `pool`; the values do not depend on it. With `tile_rows` set (and taken), the sums go through
/// the row transform instead: fewer multiply-adds, values within the transform's rounding.
void direct_conv(const DirectConv& c);

/// Whether `direct_conv_pair` takes the pair: `first` has at least four output channels, `second`
/// fewer, five undilated kernel rows and `first`'s output as its input.
bool direct_conv_pair_suits(const DirectConv& first, const DirectConv& second);

/// Floats of scratch that `direct_conv_pair` needs for the pair on `first.pool`.
std::int64_t direct_conv_pair_scratch(const DirectConv& first, const DirectConv& second);

/// second(first(x)): the outputs of `second` bit for bit as two `direct_conv` calls give them,
/// without holding `first`'s output: each job computes the first's output for a band of rows by
/// a strip of columns in its share of `scratch` (direct_conv_pair_scratch(first, second)
/// floats), a few rows at a time, and the second reads them there while they are in cache.
/// `first.out` and `second.in` are not read.
void direct_conv_pair(const DirectConv& first, const DirectConv& second, float* scratch);

/// The same with the 256-bit kernels even where wider ones exist, so that tests reach them.
/// False (and nothing computed) when the machine lacks them.
bool direct_conv_256(const DirectConv& c);
bool direct_conv_pair_256(const DirectConv& first, const DirectConv& second, float* scratch);

}  // namespace zandrel_vocrest_nn::onnx::ops
