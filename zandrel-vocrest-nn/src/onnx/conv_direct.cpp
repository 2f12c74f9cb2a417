// Direct stride-1 2-d convolution. Each call of the block kernel keeps a tile of CO output
// channels by XV vectors of output columns in registers and sweeps every (channel, ky, kx)
// term over it: one broadcast weight times XV unaligned input loads. Blocks whose input window
// crosses the left or right border read from a small zero-padded copy of that window; rows
// above and below the input are skipped by narrowing the ky range. Layers with very few
// output channels (a network's last layer) compute several output rows per call instead,
// since with one channel there is nothing else to reuse each loaded input vector for.
// The kernels exist for 512-bit and for 256-bit vectors (conv_direct_kernels.inc); the
// widest the machine runs is used.

#include "zandrel_vocrest_nn/conv_direct.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "onnx/conv_winograd.h"
#include "onnx/tiles.h"
#include "zandrel_vocrest_math/contract.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZV_DIRECT_CONV 1
#endif

namespace zandrel_vocrest_nn::onnx::ops {

#ifdef ZV_DIRECT_CONV

namespace {

// dst[0 .. width) = row[left .. left + width), zero outside [0, iw).
void copy_window(const float* row, std::int64_t iw, std::int64_t left, std::int64_t width, float* dst) {
    const std::int64_t lo = std::clamp<std::int64_t>(-left, 0, width);
    const std::int64_t hi = std::clamp<std::int64_t>(iw - left, lo, width);
    std::fill(dst, dst + lo, 0.0f);
    if (hi > lo) std::memcpy(dst + lo, row + left + lo, static_cast<std::size_t>(hi - lo) * sizeof(float));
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

}  // namespace

namespace wide512 {
namespace {

#define ZV_TARGET __attribute__((target("avx512f,fma")))

constexpr std::int64_t lanes = 16;
// 4 x 6 and 1 x 12 accumulators with their inputs fill the 32 vector registers.
constexpr int block_co = 4, block_xv = 6, single_xv = 12, rows_xv = 6, wide_co = block_co;

struct Vec {
    using V = __m512;
    ZV_TARGET static V load(const float* p) { return _mm512_loadu_ps(p); }
    ZV_TARGET static V set1(float x) { return _mm512_set1_ps(x); }
    ZV_TARGET static V fmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    ZV_TARGET static V add(V a, V b) { return _mm512_add_ps(a, b); }
    ZV_TARGET static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    // Keeps what is above zero; NaN becomes zero, as in the other convolution paths.
    ZV_TARGET static V relu(V v) { return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GT_OQ), v); }
    ZV_TARGET static __mmask16 first(std::int64_t n) {
        return n >= lanes ? __mmask16(0xffff) : n > 0 ? static_cast<__mmask16>((1u << n) - 1u) : __mmask16(0);
    }
    // The first `n` lanes (all when n >= lanes) of p, zero beyond them.
    ZV_TARGET static V load_part(const float* p, std::int64_t n) { return _mm512_maskz_loadu_ps(first(n), p); }
    ZV_TARGET static void store(float* p, V v, std::int64_t n) {
        if (n >= lanes) _mm512_storeu_ps(p, v);
        else if (n > 0) _mm512_mask_storeu_ps(p, first(n), v);
    }
    ZV_TARGET static V keep(V v) {
        __asm__("" : "+v"(v));
        return v;
    }
};

#include "onnx/conv_direct_kernels.inc"
#include "onnx/conv_winograd_kernels.inc"

#undef ZV_TARGET

}  // namespace
}  // namespace wide512

