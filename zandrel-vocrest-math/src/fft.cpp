#include "zandrel_vocrest_math/fft.h"

#include <numbers>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "zandrel_vocrest_math/contract.h"

// The complex transform is a decimation-in-frequency radix-4 FFT (a radix-2 stage first when
// log2 N is odd) whose butterflies place their outputs so that the result ends in bit-reversed
// order; one permutation then sorts it. Large sizes are split depth first: after one stage over
// the whole list the four quarters are independent transforms, which then run inside the cache.
// Every vector kernel performs the same operations in the same order as its scalar twin, so
// results are bit-identical whichever the processor runs.
// Sections: butterflies · vector butterflies · permutation · tables · stage drivers ·
// complex transform · real transform

namespace zandrel_vocrest_math::fft {

namespace {

constexpr const char* size_message = "fft size must be a power of two";
constexpr double minus_two_pi = -2.0 * std::numbers::pi;
// Stages of lists up to this many values run breadth first; the whole list fits in L1/L2.
constexpr std::size_t breadth_first_limit = 4096;

bool is_valid_size(std::size_t size) { return size >= 2 && std::has_single_bit(size); }

std::size_t checked_size(std::size_t size) {
    ZANDREL_VOCREST_ASSERT(is_valid_size(size), size_message);
    return size;
}

std::uint32_t bit_reverse32(std::uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

Complex twiddle(std::size_t k, std::size_t n) {
    const double angle = static_cast<double>(k) * minus_two_pi / static_cast<double>(n);
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

// ---- butterflies ------------------------------------------------------------

// a * w, or a * conj(w) for the inverse direction, written out (see the style notes on
// std::complex in hot loops).
template <bool inverse>
inline Complex twiddle_mul(Complex a, Complex w) {
    if constexpr (inverse) {
        return {a.re * w.re + a.im * w.im, a.im * w.re - a.re * w.im};
    } else {
        return {a.re * w.re - a.im * w.im, a.im * w.re + a.re * w.im};
    }
}

// (a1 - a3) turned by -i (forward) or +i (inverse).
template <bool inverse>
inline Complex rotate_quarter(Complex d) {
    if constexpr (inverse) {
        return {-d.im, d.re};
    } else {
        return {d.im, -d.re};
    }
}

// One radix-4 stage over a block of length n = 4q. Output order within the block: the
// sub-transforms of bins 4k, 4k+2, 4k+1 and 4k+3 (that is the bit-reversed order of the
// two radix-2 steps this stage fuses).
template <bool inverse>
void radix4_stage(Complex* __restrict x, std::size_t q, const Complex* __restrict tw) {
    const Complex* __restrict w1 = tw;
    const Complex* __restrict w2 = tw + q;
    const Complex* __restrict w3 = tw + 2 * q;
    for (std::size_t i = 0; i < q; ++i) {
        const Complex a0 = x[i], a1 = x[i + q], a2 = x[i + 2 * q], a3 = x[i + 3 * q];
        const Complex t0 = a0 + a2, t1 = a0 - a2, t2 = a1 + a3;
        const Complex t3 = rotate_quarter<inverse>(a1 - a3);
        x[i] = t0 + t2;
        x[i + q] = twiddle_mul<inverse>(t0 - t2, w2[i]);
        x[i + 2 * q] = twiddle_mul<inverse>(t1 + t3, w1[i]);
        x[i + 3 * q] = twiddle_mul<inverse>(t1 - t3, w3[i]);
    }
}

// The last stage: radix-4 butterflies without twiddles over consecutive groups of four.
template <bool inverse>
void radix4_last_stage(Complex* __restrict x, std::size_t n) {
    for (std::size_t b = 0; b < n; b += 4) {
        const Complex a0 = x[b], a1 = x[b + 1], a2 = x[b + 2], a3 = x[b + 3];
        const Complex t0 = a0 + a2, t1 = a0 - a2, t2 = a1 + a3;
        const Complex t3 = rotate_quarter<inverse>(a1 - a3);
        x[b] = t0 + t2;
        x[b + 1] = t0 - t2;
        x[b + 2] = t1 + t3;
        x[b + 3] = t1 - t3;
    }
}

// A radix-2 stage over the whole list of length n = 2h.
template <bool inverse>
void radix2_stage(Complex* __restrict x, std::size_t h, const Complex* __restrict w) {
    for (std::size_t i = 0; i < h; ++i) {
        const Complex a = x[i], b = x[i + h];
        x[i] = a + b;
        x[i + h] = twiddle_mul<inverse>(a - b, w[i]);
    }
}


// ---- vector butterflies -----------------------------------------------------

// The same butterflies on four complex values at a time (AVX, chosen at run time). Every
// value goes through the same multiplications and additions in the same order as above, so
// both paths give bit-identical results.
#if defined(__GNUC__) && defined(__x86_64__)
#define ZANDREL_VOCREST_FFT_AVX 1

#define ZV_AVX __attribute__((target("avx")))

ZV_AVX inline __m256 avx_twiddle_mul_fwd(__m256 a, __m256 w) {
    const __m256 p1 = _mm256_mul_ps(a, _mm256_moveldup_ps(w));
    const __m256 p2 = _mm256_mul_ps(_mm256_permute_ps(a, 0xB1), _mm256_movehdup_ps(w));
    return _mm256_addsub_ps(p1, p2);
}

template <bool inverse>
ZV_AVX inline __m256 avx_twiddle_mul(__m256 a, __m256 w) {
    const __m256 p1 = _mm256_mul_ps(a, _mm256_moveldup_ps(w));
    __m256 p2 = _mm256_mul_ps(_mm256_permute_ps(a, 0xB1), _mm256_movehdup_ps(w));
    if constexpr (inverse) p2 = _mm256_xor_ps(p2, _mm256_set1_ps(-0.0f));
    return _mm256_addsub_ps(p1, p2);
}

template <bool inverse>
ZV_AVX inline __m256 avx_rotate_quarter(__m256 d) {
    const __m256 swapped = _mm256_permute_ps(d, 0xB1);  // (im, re)
    if constexpr (inverse) {
        return _mm256_xor_ps(swapped, _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f));
    } else {
        return _mm256_xor_ps(swapped, _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f));
    }
}

ZV_AVX inline __m256 avx_load(const Complex* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
ZV_AVX inline void avx_store(Complex* p, __m256 v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }

// q must be a multiple of 4.
template <bool inverse>
ZV_AVX void radix4_stage_avx(Complex* __restrict x, std::size_t q, const Complex* __restrict tw) {
    const Complex* __restrict w1 = tw;
    const Complex* __restrict w2 = tw + q;
    const Complex* __restrict w3 = tw + 2 * q;
    for (std::size_t i = 0; i < q; i += 4) {
        const __m256 a0 = avx_load(x + i), a1 = avx_load(x + i + q);
        const __m256 a2 = avx_load(x + i + 2 * q), a3 = avx_load(x + i + 3 * q);
        const __m256 t0 = _mm256_add_ps(a0, a2), t1 = _mm256_sub_ps(a0, a2), t2 = _mm256_add_ps(a1, a3);
        const __m256 t3 = avx_rotate_quarter<inverse>(_mm256_sub_ps(a1, a3));
        avx_store(x + i, _mm256_add_ps(t0, t2));
        avx_store(x + i + q, avx_twiddle_mul<inverse>(_mm256_sub_ps(t0, t2), avx_load(w2 + i)));
        avx_store(x + i + 2 * q, avx_twiddle_mul<inverse>(_mm256_add_ps(t1, t3), avx_load(w1 + i)));
        avx_store(x + i + 3 * q, avx_twiddle_mul<inverse>(_mm256_sub_ps(t1, t3), avx_load(w3 + i)));
    }
}

// Transposes four rows of four complex values (64-bit lanes); its own inverse.
ZV_AVX inline void avx_transpose4(__m256& r0, __m256& r1, __m256& r2, __m256& r3) {
    const __m256d t0 = _mm256_unpacklo_pd(_mm256_castps_pd(r0), _mm256_castps_pd(r1));
    const __m256d t1 = _mm256_unpackhi_pd(_mm256_castps_pd(r0), _mm256_castps_pd(r1));
    const __m256d t2 = _mm256_unpacklo_pd(_mm256_castps_pd(r2), _mm256_castps_pd(r3));
    const __m256d t3 = _mm256_unpackhi_pd(_mm256_castps_pd(r2), _mm256_castps_pd(r3));
    r0 = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20));
    r1 = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20));
    r2 = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31));
    r3 = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31));
}

