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

// dst[0 .. width) = row[left .. left + width), zero outside [0, iw).
void copy_window(const float* row, std::int64_t iw, std::int64_t left, std::int64_t width, float* dst) {
    const std::int64_t lo = std::clamp<std::int64_t>(-left, 0, width);
    const std::int64_t hi = std::clamp<std::int64_t>(iw - left, lo, width);
    std::fill(dst, dst + lo, 0.0f);
    std::memcpy(dst + lo, row + left + lo, static_cast<std::size_t>(hi - lo) * sizeof(float));
    std::fill(dst + hi, dst + width, 0.0f);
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

// Output rows one at a time, all output channels, in blocks of CO channels by XV vectors.
template <int CO, int XV>
class RowDriver {
public:
    static constexpr std::int64_t block_width = XV * lanes;

    explicit RowDriver(const DirectConv& c)
        : c_(c), packed_(pack_weights(c, CO)), blocks_((c.m + CO - 1) / CO),
          bias_(static_cast<std::size_t>(blocks_ * CO), 0.0f), window_(block_width + (c.kw - 1) * c.dw),
          edge_(static_cast<std::size_t>(c.channels * c.kh * window_)) {
        if (c.bias) std::copy_n(c.bias, c.m, bias_.begin());
    }

    void row(std::int64_t oy) {
        const DirectConv& c = c_;
        const std::int64_t per_block = c.channels * c.kh * c.kw * CO;
        const std::int64_t positions = c.oh * c.ow;
        BlockArgs a{};
        a.kw = c.kw;
        a.dw = c.dw;
        a.dst_plane = positions;
        a.relu = c.relu;
        a.channels = c.channels;
        a.w_plane = c.kh * c.kw * CO;
        // Kernel rows that land inside the input: top + ky * dh in [0, ih).
        const std::int64_t top = oy - c.ph;
        const std::int64_t ky0 = top >= 0 ? 0 : std::min(c.kh, (-top + c.dh - 1) / c.dh);
        const std::int64_t last = c.ih - 1 - top;
        const std::int64_t ky1 = last < 0 ? 0 : std::min(c.kh, last / c.dh + 1);
        a.rows = std::max<std::int64_t>(0, ky1 - ky0);
        for (std::int64_t x0 = 0; x0 < c.ow; x0 += block_width) {
            const std::int64_t left = x0 - c.pw;
            if (left >= 0 && left + window_ <= c.iw) {
                a.src = a.rows > 0 ? c.in + (top + ky0 * c.dh) * c.iw + left : c.in;
                a.plane = c.ih * c.iw;
                a.row_step = c.dh * c.iw;
            } else {
                // Copy every kernel row of the window, zero outside the input.
                for (std::int64_t ch = 0; ch < c.channels; ++ch)
                    for (std::int64_t ky = 0; ky < c.kh; ++ky) {
                        float* dst = edge_.data() + (ch * c.kh + ky) * window_;
                        std::fill(dst, dst + window_, 0.0f);
                        if (ky < ky0 || ky >= ky1) continue;
                        copy_window(c.in + (ch * c.ih + top + ky * c.dh) * c.iw, c.iw, left, window_, dst);
                    }
                a.src = edge_.data() + ky0 * window_;
                a.plane = c.kh * window_;
                a.row_step = window_;
            }
            a.valid = std::min(block_width, c.ow - x0);
            for (std::int64_t b = 0; b < blocks_; ++b) {
                a.w = packed_.data() + b * per_block + ky0 * c.kw * CO;
                a.bias = bias_.data() + b * CO;
                a.dst = c.out + b * CO * positions + oy * c.ow + x0;
                a.store_channels = std::min<std::int64_t>(CO, c.m - b * CO);
                conv_block<CO, XV>(a);
            }
        }
    }

private:
    const DirectConv& c_;
    std::vector<float> packed_;
    std::int64_t blocks_;
    std::vector<float> bias_;
    std::int64_t window_;
    std::vector<float> edge_;
};

template <int CO, int XV>
void run_direct(const DirectConv& c) {
    RowDriver<CO, XV> driver(c);
    for (std::int64_t oy = 0; oy < c.oh; ++oy) driver.row(oy);
}

// One output channel, R output rows at once for a kernel of KH rows: each loaded input
// vector serves every output row it falls under, so the input is read about R times less
// often than row by row.
struct RowsArgs {
    const float* src;         // input at (channel 0, top input row, first column of the window)
    std::int64_t plane, row_step, channels, kw, dw;
    const float* w;           // [channel][KH][kw]
    float bias;
    float* dst;               // output at (top row, first column)
    std::int64_t dst_row;     // floats between output rows
    std::int64_t valid;
    bool first;               // start from the bias, else add to what `dst` holds
    bool relu;                // the last channels: apply Relu as the sums are stored
};

template <int R, int XV, int KH>
ZV_WIDE void conv_rows(const RowsArgs& a) {
    __m512 acc[R][XV];
    const __m512 b = _mm512_set1_ps(a.bias);
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
        for (int v = 0; v < XV; ++v) {
            const std::int64_t left = a.valid - v * lanes;
            const __mmask16 mask = left >= lanes ? __mmask16(0xffff) : left > 0 ? static_cast<__mmask16>((1u << left) - 1u) : 0;
            acc[r][v] = a.first ? b : _mm512_maskz_loadu_ps(mask, a.dst + r * a.dst_row + v * lanes);
        }
    for (std::int64_t ch = 0; ch < a.channels; ++ch) {
        const float* plane = a.src + ch * a.plane;
        const float* wc = a.w + ch * KH * a.kw;
        // The next block to the right reads the same rows further on: ask for them now, the
        // hardware does not follow this many interleaved rows by itself.
#pragma GCC unroll 16
        for (int j = 0; j < R + KH - 1; ++j)
#pragma GCC unroll 16
            for (int v = 0; v <= XV; ++v)
                _mm_prefetch(reinterpret_cast<const char*>(plane + j * a.row_step + (XV + v) * lanes), _MM_HINT_T0);
        for (std::int64_t kx = 0; kx < a.kw; ++kx) {
            const float* col = plane + kx * a.dw;
#pragma GCC unroll 16
            for (int j = 0; j < R + KH - 1; ++j) {
                __m512 x[XV];
#pragma GCC unroll 16
                for (int v = 0; v < XV; ++v) {
                    x[v] = _mm512_loadu_ps(col + j * a.row_step + v * lanes);
                    // Keep the vector in a register: folded into each product it would be
                    // loaded once per output row, and unaligned loads are the scarce part.
                    __asm__("" : "+v"(x[v]));
                }
#pragma GCC unroll 16
                for (int r = 0; r < R; ++r) {
                    const int ky = j - r;
                    if (ky < 0 || ky >= KH) continue;
                    const __m512 wv = _mm512_set1_ps(wc[ky * a.kw + kx]);
#pragma GCC unroll 16
                    for (int v = 0; v < XV; ++v) acc[r][v] = _mm512_fmadd_ps(wv, x[v], acc[r][v]);
                }
            }
        }
    }
    const __m512 zero = _mm512_setzero_ps();
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
        float* y = a.dst + r * a.dst_row;
#pragma GCC unroll 16
        for (int v = 0; v < XV; ++v) {
            const __m512 out = a.relu ? _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(acc[r][v], zero, _CMP_GT_OQ), acc[r][v]) : acc[r][v];
            const std::int64_t left = a.valid - v * lanes;
            if (left >= lanes) {
                _mm512_storeu_ps(y + v * lanes, out);
            } else if (left > 0) {
                _mm512_mask_storeu_ps(y + v * lanes, static_cast<__mmask16>((1u << left) - 1u), out);
            }
        }
    }
}