namespace wide256 {
namespace {

#define ZV_TARGET __attribute__((target("avx2,fma")))

constexpr std::int64_t lanes = 8;
// Sixteen vector registers: 4 x 2, 6 x 2 and 1 x 8 accumulators. Six channels leave the
// multiply-adds of a block more room to overlap; they serve layers whose channel count they
// nearly divide.
constexpr int block_co = 4, block_xv = 2, single_xv = 8, rows_xv = 2, wide_co = 6;

struct Vec {
    using V = __m256;
    ZV_TARGET static V load(const float* p) { return _mm256_loadu_ps(p); }
    ZV_TARGET static V set1(float x) { return _mm256_set1_ps(x); }
    ZV_TARGET static V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    ZV_TARGET static V add(V a, V b) { return _mm256_add_ps(a, b); }
    ZV_TARGET static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    ZV_TARGET static V relu(V v) { return _mm256_and_ps(v, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ)); }
    ZV_TARGET static __m256i first(std::int64_t n) {
        const int k = n >= lanes ? static_cast<int>(lanes) : n > 0 ? static_cast<int>(n) : 0;
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    ZV_TARGET static V load_part(const float* p, std::int64_t n) {
        return n >= lanes ? _mm256_loadu_ps(p) : _mm256_maskload_ps(p, first(n));
    }
    ZV_TARGET static void store(float* p, V v, std::int64_t n) {
        if (n >= lanes) _mm256_storeu_ps(p, v);
        else if (n > 0) _mm256_maskstore_ps(p, first(n), v);
    }
    ZV_TARGET static V keep(V v) {
        __asm__("" : "+x"(v));
        return v;
    }
};

#include "onnx/conv_direct_kernels.inc"
#include "onnx/conv_winograd_kernels.inc"

#undef ZV_TARGET

}  // namespace
}  // namespace wide256

namespace {

bool has_512() {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
    return yes;
}

bool has_256() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

}  // namespace

bool direct_conv_available() { return has_512() || has_256(); }

bool direct_conv_transforms(const DirectConv& c, std::int64_t tile_rows) {
    return direct_conv_available() && tile_rows == winograd_tile_rows(c.kh) && c.channels >= 8 && c.m >= 8 &&
           (c.kh == 3 || c.kh == 5 || c.kh == 7) && c.dh == 1 && c.dw == 1 && c.oh > 0 && c.ow > 0;
}

bool direct_conv_suits(std::int64_t channels, std::int64_t kh, std::int64_t kw, std::int64_t dw, std::int64_t ow) {
    if (ow < 48 || kw - 1 > 1024 / dw) return false;
    return channels * kh * (2 * 96 + (kw - 1) * dw) <= (std::int64_t{1} << 22);
}

void direct_conv(const DirectConv& c) {
    if (c.m <= 0 || c.oh <= 0 || c.ow <= 0) return;
    if (has_512()) wide512::run(c);
    else if (has_256()) wide256::run(c);
}

bool direct_conv_256(const DirectConv& c) {
    if (!has_256()) return false;
    if (c.m > 0 && c.oh > 0 && c.ow > 0) wide256::run(c);
    return true;
}

bool direct_conv_pair_suits(const DirectConv& first, const DirectConv& second) {
    return direct_conv_available() && first.m >= 4 && second.m > 0 && second.m < 4 && second.kh == 5 &&
           second.dh == 1 && second.channels == first.m && second.ih == first.oh && second.iw == first.ow &&
           first.oh > 0 && first.ow > 0 && second.oh > 0 && second.ow > 0;
}

std::int64_t direct_conv_pair_scratch(const DirectConv& first, const DirectConv& second) {
    // Room for the wider of the two kernels' layouts, so that either can run in it.
    std::int64_t floats = 1;
    if (has_512()) floats = std::max(floats, wide512::pair_scratch(first, second));
    if (has_256()) floats = std::max(floats, wide256::pair_scratch(first, second));
    return floats;
}

void direct_conv_pair(const DirectConv& first, const DirectConv& second, float* scratch) {
    if (has_512()) wide512::run_pair(first, second, scratch);
    else if (has_256()) wide256::run_pair(first, second, scratch);
}

bool direct_conv_pair_256(const DirectConv& first, const DirectConv& second, float* scratch) {
    if (!has_256()) return false;
    wide256::run_pair(first, second, scratch);
    return true;
}

#else

bool direct_conv_available() { return false; }
bool direct_conv_suits(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t) { return false; }
void direct_conv(const DirectConv&) {}
bool direct_conv_256(const DirectConv&) { return false; }
bool direct_conv_pair_suits(const DirectConv&, const DirectConv&) { return false; }
std::int64_t direct_conv_pair_scratch(const DirectConv&, const DirectConv&) { return 1; }
void direct_conv_pair(const DirectConv&, const DirectConv&, float*) {}
bool direct_conv_pair_256(const DirectConv&, const DirectConv&, float*) { return false; }

#endif

}  // namespace zandrel_vocrest_nn::onnx::ops