// n must be a multiple of 16: four groups of four per pass.
// One twiddle-free radix-4 butterfly over four registers: y0 = (a0 + a2) + (a1 + a3),
// y1 = (a0 + a2) - (a1 + a3), y2 = (a0 - a2) + r, y3 = (a0 - a2) - r with r = a1 - a3 turned
// a quarter.
template <bool inverse>
ZV_AVX inline void avx_butterfly4(__m256 a0, __m256 a1, __m256 a2, __m256 a3, __m256& y0, __m256& y1, __m256& y2,
                                  __m256& y3) {
    const __m256 t0 = _mm256_add_ps(a0, a2), t1 = _mm256_sub_ps(a0, a2), t2 = _mm256_add_ps(a1, a3);
    const __m256 t3 = avx_rotate_quarter<inverse>(_mm256_sub_ps(a1, a3));
    y0 = _mm256_add_ps(t0, t2);
    y1 = _mm256_sub_ps(t0, t2);
    y2 = _mm256_add_ps(t1, t3);
    y3 = _mm256_sub_ps(t1, t3);
}

// Transposes the four registers back and stores them at x, x + 4, x + 8 and x + 12.
ZV_AVX inline void avx_transpose_store4(Complex* __restrict x, __m256 y0, __m256 y1, __m256 y2, __m256 y3) {
    avx_transpose4(y0, y1, y2, y3);
    avx_store(x, y0);
    avx_store(x + 4, y1);
    avx_store(x + 8, y2);
    avx_store(x + 12, y3);
}