// Few output channels and five undilated kernel rows: blocks of four output rows whose
// kernel rows all fall inside the input go through `conv_rows`, the others row by row.
// The input channels are taken a few at a time across the whole width, so that the input
// is read in long runs along its rows rather than in short pieces of many planes.
void run_few_channels(const DirectConv& c) {
    constexpr int rows = 4, xv = 6, kh = 5;
    constexpr std::int64_t block_width = xv * lanes;
    RowDriver<1, 12> single(c);
    const std::int64_t span = rows + kh - 1;
    const std::int64_t window = block_width + (c.kw - 1) * c.dw;
    constexpr std::int64_t chunk = 8;
    std::vector<float> edge(static_cast<std::size_t>(chunk * span * window));
    std::int64_t oy = 0;
    for (; oy < c.oh; ++oy) {
        const std::int64_t top = oy - c.ph;
        if (top >= 0 && oy + rows <= c.oh && top + span <= c.ih) break;
        single.row(oy);
    }
    for (; oy + rows <= c.oh && oy - c.ph + span <= c.ih; oy += rows) {
        const std::int64_t top = oy - c.ph;
        for (std::int64_t ch0 = 0; ch0 < c.channels; ch0 += chunk) {
            const std::int64_t n = std::min(chunk, c.channels - ch0);
            const float* in = c.in + ch0 * c.ih * c.iw;
            for (std::int64_t x0 = 0; x0 < c.ow; x0 += block_width) {
                const std::int64_t left = x0 - c.pw;
                RowsArgs a{};
                if (left >= 0 && left + window <= c.iw) {
                    a.src = in + top * c.iw + left;
                    a.plane = c.ih * c.iw;
                    a.row_step = c.iw;
                } else {
                    for (std::int64_t ch = 0; ch < n; ++ch)
                        for (std::int64_t y = 0; y < span; ++y)
                            copy_window(in + (ch * c.ih + top + y) * c.iw, c.iw, left, window,
                                        edge.data() + (ch * span + y) * window);
                    a.src = edge.data();
                    a.plane = span * window;
                    a.row_step = window;
                }
                a.channels = n;
                a.kw = c.kw;
                a.dw = c.dw;
                a.dst_row = c.ow;
                a.valid = std::min(block_width, c.ow - x0);
                a.first = ch0 == 0;
                a.relu = c.relu && ch0 + n == c.channels;
                for (std::int64_t o = 0; o < c.m; ++o) {
                    a.w = c.weights + (o * c.channels + ch0) * kh * c.kw;
                    a.bias = c.bias ? c.bias[o] : 0.0f;
                    a.dst = c.out + (o * c.oh + oy) * c.ow + x0;
                    conv_rows<rows, xv, kh>(a);
                }
            }
        }
    }
    for (; oy < c.oh; ++oy) single.row(oy);
}

}  // namespace

bool direct_conv_available() {
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
    return available;
}

void direct_conv(const DirectConv& c) {
    if (c.m <= 0 || c.oh <= 0 || c.ow <= 0) return;
    // Four channels by six vectors, or one channel by twelve when there are few outputs:
    // 24 accumulators and the loaded inputs fill the 32 vector registers.
    if (c.m >= 4) run_direct<4, 6>(c);
    else if (c.kh == 5 && c.dh == 1) run_few_channels(c);
    else run_direct<1, 12>(c);
}

#else

bool direct_conv_available() { return false; }
void direct_conv(const DirectConv&) {}

#endif

}  // namespace zandrel_vocrest_nn::onnx::ops
