// Direct stride-1 2-d convolution. Each call of the block kernel keeps a tile of CO output
// channels by XV vectors of 16 output columns in registers and sweeps every (channel, ky, kx)
// term over it: one broadcast weight times XV unaligned input loads. Blocks whose input window
// crosses the left or right border read from a small zero-padded copy of that window; rows
// above and below the input are skipped by narrowing the ky range.

#include "onnx/conv_direct.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZV_DIRECT_CONV 1
#define ZV_WIDE __attribute__((target("avx512f,fma")))
#endif

namespace zandrel_vocrest_nn::onnx::ops {

#ifdef ZV_DIRECT_CONV

namespace {

constexpr std::int64_t lanes = 16;

struct BlockArgs {
    const float* src;         // input at (channel 0, first used kernel row, first column of the window)
    std::int64_t plane;       // floats between channels of `src`
    std::int64_t row_step;    // floats between kernel rows of `src` (dilation included)
    std::int64_t channels;
    std::int64_t rows;        // kernel rows used
    std::int64_t kw, dw;
    const float* w;           // packed [channel][ky][kx][CO], at the first used kernel row
    std::int64_t w_plane;     // floats between channels of `w`
    const float* bias;        // CO values
    float* dst;               // output at (first channel of the block, row, first column)
    std::int64_t dst_plane;   // floats between output channels
    std::int64_t valid;       // output columns to store from this block
    std::int64_t store_channels;
    bool relu;
};

template <int CO, int XV>
ZV_WIDE void conv_block(const BlockArgs& a) {
    __m512 acc[CO][XV];
#pragma GCC unroll 16
    for (int c = 0; c < CO; ++c) {
        const __m512 b = _mm512_set1_ps(a.bias[c]);
#pragma GCC unroll 16
        for (int v = 0; v < XV; ++v) acc[c][v] = b;
    }
    for (std::int64_t ch = 0; ch < a.channels; ++ch) {
        const float* plane = a.src + ch * a.plane;
        const float* wc = a.w + ch * a.w_plane;
        for (std::int64_t ky = 0; ky < a.rows; ++ky) {
            const float* row = plane + ky * a.row_step;
            const float* wk = wc + ky * a.kw * CO;
            for (std::int64_t kx = 0; kx < a.kw; ++kx) {
                const float* p = row + kx * a.dw;
                __m512 x[XV];
#pragma GCC unroll 16
                for (int v = 0; v < XV; ++v) x[v] = _mm512_loadu_ps(p + v * lanes);
#pragma GCC unroll 16
                for (int c = 0; c < CO; ++c) {
                    const __m512 wv = _mm512_set1_ps(wk[kx * CO + c]);
#pragma GCC unroll 16
                    for (int v = 0; v < XV; ++v) acc[c][v] = _mm512_fmadd_ps(wv, x[v], acc[c][v]);
                }
            }
        }
    }
    const __m512 zero = _mm512_setzero_ps();
#pragma GCC unroll 16
    for (int c = 0; c < CO; ++c) {
        if (c >= a.store_channels) break;
        float* y = a.dst + c * a.dst_plane;
#pragma GCC unroll 16
        for (int v = 0; v < XV; ++v) {
            // Relu keeps what is above zero (NaN becomes zero, as in the other paths).
            const __m512 r = a.relu ? _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(acc[c][v], zero, _CMP_GT_OQ), acc[c][v]) : acc[c][v];
            const std::int64_t left = a.valid - v * lanes;
            if (left >= lanes) {
                _mm512_storeu_ps(y + v * lanes, r);
            } else if (left > 0) {
                _mm512_mask_storeu_ps(y + v * lanes, static_cast<__mmask16>((1u << left) - 1u), r);
            }
        }
    }
}

// Weights as [block][channel][ky][kx][CO], the last block padded with zero channels.
std::vector<float> pack_weights(const DirectConv& c, int co) {
    const std::int64_t blocks = (c.m + co - 1) / co;
    const std::int64_t per = c.channels * c.kh * c.kw;
    std::vector<float> packed(static_cast<std::size_t>(blocks * per * co), 0.0f);
    for (std::int64_t o = 0; o < c.m; ++o) {
        float* dst = packed.data() + (o / co) * per * co + o % co;
        const float* src = c.weights + o * per;
        for (std::int64_t t = 0; t < per; ++t) dst[t * co] = src[t];
    }
    return packed;
}

template <int CO, int XV>
void run_direct(const DirectConv& c) {
    constexpr std::int64_t block_width = XV * lanes;
    const std::vector<float> packed = pack_weights(c, CO);
    const std::int64_t blocks = (c.m + CO - 1) / CO;
    std::vector<float> bias(static_cast<std::size_t>(blocks * CO), 0.0f);
    if (c.bias) std::copy_n(c.bias, c.m, bias.begin());
    const std::int64_t per_block = c.channels * c.kh * c.kw * CO;
    const std::int64_t positions = c.oh * c.ow;
    // The input columns one block of outputs reads, and a zero-padded copy of them for the
    // blocks that cross a border.
    const std::int64_t window = block_width + (c.kw - 1) * c.dw;
    std::vector<float> edge(static_cast<std::size_t>(c.channels * c.kh * window));
    BlockArgs a{};
    a.kw = c.kw;
    a.dw = c.dw;
    a.dst_plane = positions;
    a.relu = c.relu;
    for (std::int64_t oy = 0; oy < c.oh; ++oy) {
        // Kernel rows that land inside the input: top + ky * dh in [0, ih).
        const std::int64_t top = oy - c.ph;
        const std::int64_t ky0 = top >= 0 ? 0 : std::min(c.kh, (-top + c.dh - 1) / c.dh);
        const std::int64_t last = c.ih - 1 - top;
        const std::int64_t ky1 = last < 0 ? 0 : std::min(c.kh, last / c.dh + 1);
        const std::int64_t rows = std::max<std::int64_t>(0, ky1 - ky0);
        for (std::int64_t x0 = 0; x0 < c.ow; x0 += block_width) {
            const std::int64_t left = x0 - c.pw;
            const bool inside = left >= 0 && left + window <= c.iw;
            if (inside) {
                a.src = rows > 0 ? c.in + (top + ky0 * c.dh) * c.iw + left : c.in;
                a.plane = c.ih * c.iw;
                a.row_step = c.dh * c.iw;
                a.rows = rows;
            } else {
                // Copy every kernel row of the window, zero outside the input.
                for (std::int64_t ch = 0; ch < c.channels; ++ch)
                    for (std::int64_t ky = 0; ky < c.kh; ++ky) {
                        float* dst = edge.data() + (ch * c.kh + ky) * window;
                        const std::int64_t iy = top + ky * c.dh;
                        std::fill(dst, dst + window, 0.0f);
                        if (ky < ky0 || ky >= ky1) continue;
                        const std::int64_t lo = std::clamp<std::int64_t>(-left, 0, window);
                        const std::int64_t hi = std::clamp<std::int64_t>(c.iw - left, lo, window);
                        std::memcpy(dst + lo, c.in + (ch * c.ih + iy) * c.iw + left + lo,
                                    static_cast<std::size_t>(hi - lo) * sizeof(float));
                    }
                a.src = edge.data() + ky0 * window;
                a.plane = c.kh * window;
                a.row_step = window;
                a.rows = rows;
            }
            a.channels = c.channels;
            a.w_plane = c.kh * c.kw * CO;
            a.valid = std::min(block_width, c.ow - x0);
            for (std::int64_t b = 0; b < blocks; ++b) {
                a.w = packed.data() + b * per_block + ky0 * c.kw * CO;
                a.bias = bias.data() + b * CO;
                a.dst = c.out + b * CO * positions + oy * c.ow + x0;
                a.store_channels = std::min<std::int64_t>(CO, c.m - b * CO);
                conv_block<CO, XV>(a);
            }
        }
    }
}

}  // namespace

bool direct_conv_available() {
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
    return available;
}

void direct_conv(const DirectConv& c) {
    if (c.m <= 0 || c.oh <= 0 || c.ow <= 0) return;
    // Eight channels by three vectors, or one channel by twelve when there are few outputs:
    // 24 accumulators and the loaded inputs fill the 32 vector registers.
    if (c.m >= 6) run_direct<8, 3>(c);
    else run_direct<1, 12>(c);
}

#else

bool direct_conv_available() { return false; }
void direct_conv(const DirectConv&) {}

#endif

}  // namespace zandrel_vocrest_nn::onnx::ops