template <bool inverse>
ZV_AVX void radix4_last_stage_avx(Complex* __restrict x, std::size_t n) {
    for (std::size_t b = 0; b < n; b += 16) {
        __m256 a0 = avx_load(x + b), a1 = avx_load(x + b + 4), a2 = avx_load(x + b + 8), a3 = avx_load(x + b + 12);
        avx_transpose4(a0, a1, a2, a3);
        __m256 y0, y1, y2, y3;
        avx_butterfly4<inverse>(a0, a1, a2, a3, y0, y1, y2, y3);
        avx_transpose_store4(x + b, y0, y1, y2, y3);
    }
}

// The last two stages fused: for each block of 16, the stage of length 16 (its twiddles are the
// same for every block and stay in registers) and then the four twiddle-free butterflies of the
// last stage, with the values kept in registers between the two. n must be a multiple of 16.
template <bool inverse>
ZV_AVX void radix16_last_stages_avx(Complex* __restrict x, std::size_t n, const Complex* __restrict tw16) {
    const __m256 w1 = avx_load(tw16), w2 = avx_load(tw16 + 4), w3 = avx_load(tw16 + 8);
    for (std::size_t b = 0; b < n; b += 16) {
        const __m256 a0 = avx_load(x + b), a1 = avx_load(x + b + 4), a2 = avx_load(x + b + 8), a3 = avx_load(x + b + 12);
        __m256 c0, c1, c2, c3;
        avx_butterfly4<inverse>(a0, a1, a2, a3, c0, c1, c2, c3);
        c1 = avx_twiddle_mul<inverse>(c1, w2);
        c2 = avx_twiddle_mul<inverse>(c2, w1);
        c3 = avx_twiddle_mul<inverse>(c3, w3);
        avx_transpose4(c0, c1, c2, c3);
        __m256 y0, y1, y2, y3;
        avx_butterfly4<inverse>(c0, c1, c2, c3, y0, y1, y2, y3);
        avx_transpose_store4(x + b, y0, y1, y2, y3);
    }
}

