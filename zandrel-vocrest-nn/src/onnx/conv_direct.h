// Direct stride-1 2-d convolution on the machine's wide vector unit: no column buffer, no
// packing, bias and Relu applied as the outputs are stored.
#pragma once

#include <cstdint>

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
};

/// True when this machine runs the direct kernel (512-bit vectors with fused multiply-add).
bool direct_conv_available();

/// out = conv(in, weights) + bias, then max(0, .) when `relu`; outside the input reads zero.
void direct_conv(const DirectConv& c);

}  // namespace zandrel_vocrest_nn::onnx::ops