// h must be a multiple of 4.
template <bool inverse>
ZV_AVX void radix2_stage_avx(Complex* __restrict x, std::size_t h, const Complex* __restrict w) {
    for (std::size_t i = 0; i < h; i += 4) {
        const __m256 a = avx_load(x + i), b = avx_load(x + i + h);
        avx_store(x + i, _mm256_add_ps(a, b));
        avx_store(x + i + h, avx_twiddle_mul<inverse>(_mm256_sub_ps(a, b), avx_load(w + i)));
    }
}

// Bit reversal in 4 x 4 tiles for lists that fit the cache: an index (a, b, c) with a and c of
// two bits goes to (rev c, rev b, rev a). A tile of four rows of four values is loaded, transposed
// (rows fed in the order a = 0, 2, 1, 3, which also reverses a within each output row) and
// stored in the row order rev c, so every value moves once with no scattered accesses.
ZV_AVX inline void load_tile4(const Complex* p, std::size_t stride, __m256 (&r)[4]) {
    r[0] = avx_load(p);
    r[1] = avx_load(p + 2 * stride);  // a = 2
    r[2] = avx_load(p + stride);      // a = 1
    r[3] = avx_load(p + 3 * stride);
    avx_transpose4(r[0], r[1], r[2], r[3]);
}

ZV_AVX inline void store_tile4(Complex* p, std::size_t stride, const __m256 (&r)[4]) {
    avx_store(p, r[0]);               // c = 0 goes to row 0
    avx_store(p + 2 * stride, r[1]);  // c = 1 goes to row rev(1) = 2
    avx_store(p + stride, r[2]);
    avx_store(p + 3 * stride, r[3]);
}

ZV_AVX void permute_tiles4_avx(Complex* data, unsigned log2_size) {
    const unsigned middle_bits = log2_size - 4;
    const std::size_t stride = std::size_t{1} << (log2_size - 2);
    const std::size_t middle_count = std::size_t{1} << middle_bits;
    for (std::size_t b = 0; b < middle_count; ++b) {
        const std::size_t rb = middle_bits == 0 ? 0 : bit_reverse32(static_cast<std::uint32_t>(b)) >> (32 - middle_bits);
        if (rb < b) continue;
        __m256 first[4];
        load_tile4(data + (b << 2), stride, first);
        if (rb == b) {
            store_tile4(data + (b << 2), stride, first);
        } else {
            __m256 second[4];
            load_tile4(data + (rb << 2), stride, second);
            store_tile4(data + (rb << 2), stride, first);
            store_tile4(data + (b << 2), stride, second);
        }
    }
}

// Four complex values in reverse order.
ZV_AVX inline __m256 avx_reverse4(__m256 v) {
    const __m256d halves = _mm256_castps_pd(_mm256_permute2f128_ps(v, v, 1));
    return _mm256_castpd_ps(_mm256_shuffle_pd(halves, halves, 0b0101));
}

ZV_AVX inline __m256 avx_negate_im(__m256 v) {
    return _mm256_xor_ps(v, _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f));
}

// The split of the real forward transform for bins k = first ... with four bins per pass,
// while k + 3 < m/2; returns the first bin it left for the scalar loop.
ZV_AVX std::size_t split_forward_avx(const Complex* __restrict z, const Complex* __restrict w, std::size_t m,
                                     Complex* __restrict out) {
    const __m256 half = _mm256_set1_ps(0.5f);
    std::size_t k = 1;
    for (; k + 3 < m / 2; k += 4) {
        const __m256 a = avx_load(z + k);
        const __m256 b = avx_reverse4(avx_load(z + m - k - 3));
        const __m256 sum = _mm256_add_ps(a, b), dif = _mm256_sub_ps(a, b);
        const __m256 even = _mm256_mul_ps(half, _mm256_blend_ps(sum, dif, 0b10101010));
        const __m256 odd = _mm256_mul_ps(half, avx_negate_im(_mm256_permute_ps(_mm256_blend_ps(dif, sum, 0b10101010), 0xB1)));
        const __m256 turned = avx_twiddle_mul<false>(odd, avx_load(w + k));
        avx_store(out + k, _mm256_add_ps(even, turned));
        avx_store(out + m - k - 3, avx_reverse4(avx_negate_im(_mm256_sub_ps(even, turned))));
    }
    return k;
}

// The merge before the real inverse transform, four bins per pass, as `split_forward_avx`.
ZV_AVX std::size_t merge_inverse_avx(const Complex* __restrict in, const Complex* __restrict w, std::size_t m,
                                     float scale, Complex* __restrict z) {
    const __m256 s = _mm256_set1_ps(scale);
    std::size_t k = 1;
    for (; k + 3 < m / 2; k += 4) {
        const __m256 a = avx_load(in + k);
        const __m256 b = avx_reverse4(avx_load(in + m - k - 3));
        const __m256 sum = _mm256_add_ps(a, b), dif = _mm256_sub_ps(a, b);
        const __m256 even = _mm256_mul_ps(_mm256_blend_ps(sum, dif, 0b10101010), s);
        const __m256 diff = _mm256_mul_ps(_mm256_blend_ps(dif, sum, 0b10101010), s);
        const __m256 odd = avx_twiddle_mul<true>(diff, avx_load(w + k));
        const __m256 swapped = _mm256_permute_ps(odd, 0xB1);
        avx_store(z + k, _mm256_addsub_ps(even, swapped));
        avx_store(z + m - k - 3, avx_reverse4(_mm256_add_ps(swapped, avx_negate_im(even))));
    }
    return k;
}

const bool cpu_has_avx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
std::atomic<bool> has_avx{cpu_has_avx};
#endif

// Stage kernels by instruction set; the vector forms need q, h >= 4 and n >= 16.
template <bool inverse, bool vector>
void stage4(Complex* x, std::size_t q, const Complex* tw) {
#if defined(ZANDREL_VOCREST_FFT_AVX)
    if constexpr (vector) {
        if (q >= 4) {
            radix4_stage_avx<inverse>(x, q, tw);
            return;
        }
    }
#endif
    radix4_stage<inverse>(x, q, tw);
}

template <bool inverse, bool vector>
void last_stage4(Complex* x, std::size_t n) {
#if defined(ZANDREL_VOCREST_FFT_AVX)
    if constexpr (vector) {
        if (n >= 16) {
            radix4_last_stage_avx<inverse>(x, n);
            return;
        }
    }
#endif
    radix4_last_stage<inverse>(x, n);
}

template <bool inverse, bool vector>
void stage2(Complex* x, std::size_t h, const Complex* w) {
#if defined(ZANDREL_VOCREST_FFT_AVX)
    if constexpr (vector) {
        if (h >= 4) {
            radix2_stage_avx<inverse>(x, h, w);
            return;
        }
    }
#endif
    radix2_stage<inverse>(x, h, w);
}

// ---- permutation ------------------------------------------------------------

// Bit reversal of large lists in tiles. With an index written as (a, b, c), a and c of
// `tile_bits` bits each, its reversal is (rev c, rev b, rev a): the tile of all (a, c) for one
// middle value b goes, transposed, to the tile of rev b. Each tile is 16 rows of 16 neighbours,
// so the permutation reads and writes whole cache lines instead of single scattered values.
constexpr unsigned tile_bits = 4;
constexpr std::size_t tile_side = std::size_t{1} << tile_bits;
constexpr unsigned tiled_permutation_min_log2 = 16;

constexpr std::array<std::uint8_t, 16> reversed4 = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

void permute_tiled(Complex* data, unsigned log2_size) {
    const unsigned middle_bits = log2_size - 2 * tile_bits;
    const std::size_t row_stride = std::size_t{1} << (log2_size - tile_bits);  // step of a
    const std::size_t middle_count = std::size_t{1} << middle_bits;
    Complex first[tile_side][tile_side];
    Complex second[tile_side][tile_side];
    const auto load = [&](Complex (&tile)[tile_side][tile_side], std::size_t b) {
        for (std::size_t a = 0; a < tile_side; ++a) {
            const Complex* row = data + a * row_stride + (b << tile_bits);
            for (std::size_t c = 0; c < tile_side; ++c) tile[a][c] = row[c];
        }
    };
    // Writes tile (a, c) to the places (rev c, b, rev a).
    const auto store = [&](const Complex (&tile)[tile_side][tile_side], std::size_t b) {
        for (std::size_t c = 0; c < tile_side; ++c) {
            Complex* row = data + reversed4[c] * row_stride + (b << tile_bits);
            for (std::size_t a = 0; a < tile_side; ++a) row[reversed4[a]] = tile[a][c];
        }
    };
    for (std::size_t b = 0; b < middle_count; ++b) {
        const std::size_t rb = middle_bits == 0 ? 0 : bit_reverse32(static_cast<std::uint32_t>(b)) >> (32 - middle_bits);
        if (rb < b) continue;
        load(first, b);
        if (rb == b) {
            store(first, b);
        } else {
            load(second, rb);
            store(first, rb);
            store(second, b);
        }
    }
}

bool use_vector_path(std::size_t size) {
#if defined(ZANDREL_VOCREST_FFT_AVX)
    return has_avx && size >= 32;
#else
    (void)size;
    return false;
#endif
}

}  // namespace

// ---- tables -----------------------------------------------------------------

Fft::Fft(std::size_t size, Unchecked) : size_(size), log2_size_(static_cast<unsigned>(std::countr_zero(size))) {
    stage_offsets_.assign(log2_size_ + 1, 0);
    unsigned k = log2_size_;
    if (k % 2 == 1) {
        stage_offsets_[k] = twiddles_.size();
        for (std::size_t i = 0; i < size / 2; ++i) twiddles_.push_back(twiddle(i, size));
        --k;
    }
    for (; k >= 4; k -= 2) {
        const std::size_t n = std::size_t{1} << k;
        const std::size_t q = n / 4;
        stage_offsets_[k] = twiddles_.size();
        for (std::size_t power = 1; power <= 3; ++power) {
            for (std::size_t i = 0; i < q; ++i) twiddles_.push_back(twiddle(power * i, n));
        }
    }
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint32_t reversed = log2_size_ == 0 ? 0u : bit_reverse32(static_cast<std::uint32_t>(i)) >> (32 - log2_size_);
        if (i < reversed) {
            swaps_.push_back(static_cast<std::uint32_t>(i));
            swaps_.push_back(reversed);
        }
    }
}

Result<Fft> Fft::create(std::size_t size) {
    if (!is_valid_size(size)) return fail(size_message);
    return Fft(size, Unchecked{});
}

Fft::Fft(std::size_t size) : Fft(checked_size(size), Unchecked{}) {}

// ---- stage drivers ----------------------------------------------------------

// Transforms a block of length n (a power of four) whose stages are the last ones of the
// whole transform; results stay in bit-reversed order.
template <bool inverse, bool vector>
void Fft::run_quarter_tree(Complex* data, std::size_t n) const {
    if (n < 4) return;
    if (n > breadth_first_limit) {
        const unsigned k = static_cast<unsigned>(std::countr_zero(n));
        stage4<inverse, vector>(data, n / 4, twiddles_.data() + stage_offsets_[k]);
        for (std::size_t part = 0; part < 4; ++part) run_quarter_tree<inverse, vector>(data + part * (n / 4), n / 4);
        return;
    }
#if defined(ZANDREL_VOCREST_FFT_AVX)
    if constexpr (vector) {
        if (n >= 16) {
            for (std::size_t m = n; m >= 64; m /= 4) {
                const unsigned k = static_cast<unsigned>(std::countr_zero(m));
                const Complex* tw = twiddles_.data() + stage_offsets_[k];
                for (std::size_t b = 0; b < n; b += m) stage4<inverse, vector>(data + b, m / 4, tw);
            }
            radix16_last_stages_avx<inverse>(data, n, twiddles_.data() + stage_offsets_[4]);
            return;
        }
    }
#endif
    for (std::size_t m = n; m >= 16; m /= 4) {
        const unsigned k = static_cast<unsigned>(std::countr_zero(m));
        const Complex* tw = twiddles_.data() + stage_offsets_[k];
        for (std::size_t b = 0; b < n; b += m) stage4<inverse, vector>(data + b, m / 4, tw);
    }
    last_stage4<inverse, vector>(data, n);
}

template <bool inverse, bool vector>
void Fft::run_stages(Complex* data) const {
    if (log2_size_ % 2 == 1) {
        const std::size_t h = size_ / 2;
        stage2<inverse, vector>(data, h, twiddles_.data() + stage_offsets_[log2_size_]);
        run_quarter_tree<inverse, vector>(data, h);
        run_quarter_tree<inverse, vector>(data + h, h);
    } else {
        run_quarter_tree<inverse, vector>(data, size_);
    }
}

template <bool inverse>
void Fft::run(Complex* data) const {
    if (use_vector_path(size_)) {
        run_stages<inverse, true>(data);
    } else {
        run_stages<inverse, false>(data);
    }
    if (log2_size_ >= tiled_permutation_min_log2) {
        permute_tiled(data, log2_size_);
#if defined(ZANDREL_VOCREST_FFT_AVX)
    } else if (use_vector_path(size_)) {
        permute_tiles4_avx(data, log2_size_);
#endif
    } else {
        const std::uint32_t* pairs = swaps_.data();
        for (std::size_t p = 0; p < swaps_.size(); p += 2) std::swap(data[pairs[p]], data[pairs[p + 1]]);
    }
}

// ---- complex transform ------------------------------------------------------

void Fft::transform(std::span<Complex> data, Direction direction) const {
    ZANDREL_VOCREST_ASSERT(data.size() == size_, "fft data length differs from the fft size");
    if (direction == Direction::inverse) {
        run<true>(data.data());
    } else {
        run<false>(data.data());
    }
}

void Fft::forward(std::span<Complex> data) const { transform(data, Direction::forward); }

void Fft::inverse(std::span<Complex> data) const {
    transform(data, Direction::inverse);
    // 1/N is a power of two, so the scaling is exact wherever it is applied.
    const float scale = 1.0f / static_cast<float>(size_);
    for (Complex& value : data) value = value * scale;
}

// ---- real transform ---------------------------------------------------------

// The N real samples are transformed as N/2 complex pairs z[n] = (x[2n], x[2n+1]). With
// Z = FFT(z), the spectra of the even and odd samples are E[k] = (Z[k] + conj Z[M-k])/2 and
// O[k] = (Z[k] - conj Z[M-k])/(2i), and X[k] = E[k] + e^(-2 pi i k/N) O[k] (M = N/2).

Result<RealFft> RealFft::create(std::size_t size) {
    if (!is_valid_size(size)) return fail(size_message);
    return RealFft(Fft(size / 2, Fft::Unchecked{}));
}

RealFft::RealFft(std::size_t size)
    : RealFft(Fft(checked_size(size) / 2, Fft::Unchecked{})) {}

RealFft::RealFft(Fft half) : size_(half.size() * 2), half_(std::move(half)) {
    const std::size_t quarter = size_ / 4;
    split_twiddles_.reserve(quarter + 1);
    for (std::size_t k = 0; k <= quarter; ++k) split_twiddles_.push_back(twiddle(k, size_));
    scratch_.assign(size_ / 2, Complex{});
}

void RealFft::forward(std::span<const float> input, std::span<Complex> output) {
    ZANDREL_VOCREST_ASSERT(input.size() == size_, "real fft input length differs from the fft size");
    ZANDREL_VOCREST_ASSERT(output.size() == size_ / 2 + 1, "real fft output length differs from size/2 + 1");
    const std::size_t m = size_ / 2;
    Complex* __restrict z = scratch_.data();
    // The pairs (x[2n], x[2n+1]) already lie in memory as complex values.
    std::memcpy(static_cast<void*>(z), input.data(), size_ * sizeof(float));
    half_.run<false>(z);

    Complex* __restrict out = output.data();
    out[0] = {z[0].re + z[0].im, 0.0f};
    out[m] = {z[0].re - z[0].im, 0.0f};
    const Complex* __restrict w = split_twiddles_.data();
    std::size_t first = 1;
#if defined(ZANDREL_VOCREST_FFT_AVX)
    if (has_avx) first = split_forward_avx(z, w, m, out);
#endif
    // Bins k and M-k come from the same pair of values; each pass of the loop writes both.
    for (std::size_t k = first; k <= m / 2; ++k) {
        const Complex a = z[k], b = z[m - k];
        const Complex even = {0.5f * (a.re + b.re), 0.5f * (a.im - b.im)};
        const Complex odd = {0.5f * (a.im + b.im), 0.5f * (b.re - a.re)};
        // e^(-2 pi i (M-k)/N) = -conj(w[k]), so the odd part of bin M-k turns the other way.
        const Complex turned = twiddle_mul<false>(odd, w[k]);
        out[k] = even + turned;
        out[m - k] = {even.re - turned.re, turned.im - even.im};
    }
}

void RealFft::inverse(std::span<const Complex> input, std::span<float> output) {
    ZANDREL_VOCREST_ASSERT(input.size() == size_ / 2 + 1, "real fft input length differs from size/2 + 1");
    ZANDREL_VOCREST_ASSERT(output.size() == size_, "real fft output length differs from the fft size");
    const std::size_t m = size_ / 2;
    const Complex* __restrict in = input.data();
    Complex* __restrict z = scratch_.data();
    // 1/N (a power of two, so exact) is folded into the split instead of a pass of its own.
    const float scale = 1.0f / static_cast<float>(size_);
    const float r0 = in[0].re, rm = in[m].re;
    z[0] = {(r0 + rm) * scale, (r0 - rm) * scale};
    const Complex* __restrict w = split_twiddles_.data();
    std::size_t first = 1;
#if defined(ZANDREL_VOCREST_FFT_AVX)
    if (has_avx) first = merge_inverse_avx(in, w, m, scale, z);
#endif
    for (std::size_t k = first; k <= m / 2; ++k) {
        const Complex a = in[k], b = in[m - k];
        const Complex even = {(a.re + b.re) * scale, (a.im - b.im) * scale};
        const Complex diff = {(a.re - b.re) * scale, (a.im + b.im) * scale};
        const Complex odd = twiddle_mul<true>(diff, w[k]);   // times e^(+2 pi i k/N)
        // Z[k] = E[k] + i O[k]; Z[M-k] = conj(E[k]) + i conj(-O[k] ... ) written out below.
        z[k] = {even.re - odd.im, even.im + odd.re};
        if (k != m - k) z[m - k] = {even.re + odd.im, odd.re - even.im};
    }
    half_.run<true>(z);
    std::memcpy(output.data(), static_cast<const void*>(z), size_ * sizeof(float));
}

namespace detail {
void use_kernels(Kernels kernels) {
#if defined(ZANDREL_VOCREST_FFT_AVX)
    has_avx = kernels == Kernels::best && cpu_has_avx;
#else
    (void)kernels;
#endif
}
}  // namespace detail

}  // namespace zandrel_vocrest_math::fft
