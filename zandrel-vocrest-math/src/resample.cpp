#include "zandrel_vocrest_math/resample.h"

#include <numbers>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <limits>
#include <string>

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "zandrel_vocrest_math/contract.h"
#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

// Each output sample is a dot product of 2W input samples with the kernel weights of its
// phase. For rate pairs whose reduced output step is small (44100 to 48000 has 160 phases,
// 48000 to 16000 one), the weights of every phase are made once at construction, so the hot
// loop is a plain vectorised dot product. The weights are always made the same way, from the
// table by linear interpolation, and every path sums the products in the same order (sixteen
// interleaved partial sums, each product rounded and then added, then a fixed pairwise
// combination), so all operations agree bit for bit on equal positions, on every vector width
// and on every machine: the baseline vector instructions (SSE2, NEON) compute the same sums as
// AVX, four lanes at a time, where a fused multiply-add would have to be emulated. Long runs
// of interior outputs share their loads: outputs of one phase (all of them, down by a whole
// factor; with many phases, outputs one phase cycle apart) share each weight vector, and
// outputs of one phase whose windows start whole vectors apart also reuse the input
// vectors held in registers (on the widest vectors down by any small whole factor, on AVX down
// by 2, 3, 4, 6, 8, 12 or 16; on AVX and wider up by a whole factor). On AVX and wider up by 2
// or 3, and up by two or more with many phases, the outputs whose windows start at one input
// position (one per phase) also share that window's input vectors; the widest vectors hold
// twice the windows of AVX up by a whole factor and by 2 or 3. The weight rows are stored in the order the
// outputs of one phase cycle take them, so a run through the cycle reads them one after another.
// Large ratios go in two stages, each summed in the same order: down by more than two a short
// kernel first takes the input down by a whole factor (`decimation`), up by more than four the
// kernel first doubles the input and a sixteen-tap kernel reads that at the output rate
// (`interpolation`). Either way the long kernel, whose length is set by the narrow band between
// what passes and what is stopped, runs at the lower of the rates it could, and the short one
// only has to stop what lies beyond a wide band. The two stages meet in chunks of the
// intermediate signal, so no conversion holds all of it.
// Sections: kernel table · weights · dot products · first stage · conversion

namespace zandrel_vocrest_math::resample {

namespace {

constexpr double pi = std::numbers::pi;

// a / b rounded down, for a positive b.
constexpr std::int64_t floor_quotient(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr std::size_t max_half_width = 65536;
constexpr std::size_t max_table_steps = std::size_t{1} << 24;
// Phase cycles up to this many phases, and up to this many stored weights, get a weight table.
constexpr std::uint64_t max_table_phases = 8192;
constexpr std::size_t max_phase_weights = std::size_t{1} << 22;
constexpr std::size_t lanes = 16;
constexpr std::size_t table_block = 4096;   // kernel table entries per pool task
constexpr std::size_t phase_block = 8;      // phases of weights at least per pool task
// Outputs one AVX run serves: as many as sixteen registers hold with their sums (more spill).
constexpr int inputs_run_avx = 7;           // sharing input vectors: 7 inputs, 7 sums, 1 weight
constexpr int shared_run_avx = 8;           // sharing weight vectors: 8 sums, 1 weight
constexpr int phase_run_avx = 4;            // and input vectors over 3 phases: 12 sums, 3 weights
constexpr std::uint64_t max_phases = 3;
// Up by 2 (3): 4 (3) inputs, 8 (9) sums, 2 (3) weights.
constexpr int up_run_avx(int factor) { return factor == 2 ? 4 : 3; }

// The default settings' kernel for a change of rate: its half-width counts samples at the lower
// of the two rates (64 of them, rounded up to whole groups of eight input samples), with a
// Kaiser window of beta 10.8 and a cutoff of 0.952 of the lower Nyquist frequency. Its response
// stays within 0.03 dB of unity up to 0.91 of the lower Nyquist frequency (-0.2 dB at 0.92,
// -5.2 dB at 0.95) and below -107 dB from 1.01 times that frequency up, so tones just above it
// do not fold back on the way down, and the images of tones up to 0.95 of it are gone on the way
// up; 1024 table steps per lower-rate sample keep the table's interpolation error below that.
// (The settings as given would let tones just above the lower Nyquist frequency through at
// about -18 dB and leave images at about -60 dB.)
constexpr double default_half_width_low = 64.0;
constexpr std::size_t default_half_width_multiple = 8;
constexpr double default_kaiser_beta = 10.8;
constexpr double default_cutoff = 0.952;
constexpr double default_steps_per_low_sample = 1024.0;

bool is_default(const ResamplerConfig& c) {
    const ResamplerConfig d{};
    return c.half_width == d.half_width && c.table_steps == d.table_steps && c.kaiser_beta == d.kaiser_beta &&
           c.cutoff == d.cutoff;
}

// Modified Bessel function of order 0 as a power series, at most 63 terms after the leading 1.
double bessel_i0(double y) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 63; ++k) {
        const double f = y / (2.0 * k);
        term *= f * f;
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

Result<void> check(std::uint32_t input_rate, std::uint32_t output_rate, const ResamplerConfig& config) {
    if (input_rate == 0) return fail("sample rate must be positive " + std::to_string(input_rate));
    if (output_rate == 0) return fail("sample rate must be positive " + std::to_string(output_rate));
    if (config.half_width < 1) return fail("kernel half-width must be at least 1");
    if (config.half_width > max_half_width) return fail("kernel half-width too large " + std::to_string(config.half_width));
    if (config.table_steps < 1) return fail("kernel table needs at least one step");
    if (config.table_steps > max_table_steps) return fail("kernel table too large " + std::to_string(config.table_steps));
    return ok();
}

// ---- dot products -----------------------------------------------------------

using Lanes = float __attribute__((vector_size(lanes * sizeof(float))));

// acc + a * b, the product rounded and then the sum: every vector unit computes this alike (a
// fused multiply-add, which rounds once, has no fast equivalent where the baseline instructions
// lack it). The build keeps the compiler from fusing the two (-ffp-contract=off).
[[gnu::always_inline]] inline float multiply_add(float a, float b, float acc) { return acc + a * b; }

// `multiply_add` in each lane (vector instructions at any width, the baseline's included).
[[gnu::always_inline]] inline void lanes_multiply_add(Lanes& acc, const Lanes& a, const Lanes& b) { acc = acc + a * b; }

// The one summation order of the converter: lane l sums the products of taps l, l + 16, ...
// of the whole groups of sixteen, the remaining taps are summed in order, then lanes l and
// l + 8 are added, those eight combined pairwise and the tail added last.
inline float combine(const float* acc, float tail) {
    float p[8];
    for (std::size_t l = 0; l < 8; ++l) p[l] = acc[l] + acc[l + 8];
    return (((p[0] + p[4]) + (p[1] + p[5])) + ((p[2] + p[6]) + (p[3] + p[7]))) + tail;
}

// The sums of the taps [from, taps) beyond the whole groups of sixteen, in order, of `count`
// windows that start `stride` samples apart and share the weights `w`.
[[gnu::always_inline]] inline void shared_tails(const float* x, std::int64_t stride, const float* w, std::size_t from,
                                                std::size_t taps, int count, float* tails) {
    for (int k = 0; k < count; ++k) {
        float tail = 0.0f;
        for (std::size_t r = from; r < taps; ++r) tail = multiply_add(x[k * stride + static_cast<std::int64_t>(r)], w[r], tail);
        tails[k] = tail;
    }
}

[[gnu::always_inline]] inline float dot_body(const float* __restrict x, const float* __restrict w, std::size_t taps) {
    Lanes acc = {};
    std::size_t t = 0;
    for (; t + lanes <= taps; t += lanes) {
        Lanes a, b;
        std::memcpy(&a, x + t, sizeof a);
        std::memcpy(&b, w + t, sizeof b);
        lanes_multiply_add(acc, a, b);
    }
    float tail = 0.0f;
    for (; t < taps; ++t) tail = multiply_add(x[t], w[t], tail);
    float sums[lanes];
    std::memcpy(sums, &acc, sizeof sums);
    return combine(sums, tail);
}

// Four outputs at once, each summed exactly as `dot_body` sums one: four independent chains of
// additions keep the adder busy instead of waiting on one chain's latency.
// With `shared_weights` all four outputs have the same phase (a conversion by a whole factor
// downward), and each weight vector is loaded once for the four.
template <bool shared_weights>
[[gnu::always_inline]] inline void dot4_body(const float* const* x, const float* const* w, std::size_t taps,
                                             float* out) {
    Lanes acc0 = {}, acc1 = {}, acc2 = {}, acc3 = {};
    std::size_t t = 0;
    for (; t + lanes <= taps; t += lanes) {
        Lanes a0, a1, a2, a3, b0, b1, b2, b3;
        std::memcpy(&a0, x[0] + t, sizeof a0);
        std::memcpy(&a1, x[1] + t, sizeof a1);
        std::memcpy(&a2, x[2] + t, sizeof a2);
        std::memcpy(&a3, x[3] + t, sizeof a3);
        std::memcpy(&b0, w[0] + t, sizeof b0);
        if constexpr (shared_weights) {
            b1 = b0;
            b2 = b0;
            b3 = b0;
        } else {
            std::memcpy(&b1, w[1] + t, sizeof b1);
            std::memcpy(&b2, w[2] + t, sizeof b2);
            std::memcpy(&b3, w[3] + t, sizeof b3);
        }
        lanes_multiply_add(acc0, a0, b0);
        lanes_multiply_add(acc1, a1, b1);
        lanes_multiply_add(acc2, a2, b2);
        lanes_multiply_add(acc3, a3, b3);
    }
    const Lanes* accs[4] = {&acc0, &acc1, &acc2, &acc3};
    for (std::size_t k = 0; k < 4; ++k) {
        float tail = 0.0f;
        for (std::size_t r = t; r < taps; ++r) tail = multiply_add(x[k][r], w[k][r], tail);
        float sums[lanes];
        std::memcpy(sums, accs[k], sizeof sums);
        out[k] = combine(sums, tail);
    }
}

// Outputs one portable run serves: eight sums of four lanes, a weight and a product fit in the
// sixteen registers of the baseline vector instructions (SSE2, NEON has more).
constexpr int shared_run_portable = 8;

// Four lanes, as every baseline vector instruction set has them.
using Quad = float __attribute__((vector_size(4 * sizeof(float))));

// `combine` of four outputs whose lanes l and l + 8 are added and those of l and l + 4 after
// them (lanes 0-3 of `s0` ... `s3`): the eight combined pairwise by one 4 x 4 transpose.
inline Quad combine4_portable(Quad s0, Quad s1, Quad s2, Quad s3) {
    const Quad t0 = __builtin_shufflevector(s0, s1, 0, 4, 1, 5);
    const Quad t1 = __builtin_shufflevector(s0, s1, 2, 6, 3, 7);
    const Quad t2 = __builtin_shufflevector(s2, s3, 0, 4, 1, 5);
    const Quad t3 = __builtin_shufflevector(s2, s3, 2, 6, 3, 7);
    const Quad lane0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    const Quad lane1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    const Quad lane2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    const Quad lane3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    return (lane0 + lane1) + (lane2 + lane3);
}

// `outputs` outputs of one phase whose windows start `stride` samples apart, written
// `out_stride` apart, each summed as `dot_body` sums one, on vectors of four lanes as every
// baseline instruction set has them: the sixteen lanes are accumulated a quarter at a time
// (lanes 0-3, 4-7, ...), so that each output holds one register per pass, and each weight
// vector is loaded once for all the outputs.
template <int outputs>
void dot_shared_weights_portable(const float* x, std::int64_t stride, const float* w, std::size_t taps, float* out,
                                 std::int64_t out_stride) {
    const std::size_t whole = taps / lanes * lanes;
    alignas(16) float sums[outputs][lanes];
#pragma GCC unroll 4
    for (std::size_t quarter = 0; quarter < lanes / 4; ++quarter) {
        Quad acc[outputs];
#pragma GCC unroll 16
        for (int k = 0; k < outputs; ++k) acc[k] = Quad{};
        for (std::size_t t = 4 * quarter; t < whole; t += lanes) {
            Quad b;
            std::memcpy(&b, w + t, sizeof b);
#pragma GCC unroll 16
            for (int k = 0; k < outputs; ++k) {
                Quad a;
                std::memcpy(&a, x + k * stride + static_cast<std::int64_t>(t), sizeof a);
                acc[k] = acc[k] + a * b;
            }
        }
#pragma GCC unroll 16
        for (int k = 0; k < outputs; ++k) std::memcpy(sums[k] + 4 * quarter, &acc[k], sizeof acc[k]);
    }
    static_assert(outputs % 4 == 0);
    alignas(16) float tails[outputs];
    shared_tails(x, stride, w, whole, taps, outputs, tails);
#pragma GCC unroll 4
    for (int h = 0; h < outputs / 4; ++h) {
        Quad four[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            Quad q[4];
            std::memcpy(q, sums[4 * h + i], sizeof q);
            four[i] = (q[0] + q[2]) + (q[1] + q[3]);
        }
        Quad tail;
        std::memcpy(&tail, tails + 4 * h, sizeof tail);
        const Quad done = combine4_portable(four[0], four[1], four[2], four[3]) + tail;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) out[(4 * h + i) * out_stride] = done[i];
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// `multiply_add` in each lane.
[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256 multiply_add_avx(__m256 a, __m256 b, __m256 acc) {
    return _mm256_add_ps(acc, _mm256_mul_ps(a, b));
}
// The same, one step to the compiler as a fused multiply-add would be. As a product and a sum,
// some loops (those unrolled in full above all) had their products moved away from their sums,
// and the sums then ran one chain at a time; others are faster so. Each loop takes the faster.
[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256 multiply_add_avx_held(__m256 a, __m256 b, __m256 acc) {
    __m256 product;
    asm("vmulps %[a], %[b], %[product]\n\tvaddps %[product], %[acc], %[acc]"
        : [acc] "+x"(acc), [product] "=&x"(product)
        : [a] "xm"(a), [b] "x"(b));
    return acc;
}
template <bool held>
[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256 multiply_add_avx_as(__m256 a, __m256 b, __m256 acc) {
    if constexpr (held) {
        return multiply_add_avx_held(a, b, acc);
    } else {
        return multiply_add_avx(a, b, acc);
    }
}
// `multiply_add` in each lane of 512 bits.
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline __m512 multiply_add_avx512(__m512 a, __m512 b, __m512 acc) {
    return _mm512_add_ps(acc, _mm512_mul_ps(a, b));
}

// The wider vector units with the same sums: sixteen lanes as one 512-bit register or as two
// 256-bit halves (lanes 0-7 and 8-15), then lanes l and l + 8 added and the eight combined as
// `combine` does, for four outputs at once by one 4 x 4 transpose.
__attribute__((target("avx"))) inline __m128 combine4_avx(__m256 a0, __m256 a1, __m256 a2, __m256 a3) {
    __m128 p0 = _mm_add_ps(_mm256_castps256_ps128(a0), _mm256_extractf128_ps(a0, 1));
    __m128 p1 = _mm_add_ps(_mm256_castps256_ps128(a1), _mm256_extractf128_ps(a1, 1));
    __m128 p2 = _mm_add_ps(_mm256_castps256_ps128(a2), _mm256_extractf128_ps(a2, 1));
    __m128 p3 = _mm_add_ps(_mm256_castps256_ps128(a3), _mm256_extractf128_ps(a3, 1));
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    return _mm_add_ps(_mm_add_ps(p0, p1), _mm_add_ps(p2, p3));
}

__attribute__((target("avx"))) float dot_avx(const float* x, const float* w, std::size_t taps) {
    __m256 lo = _mm256_setzero_ps(), hi = _mm256_setzero_ps();
    std::size_t t = 0;
    for (; t + lanes <= taps; t += lanes) {
        lo = multiply_add_avx(_mm256_loadu_ps(x + t), _mm256_loadu_ps(w + t), lo);
        hi = multiply_add_avx(_mm256_loadu_ps(x + t + 8), _mm256_loadu_ps(w + t + 8), hi);
    }
    float tail = 0.0f;
    for (; t < taps; ++t) tail = multiply_add(x[t], w[t], tail);
    float sums[lanes];
    _mm256_storeu_ps(sums, lo);
    _mm256_storeu_ps(sums + 8, hi);
    return combine(sums, tail);
}

__attribute__((target("avx512f"))) float dot_avx512(const float* x, const float* w, std::size_t taps) {
    __m512 acc = _mm512_setzero_ps();
    std::size_t t = 0;
    for (; t + lanes <= taps; t += lanes) acc = multiply_add_avx512(_mm512_loadu_ps(x + t), _mm512_loadu_ps(w + t), acc);
    float tail = 0.0f;
    for (; t < taps; ++t) tail = multiply_add(x[t], w[t], tail);
    float sums[lanes];
    _mm512_storeu_ps(sums, acc);
    return combine(sums, tail);
}

float dot_baseline(const float* x, const float* w, std::size_t taps) { return dot_body(x, w, taps); }

template <bool shared_weights>
__attribute__((target("avx"))) inline void dot4_avx(const float* const* x, const float* const* w, std::size_t taps, float* out) {
    // Eight named accumulators (lanes 0-7 and 8-15 of four outputs): held in an array picked
    // through a pointer they went to the stack and every add waited on a store.
    __m256 lo0 = _mm256_setzero_ps(), lo1 = lo0, lo2 = lo0, lo3 = lo0;
    __m256 hi0 = lo0, hi1 = lo0, hi2 = lo0, hi3 = lo0;
    const float* x0 = x[0];
    const float* x1 = x[1];
    const float* x2 = x[2];
    const float* x3 = x[3];
    const float* w0 = w[0];
    const float* w1 = shared_weights ? w[0] : w[1];
    const float* w2 = shared_weights ? w[0] : w[2];
    const float* w3 = shared_weights ? w[0] : w[3];
    std::size_t t = 0;
    for (; t + lanes <= taps; t += lanes) {
        const __m256 a0 = _mm256_loadu_ps(w0 + t);
        const __m256 a1 = shared_weights ? a0 : _mm256_loadu_ps(w1 + t);
        const __m256 a2 = shared_weights ? a0 : _mm256_loadu_ps(w2 + t);
        const __m256 a3 = shared_weights ? a0 : _mm256_loadu_ps(w3 + t);
        lo0 = multiply_add_avx(_mm256_loadu_ps(x0 + t), a0, lo0);
        lo1 = multiply_add_avx(_mm256_loadu_ps(x1 + t), a1, lo1);
        lo2 = multiply_add_avx(_mm256_loadu_ps(x2 + t), a2, lo2);
        lo3 = multiply_add_avx(_mm256_loadu_ps(x3 + t), a3, lo3);
        const __m256 b0 = _mm256_loadu_ps(w0 + t + 8);
        const __m256 b1 = shared_weights ? b0 : _mm256_loadu_ps(w1 + t + 8);
        const __m256 b2 = shared_weights ? b0 : _mm256_loadu_ps(w2 + t + 8);
        const __m256 b3 = shared_weights ? b0 : _mm256_loadu_ps(w3 + t + 8);
        hi0 = multiply_add_avx(_mm256_loadu_ps(x0 + t + 8), b0, hi0);
        hi1 = multiply_add_avx(_mm256_loadu_ps(x1 + t + 8), b1, hi1);
        hi2 = multiply_add_avx(_mm256_loadu_ps(x2 + t + 8), b2, hi2);
        hi3 = multiply_add_avx(_mm256_loadu_ps(x3 + t + 8), b3, hi3);
    }
    float tails[4];
    for (std::size_t k = 0; k < 4; ++k) {
        float tail = 0.0f;
        for (std::size_t r = t; r < taps; ++r) tail = multiply_add(x[k][r], w[k][r], tail);
        tails[k] = tail;
    }
    const __m128 sums = combine4_avx(_mm256_add_ps(lo0, hi0), _mm256_add_ps(lo1, hi1), _mm256_add_ps(lo2, hi2),
                                     _mm256_add_ps(lo3, hi3));
    _mm_storeu_ps(out, _mm_add_ps(sums, _mm_loadu_ps(tails)));
}

// `outputs` windows that start `stride` samples apart, each read with the weights of `phases`
// phases (phase q's row at w + q `row`): output k of phase q is written to out[k out_stride + q].
// Each weight vector is loaded once for all the windows, and each input vector once for all the
// phases (up by more than two, where every input position starts the windows of two or three
// consecutive outputs). Lanes 0-7 and 8-15 of the sixteen-lane sums are accumulated in two
// passes over the taps, so that each output holds one register per pass and all the sums stay
// in registers.
template <int outputs, int phases, bool held>
[[gnu::always_inline]] __attribute__((target("avx"))) inline void dot_shared_phases_avx(const float* x, std::int64_t stride, const float* w,
                                                                  std::size_t row, std::size_t taps, float* out,
                                                                  std::int64_t out_stride) {
    static_assert(outputs % 4 == 0);
    const std::size_t whole = taps / lanes * lanes;
    // The first pass's sums wait in memory: held in registers they would crowd out the second's.
    alignas(32) float low[phases][outputs][8];
    __m256 acc[phases][outputs];
#pragma GCC unroll 2
    for (std::size_t half = 0; half < 2; ++half) {
#pragma GCC unroll 4
        for (int q = 0; q < phases; ++q) {
#pragma GCC unroll 16
            for (int k = 0; k < outputs; ++k) acc[q][k] = _mm256_setzero_ps();
        }
        for (std::size_t t = 8 * half; t < whole; t += lanes) {
            __m256 b[phases];
#pragma GCC unroll 4
            for (int q = 0; q < phases; ++q) b[q] = _mm256_loadu_ps(w + q * row + t);
#pragma GCC unroll 16
            for (int k = 0; k < outputs; ++k) {
                const __m256 v = _mm256_loadu_ps(x + k * stride + static_cast<std::int64_t>(t));
#pragma GCC unroll 4
                for (int q = 0; q < phases; ++q) acc[q][k] = multiply_add_avx_as<held>(v, b[q], acc[q][k]);
            }
        }
        if (half == 0) {
#pragma GCC unroll 4
            for (int q = 0; q < phases; ++q) {
#pragma GCC unroll 16
                for (int k = 0; k < outputs; ++k) _mm256_store_ps(low[q][k], acc[q][k]);
            }
        }
    }
#pragma GCC unroll 4
    for (int q = 0; q < phases; ++q) {
        alignas(16) float tails[outputs];
        shared_tails(x, stride, w + q * row, whole, taps, outputs, tails);
        alignas(16) float sums[outputs];
#pragma GCC unroll 4
        for (int h = 0; h < outputs / 4; ++h) {
            const __m128 four = combine4_avx(_mm256_add_ps(_mm256_load_ps(low[q][4 * h]), acc[q][4 * h]),
                                             _mm256_add_ps(_mm256_load_ps(low[q][4 * h + 1]), acc[q][4 * h + 1]),
                                             _mm256_add_ps(_mm256_load_ps(low[q][4 * h + 2]), acc[q][4 * h + 2]),
                                             _mm256_add_ps(_mm256_load_ps(low[q][4 * h + 3]), acc[q][4 * h + 3]));
            _mm_store_ps(sums + 4 * h, _mm_add_ps(four, _mm_load_ps(tails + 4 * h)));
        }
        for (int k = 0; k < outputs; ++k) out[k * out_stride + q] = sums[k];
    }
}

// `dot_shared_phases_avx` with one phase: `outputs` outputs of one phase whose windows start
// `stride` samples apart, written `out_stride` apart.
template <int outputs>
__attribute__((target("avx"))) void dot_shared_weights_avx(const float* x, std::int64_t stride, const float* w,
                                                            std::size_t taps, float* out, std::int64_t out_stride) {
    dot_shared_phases_avx<outputs, 1, true>(x, stride, w, 0, taps, out, out_stride);
}

// `dot_shared_phases_avx` for the two or three consecutive outputs that start their windows at
// one input position, up by more than two: `phases` of them, `phase_run_avx` windows. The
// default kernel's 128 taps (up from 16 kHz to 44.1 kHz) are fixed when compiled: with so few
// products per output, the loop's bookkeeping would cost as much as they do.
template <int phases>
__attribute__((target("avx"))) void dot_phases_avx(const float* x, std::int64_t stride, const float* w,
                                                    std::size_t row, std::size_t taps, float* out, std::int64_t out_stride) {
    if (taps == 128) {
        dot_shared_phases_avx<phase_run_avx, phases, false>(x, stride, w, row, 128, out, out_stride);
    } else {
        dot_shared_phases_avx<phase_run_avx, phases, false>(x, stride, w, row, taps, out, out_stride);
    }
}

// `outputs` windows that start 16 samples apart, each read with the weights of `phases` phases
// (phase q's row at w + q `row`; output k of phase q written to out[k out_stride + q]), so
// that the vector window k reads at group g is the one window k + 1 reads at group g - 1: each
// input vector is loaded once for all the outputs that read it and held in registers from one
// group to the next, and each weight vector is loaded once for all the windows. As in
// `dot_shared_phases_avx`, lanes 0-7 and 8-15 of the sixteen-lane sums are accumulated in two
// passes. The registers rotate: after c turns slot (k + c) mod `outputs` holds the vector of
// window k, and the slot window 0 has finished with takes the next vector. Unrolled over
// `outputs` groups, every register index is fixed.
// A nonzero `fixed_taps` is the number of taps, known when compiled (the common kernels are
// short enough that the loop's bookkeeping would cost as much as its products).
template <int outputs, int phases, std::size_t fixed_taps>
[[gnu::always_inline]] __attribute__((target("avx"))) inline void dot_shared_inputs_phases_avx(
    const float* x, const float* w, std::size_t row, std::size_t any_taps, float* out, std::int64_t out_stride) {
    const std::size_t taps = fixed_taps != 0 ? fixed_taps : any_taps;
    const std::size_t groups = taps / lanes;
    alignas(32) float low[phases][outputs][8];
    __m256 acc[phases][outputs];
    __m256 in[outputs];
#pragma GCC unroll 2
    for (std::size_t half = 0; half < 2; ++half) {
        const float* xh = x + 8 * half;
        const float* wh = w + 8 * half;
#pragma GCC unroll 16
        for (int k = 0; k < outputs; ++k) {
#pragma GCC unroll 4
            for (int q = 0; q < phases; ++q) acc[q][k] = _mm256_setzero_ps();
            in[k] = groups > 0 ? _mm256_loadu_ps(xh + lanes * static_cast<std::size_t>(k)) : _mm256_setzero_ps();
        }
        for (std::size_t v = 0; v < groups; v += outputs) {
#pragma GCC unroll 16
            for (int c = 0; c < outputs; ++c) {
                if (v + static_cast<std::size_t>(c) < groups) {
                    __m256 b[phases];
#pragma GCC unroll 4
                    for (int q = 0; q < phases; ++q) b[q] = _mm256_loadu_ps(wh + q * row + lanes * (v + static_cast<std::size_t>(c)));
#pragma GCC unroll 16
                    for (int k = 0; k < outputs; ++k) {
#pragma GCC unroll 4
                        for (int q = 0; q < phases; ++q) acc[q][k] = multiply_add_avx_held(in[(k + c) % outputs], b[q], acc[q][k]);
                    }
                    // Window 0's slot takes the vector window `outputs - 1` reads one group on.
                    const std::size_t next = v + static_cast<std::size_t>(c) + 1;
                    if (next < groups) {
                        in[c % outputs] = _mm256_loadu_ps(xh + lanes * (next + static_cast<std::size_t>(outputs - 1)));
                    }
                }
            }
        }
        if (half == 0) {
#pragma GCC unroll 4
            for (int q = 0; q < phases; ++q) {
#pragma GCC unroll 16
                for (int k = 0; k < outputs; ++k) _mm256_store_ps(low[q][k], acc[q][k]);
            }
        }
    }
    const std::size_t t = groups * lanes;
#pragma GCC unroll 4
    for (int q = 0; q < phases; ++q) {
        alignas(16) float tails[(outputs + 3) / 4 * 4] = {};
        shared_tails(x, lanes, w + q * row, t, taps, outputs, tails);
        alignas(16) float sums[(outputs + 3) / 4 * 4];
#pragma GCC unroll 4
        for (int h = 0; h < (outputs + 3) / 4; ++h) {
            __m256 f[4];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                f[i] = 4 * h + i < outputs ? _mm256_add_ps(_mm256_load_ps(low[q][4 * h + i]), acc[q][4 * h + i])
                                           : _mm256_setzero_ps();
            }
            const __m128 four = combine4_avx(f[0], f[1], f[2], f[3]);
            _mm_store_ps(sums + 4 * h, _mm_add_ps(four, _mm_load_ps(tails + 4 * h)));
        }
        for (int k = 0; k < outputs; ++k) out[k * out_stride + q] = sums[k];
    }
}

// `dot_shared_inputs_phases_avx` with one phase: `outputs` outputs of one phase whose windows
// start 16 samples apart, written `out_stride` apart.
template <int outputs, std::size_t fixed_taps>
__attribute__((target("avx"))) void dot_shared_inputs_avx(const float* x, const float* w, std::size_t any_taps,
                                                               float* out, std::int64_t out_stride) {
    dot_shared_inputs_phases_avx<outputs, 1, fixed_taps>(x, w, 0, any_taps, out, out_stride);
}

// Up by `factor` (2 or 3): `up_run_avx(factor)` windows 16 samples apart, each read with every
// phase (rows side by side), the outputs of each window written side by side and the windows
// `out_stride` apart.
template <int factor, std::size_t fixed_taps>
__attribute__((target("avx"))) void dot_up_avx(const float* x, const float* w, std::size_t row, std::size_t any_taps,
                                                float* out, std::int64_t out_stride) {
    dot_shared_inputs_phases_avx<up_run_avx(factor), factor, fixed_taps>(x, w, row, any_taps, out, out_stride);
}

// `dot_shared_inputs_avx` for `taps` taps: the kernels of the default settings up by a whole
// factor (128 taps) and down by 2 (256) with their lengths fixed when compiled.
using SharedInputsRun = void (*)(const float*, const float*, std::size_t, float*, std::int64_t);
SharedInputsRun shared_inputs_avx_for(std::size_t taps) {
    if (taps == 128) return &dot_shared_inputs_avx<inputs_run_avx, 128>;
    if (taps == 256) return &dot_shared_inputs_avx<inputs_run_avx, 256>;
    return &dot_shared_inputs_avx<inputs_run_avx, 0>;
}

// `outputs` outputs of one phase whose windows start `shift` vectors of eight samples apart, for
// the factors down that do not divide sixteen (3, 6, ...): the vector output k reads at step u
// is the one output k + 1 reads at step u - `shift`. Each input vector is loaded once for all
// the outputs that read it and held in a ring of registers until the last of them has used it,
// and each weight vector is loaded once for all of them. Lanes 0-7 and 8-15 of each output's
// sixteen-lane sums (even and odd steps) accumulate in one pass: an odd `shift` hands a vector
// from one half of an output's sums to the other half of the next one's. Unrolled over the
// ring's length (twice, where that is odd), every register index is fixed. Each output's sums
// are those of `dot`. Results are written `out_stride` apart.
template <int shift, int outputs, std::size_t fixed_taps>
__attribute__((target("avx"))) void dot_shared_ring_avx(const float* x, const float* w, std::size_t any_taps,
                                                             float* out, std::int64_t out_stride) {
    constexpr int ring = shift * (outputs - 1) + 1;
    constexpr int turn = ring % 2 == 0 ? ring : 2 * ring;
    const std::size_t taps = fixed_taps != 0 ? fixed_taps : any_taps;
    const std::size_t steps = taps / lanes * 2;
    // Vectors any output reads: those of the first window and `shift` more per further output.
    const std::size_t vectors = steps == 0 ? 0 : steps + static_cast<std::size_t>(shift * (outputs - 1));
    __m256 lo[outputs], hi[outputs];
    __m256 in[ring];
#pragma GCC unroll 16
    for (int k = 0; k < outputs; ++k) {
        lo[k] = _mm256_setzero_ps();
        hi[k] = _mm256_setzero_ps();
    }
#pragma GCC unroll 32
    for (int r = 0; r < ring; ++r) {
        in[r] = static_cast<std::size_t>(r) < vectors ? _mm256_loadu_ps(x + 8 * r) : _mm256_setzero_ps();
    }
#pragma GCC unroll 8
    for (std::size_t u0 = 0; u0 < steps; u0 += turn) {
#pragma GCC unroll 64
        for (int c = 0; c < turn; ++c) {
            const std::size_t u = u0 + static_cast<std::size_t>(c);
            if (u < steps) {
                const __m256 b = _mm256_loadu_ps(w + 8 * u);
#pragma GCC unroll 16
                for (int k = 0; k < outputs; ++k) {
                    const __m256 v = in[(c + shift * k) % ring];
                    if (c % 2 == 0) {
                        lo[k] = multiply_add_avx_as<fixed_taps != 0>(v, b, lo[k]);
                    } else {
                        hi[k] = multiply_add_avx_as<fixed_taps != 0>(v, b, hi[k]);
                    }
                }
                // Output 0 has read its last use of vector u: its slot takes vector u + ring.
                const std::size_t next = u + static_cast<std::size_t>(ring);
                if (next < vectors) in[c % ring] = _mm256_loadu_ps(x + 8 * next);
            }
        }
    }
    const std::size_t t = steps / 2 * lanes;
    alignas(16) float tails[(outputs + 3) / 4 * 4] = {};
    shared_tails(x, 8 * shift, w, t, taps, outputs, tails);
    alignas(16) float sums[(outputs + 3) / 4 * 4];
#pragma GCC unroll 4
    for (int h = 0; h < (outputs + 3) / 4; ++h) {
        __m256 f[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) f[i] = 4 * h + i < outputs ? _mm256_add_ps(lo[4 * h + i], hi[4 * h + i]) : _mm256_setzero_ps();
        const __m128 four = combine4_avx(f[0], f[1], f[2], f[3]);
        _mm_store_ps(sums + 4 * h, _mm_add_ps(four, _mm_load_ps(tails + 4 * h)));
    }
    for (int k = 0; k < outputs; ++k) out[k * out_stride] = sums[k];
}


// Lanes l and l + 8 of a 512-bit register.
__attribute__((target("avx512f"))) inline __m256 fold_avx512(__m512 v) {
    const __m256 low = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 high = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_add_ps(low, high);
}

template <bool shared_weights>
__attribute__((target("avx512f"))) void dot4_avx512(const float* const* x, const float* const* w, std::size_t taps, float* out) {
    __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps(), acc2 = _mm512_setzero_ps(), acc3 = _mm512_setzero_ps();
    std::size_t t = 0;
    for (; t + lanes <= taps; t += lanes) {
        const __m512 b0 = _mm512_loadu_ps(w[0] + t);
        const __m512 b1 = shared_weights ? b0 : _mm512_loadu_ps(w[1] + t);
        const __m512 b2 = shared_weights ? b0 : _mm512_loadu_ps(w[2] + t);
        const __m512 b3 = shared_weights ? b0 : _mm512_loadu_ps(w[3] + t);
        acc0 = multiply_add_avx512(_mm512_loadu_ps(x[0] + t), b0, acc0);
        acc1 = multiply_add_avx512(_mm512_loadu_ps(x[1] + t), b1, acc1);
        acc2 = multiply_add_avx512(_mm512_loadu_ps(x[2] + t), b2, acc2);
        acc3 = multiply_add_avx512(_mm512_loadu_ps(x[3] + t), b3, acc3);
    }
    float tails[4];
    for (std::size_t k = 0; k < 4; ++k) {
        float tail = 0.0f;
        for (std::size_t r = t; r < taps; ++r) tail = multiply_add(x[k][r], w[k][r], tail);
        tails[k] = tail;
    }
    const __m128 sums = combine4_avx(fold_avx512(acc0), fold_avx512(acc1), fold_avx512(acc2), fold_avx512(acc3));
    _mm_storeu_ps(out, _mm_add_ps(sums, _mm_loadu_ps(tails)));
}

// Eight outputs of one phase whose windows start `stride` samples apart, written `out_stride`
// apart: each weight vector is loaded once for all eight.
__attribute__((target("avx512f"))) void dot8_shared_avx512(const float* x, std::int64_t stride, const float* w,
                                                            std::size_t taps, float* out, std::int64_t out_stride) {
    __m512 acc[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) acc[k] = _mm512_setzero_ps();
    std::size_t t = 0;
    for (; t + lanes <= taps; t += lanes) {
        const __m512 b = _mm512_load_ps(w + t);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) acc[k] = multiply_add_avx512(_mm512_loadu_ps(x + k * stride + t), b, acc[k]);
    }
    alignas(16) float tails[8];
    shared_tails(x, stride, w, t, taps, 8, tails);
    alignas(16) float sums[8];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const __m128 four = combine4_avx(fold_avx512(acc[4 * h]), fold_avx512(acc[4 * h + 1]), fold_avx512(acc[4 * h + 2]),
                                         fold_avx512(acc[4 * h + 3]));
        _mm_store_ps(sums + 4 * h, _mm_add_ps(four, _mm_load_ps(tails + 4 * h)));
    }
    for (int k = 0; k < 8; ++k) out[k * out_stride] = sums[k];
}

// `dot_shared_inputs_phases_avx` on the widest vectors: `outputs` windows that start 16
// samples apart, each read with the weights of `phases` phases, every input vector loaded once
// for all the windows that read it and every weight vector once for all the windows. The
// sixteen-lane sums are held whole, in one pass over the taps.
template <int outputs, int phases, std::size_t fixed_taps>
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline void dot_shared_inputs_phases_avx512(
    const float* x, const float* w, std::size_t row, std::size_t any_taps, float* out, std::int64_t out_stride) {
    const std::size_t taps = fixed_taps != 0 ? fixed_taps : any_taps;
    const std::size_t groups = taps / lanes;
    __m512 acc[phases][outputs];
    __m512 in[outputs];
#pragma GCC unroll 16
    for (int k = 0; k < outputs; ++k) {
#pragma GCC unroll 8
        for (int q = 0; q < phases; ++q) acc[q][k] = _mm512_setzero_ps();
        in[k] = groups > 0 ? _mm512_loadu_ps(x + lanes * static_cast<std::size_t>(k)) : _mm512_setzero_ps();
    }
    for (std::size_t v = 0; v < groups; v += outputs) {
#pragma GCC unroll 16
        for (int c = 0; c < outputs; ++c) {
            if (v + static_cast<std::size_t>(c) < groups) {
                __m512 b[phases];
#pragma GCC unroll 8
                for (int q = 0; q < phases; ++q) b[q] = _mm512_loadu_ps(w + q * row + lanes * (v + static_cast<std::size_t>(c)));
#pragma GCC unroll 16
                for (int k = 0; k < outputs; ++k) {
#pragma GCC unroll 8
                    for (int q = 0; q < phases; ++q) acc[q][k] = multiply_add_avx512(in[(k + c) % outputs], b[q], acc[q][k]);
                }
                // Window 0's slot takes the vector window `outputs - 1` reads one group on.
                const std::size_t next = v + static_cast<std::size_t>(c) + 1;
                if (next < groups) in[c % outputs] = _mm512_loadu_ps(x + lanes * (next + static_cast<std::size_t>(outputs - 1)));
            }
        }
    }
    const std::size_t t = groups * lanes;
#pragma GCC unroll 8
    for (int q = 0; q < phases; ++q) {
        alignas(16) float tails[(outputs + 3) / 4 * 4] = {};
        shared_tails(x, lanes, w + q * row, t, taps, outputs, tails);
        alignas(16) float sums[(outputs + 3) / 4 * 4];
#pragma GCC unroll 4
        for (int h = 0; h < (outputs + 3) / 4; ++h) {
            __m256 f[4];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) f[i] = 4 * h + i < outputs ? fold_avx512(acc[q][4 * h + i]) : _mm256_setzero_ps();
            const __m128 four = combine4_avx(f[0], f[1], f[2], f[3]);
            _mm_store_ps(sums + 4 * h, _mm_add_ps(four, _mm_load_ps(tails + 4 * h)));
        }
        for (int k = 0; k < outputs; ++k) out[k * out_stride + q] = sums[k];
    }
}

// Windows per run on the widest vectors, up by 2 (3): 8 (6) inputs, 16 (18) sums, 2 (3)
// weights; up by a larger whole factor, one phase: 14 inputs, 14 sums, 1 weight.
constexpr int up_run_avx512(int factor) { return factor == 2 ? 8 : 6; }
constexpr int inputs_run_avx512 = 14;

template <int factor, std::size_t fixed_taps>
__attribute__((target("avx512f"))) void dot_up_avx512(const float* x, const float* w, std::size_t row,
                                                       std::size_t any_taps, float* out, std::int64_t out_stride) {
    dot_shared_inputs_phases_avx512<up_run_avx512(factor), factor, fixed_taps>(x, w, row, any_taps, out, out_stride);
}

template <std::size_t fixed_taps>
__attribute__((target("avx512f"))) void dot_up_inputs_avx512(const float* x, const float* w, std::size_t any_taps,
                                                              float* out, std::int64_t out_stride) {
    dot_shared_inputs_phases_avx512<inputs_run_avx512, 1, fixed_taps>(x, w, 0, any_taps, out, out_stride);
}

// `outputs` outputs of one phase (a conversion down by a whole factor) whose windows start
// 16 `shift` samples apart, so that the vector output k reads at group v is the one output
// k + 1 reads at group v - `shift`: each input vector is loaded once for all the outputs that
// read it, and held in registers from one group to the next. The register sets rotate: set r
// serves groups r, r + shift, ...; within a set, slot (k + c) mod `outputs` holds the vector of
// output k after c turns, and the slot that output 0 has finished with takes the next vector.
// Unrolled over `shift` x `outputs` groups, every register index is fixed. Each output's sums
// are those of `dot`. Results are written `out_stride` apart.
template <int shift, int outputs>
__attribute__((target("avx512f"))) void dot_shared_inputs_avx512(const float* x, const float* w, std::size_t taps,
                                                                  float* out, std::int64_t out_stride) {
    constexpr int turn = shift * outputs;
    const std::size_t groups = taps / lanes;
    __m512 acc[outputs];
    __m512 in[shift][outputs];
#pragma GCC unroll 16
    for (int k = 0; k < outputs; ++k) acc[k] = _mm512_setzero_ps();
#pragma GCC unroll 64
    for (int r = 0; r < shift; ++r) {
#pragma GCC unroll 16
        for (int k = 0; k < outputs; ++k) {
            const std::size_t u = static_cast<std::size_t>(r + shift * k);
            // Vectors past the last output's window are never read.
            // A set whose first group is past the last is never read.
            in[r][k] = static_cast<std::size_t>(r) < groups ? _mm512_loadu_ps(x + lanes * u) : _mm512_setzero_ps();
        }
    }
    for (std::size_t v = 0; v < groups; v += turn) {
#pragma GCC unroll 64
        for (int s = 0; s < turn; ++s) {
            if (v + static_cast<std::size_t>(s) < groups) {
                const int r = s % shift;
                const int c = s / shift;
                const __m512 b = _mm512_load_ps(w + lanes * (v + static_cast<std::size_t>(s)));
#pragma GCC unroll 16
                for (int k = 0; k < outputs; ++k) {
                    acc[k] = multiply_add_avx512(in[r][(k + c) % outputs], b, acc[k]);
                }
                // Output 0's slot takes the vector output `outputs - 1` reads `shift` groups on.
                const std::size_t next = v + static_cast<std::size_t>(s + shift);
                if (next < groups) in[r][c % outputs] = _mm512_loadu_ps(x + lanes * (next + static_cast<std::size_t>(shift * (outputs - 1))));
            }
        }
    }
    const std::size_t t = groups * lanes;
    alignas(16) float tails[(outputs + 3) / 4 * 4] = {};
    shared_tails(x, static_cast<std::int64_t>(lanes) * shift, w, t, taps, outputs, tails);
    alignas(16) float sums[(outputs + 3) / 4 * 4];
#pragma GCC unroll 4
    for (int h = 0; h < (outputs + 3) / 4; ++h) {
        __m256 f[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) f[i] = 4 * h + i < outputs ? fold_avx512(acc[4 * h + i]) : _mm256_setzero_ps();
        const __m128 four = combine4_avx(f[0], f[1], f[2], f[3]);
        _mm_store_ps(sums + 4 * h, _mm_add_ps(four, _mm_load_ps(tails + 4 * h)));
    }
    for (int k = 0; k < outputs; ++k) out[k * out_stride] = sums[k];
}

// How a conversion down by the whole factor `factor` groups its outputs for a kernel that
// shares input vectors (`run`, given each run's first window and writing its outputs `spacing`
// apart): `spacing` runs of outputs `spacing` apart fill a block of `block` consecutive ones.
// For `dot_shared_inputs_avx512` outputs `spacing` apart start their windows 16 `shift` samples
// apart, and the registers hold `shift` x `outputs` input vectors and `outputs` sums (at most
// 32 in all).
struct SharedInputsPlan {
    SharedInputsRun run = nullptr;
    std::size_t spacing = 0;
    std::size_t block = 0;
};

template <int shift>
SharedInputsPlan shared_inputs_plan_for(std::size_t spacing) {
    constexpr int outputs = shift <= 2 ? 8 : 30 / (shift + 1);
    return {&dot_shared_inputs_avx512<shift, outputs>, spacing, spacing * outputs};
}

SharedInputsPlan shared_inputs_plan(std::uint64_t factor) {
    const std::uint64_t common = std::gcd(factor, std::uint64_t{lanes});
    const std::size_t spacing = lanes / common;
    switch (factor / common) {
        case 1: return shared_inputs_plan_for<1>(spacing);
        case 2: return shared_inputs_plan_for<2>(spacing);
        case 3: return shared_inputs_plan_for<3>(spacing);
        case 4: return shared_inputs_plan_for<4>(spacing);
        case 5: return shared_inputs_plan_for<5>(spacing);
        case 6: return shared_inputs_plan_for<6>(spacing);
        case 7: return shared_inputs_plan_for<7>(spacing);
        default: return {};
    }
}

// Down by a whole factor on AVX where the factor over its common divisor with eight is 3 (3, 6,
// 12, ...): outputs `spacing` apart start their windows three vectors apart, and four of them
// share their loads (the ring of ten vectors, eight sums and a weight need a few more than the
// sixteen registers, but four outputs keep enough sums in flight to hide the adds' latency);
// `spacing` runs fill a block of `block` consecutive outputs. The default kernels from 48 kHz and
// 96 kHz to 16 kHz (384 and 768 taps) have their lengths fixed when compiled.
constexpr int ring_outputs_avx = 4;

SharedInputsPlan shared_ring_avx_plan(std::uint64_t factor, std::size_t taps) {
    const std::uint64_t common = std::gcd(factor, std::uint64_t{8});
    if (lanes % factor == 0 || factor / common != 3) return {};
    const std::size_t spacing = 8 / common;
    const SharedInputsRun run = taps == 384   ? &dot_shared_ring_avx<3, ring_outputs_avx, 384>
                                : taps == 768 ? &dot_shared_ring_avx<3, ring_outputs_avx, 768>
                                              : &dot_shared_ring_avx<3, ring_outputs_avx, 0>;
    return {run, spacing, spacing * ring_outputs_avx};
}

template <bool shared_weights>
void dot4_baseline(const float* const* x, const float* const* w, std::size_t taps, float* out) {
    dot4_body<shared_weights>(x, w, taps, out);
}

// 0: portable vectors, 1: AVX, 2: AVX-512; the machine's widest unless
// lowered.
const int machine_vector_level = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 2;
    return __builtin_cpu_supports("avx") ? 1 : 0;
}();
std::atomic<int> vector_level_in_use{machine_vector_level};

inline int vector_level() { return vector_level_in_use.load(std::memory_order_relaxed); }

inline float dot(const float* x, const float* w, std::size_t taps) {
    const int level = vector_level();
    if (level == 2) return dot_avx512(x, w, taps);
    return level == 1 ? dot_avx(x, w, taps) : dot_baseline(x, w, taps);
}
template <bool shared_weights>
inline void dot4(const float* const* x, const float* const* w, std::size_t taps, float* out) {
    const int level = vector_level();
    if (level == 2) {
        dot4_avx512<shared_weights>(x, w, taps, out);
    } else if (level == 1) {
        dot4_avx<shared_weights>(x, w, taps, out);
    } else {
        dot4_baseline<shared_weights>(x, w, taps, out);
    }
}
#else
inline float dot(const float* x, const float* w, std::size_t taps) { return dot_body(x, w, taps); }
template <bool shared_weights>
inline void dot4(const float* const* x, const float* const* w, std::size_t taps, float* out) {
    dot4_body<shared_weights>(x, w, taps, out);
}
#endif

// The same sum as `dot` for a window that starts at input index `start` and may reach beyond
// either end of the input (silence there). `weight(t)` gives the weight of tap t.
template <typename Weight>
float dot_checked(std::span<const float> input, std::int64_t start, std::size_t taps, Weight weight) {
    float acc[lanes] = {};
    const auto sample = [&](std::size_t t) -> float {
        const std::int64_t k = start + static_cast<std::int64_t>(t);
        return (k < 0 || static_cast<std::uint64_t>(k) >= input.size()) ? 0.0f : input[static_cast<std::size_t>(k)];
    };
    const std::size_t whole = taps - taps % lanes;
    for (std::size_t t = 0; t < whole; ++t) acc[t % lanes] = multiply_add(sample(t), weight(t), acc[t % lanes]);
    float tail = 0.0f;
    for (std::size_t t = whole; t < taps; ++t) tail = multiply_add(sample(t), weight(t), tail);
    return combine(acc, tail);
}

// ---- first stage ------------------------------------------------------------

// Down by more than two, a first stage takes the input down by a whole factor M with a short
// kernel: it needs to keep only the band the output passes, and to stop only what would fold
// into the band the second kernel keeps, so its transition band is wide. Its outputs are summed
// one per vector lane: the input is dealt into M streams (stream r holds samples r, r + M, ...
// of a block), where the taps at one distance of consecutive outputs lie side by side, so each
// product of a vector is a tap of a different output and no output needs a horizontal sum. Each
// lane still sums in the converter's one order (`combine`).
constexpr double decimation_rejection_db = 120.0;
constexpr std::uint32_t max_decimation = 8;
constexpr std::size_t max_decimation_taps = 256;
constexpr std::size_t decimation_block = 256;   // first-stage outputs per dealt block
constexpr std::size_t decimation_streams = max_decimation * (decimation_block + max_decimation_taps / 2);
constexpr std::size_t stage_heap_scratch = std::size_t{1} << 15;   // the same, where a conversion allocates anyway
// Intermediate samples one chunk of outputs reads, held on the stack; the second kernel's taps
// and its input step must fit well inside.
constexpr std::size_t stage_scratch = 8192;
constexpr std::size_t max_stage_taps = 1024;

// Up by more than four between rates that are not whole multiples of each other, the default
// kernel converts up by 2 and this short kernel reads that signal at the output rate: flat to
// 0.95 of the input Nyquist frequency, and from twice the input rate less 1.01 times that
// frequency (where the images of the first stage's output begin) on, below about -115 dB.
constexpr std::uint32_t interpolation_factor = 2;
constexpr ResamplerConfig second_stage_kernel{8, 16384, 11.7, 0.985};

// The default settings' half-width down by `ratio` (counted at the lower rate, see above).
std::size_t default_half_width(double ratio) {
    const double low_ratio = std::min(ratio, 1.0);
    const std::size_t half_width = static_cast<std::size_t>(std::ceil(default_half_width_low / low_ratio));
    const std::size_t rounded =
        (half_width + default_half_width_multiple - 1) / default_half_width_multiple * default_half_width_multiple;
    return std::min(rounded, max_half_width);
}

// The largest whole factor M (up to `max_decimation`) that divides the input rate and leaves it
// at least twice the output rate, where the second kernel and its step fit a chunk; 1 for none.
std::uint32_t decimation_for(std::uint32_t input_rate, std::uint32_t output_rate) {
    for (std::uint32_t m = max_decimation; m >= 2; --m) {
        if (input_rate % m != 0 || std::uint64_t{input_rate} < 2 * std::uint64_t{output_rate} * m) continue;
        const std::uint32_t rate = input_rate / m;
        const std::size_t taps = 2 * default_half_width(static_cast<double>(output_rate) / static_cast<double>(rate));
        const std::uint64_t step_in = rate / std::gcd(std::uint64_t{rate}, std::uint64_t{output_rate});
        if (taps <= max_stage_taps && taps + step_in + 2 <= stage_scratch / 2) return m;
    }
    return 1;
}

// The first stage's weights (taps t = 0 ... 2W - 1 at distances t + 1 - W, a whole number of
// groups of sixteen): flat up to 0.95 of the output Nyquist frequency, and from the intermediate
// rate less 1.01 times it (whatever folds into the second kernel's pass and transition bands)
// stopped by `decimation_rejection_db`, with a Kaiser window sized for that transition.
std::vector<float> decimation_weights_for(std::uint32_t input_rate, std::uint32_t output_rate, std::uint32_t m) {
    const double rate = static_cast<double>(input_rate);
    const double pass = 0.95 * 0.5 * static_cast<double>(output_rate);
    const double stop = rate / m - 1.01 * 0.5 * static_cast<double>(output_rate);
    const double transition = (stop - pass) / rate;   // cycles per input sample
    const double needed = (decimation_rejection_db - 7.95) / (2.285 * 2.0 * pi * transition) + 1.0;
    const std::size_t taps = std::min(numeric::ceil_to<std::size_t>(needed / static_cast<double>(lanes)) * lanes,
                                      max_decimation_taps);
    const double half_width = static_cast<double>(taps / 2);
    const double c = (pass + stop) / rate;   // cutoff over the input Nyquist frequency
    const double beta = 0.1102 * (decimation_rejection_db - 8.7);
    const double i0_beta = bessel_i0(beta);
    std::vector<float> weights(taps, 0.0f);
    for (std::size_t t = 0; t < taps; ++t) {
        const double k = static_cast<double>(t) + 1.0 - half_width;
        if (!(std::fabs(k) < half_width)) continue;
        const double s = k == 0.0 ? c : std::sin(pi * c * k) / (pi * k);
        const double ratio = k / half_width;
        weights[t] = static_cast<float>(s * bessel_i0(beta * std::sqrt(1.0 - ratio * ratio)) / i0_beta);
    }
    return weights;
}

// The product of the vector at `p` and `weight`, added to `acc`.
template <typename V>
[[gnu::always_inline]] inline void add_product(V& acc, const float* p, float weight) {
    V v;
    std::memcpy(&v, p, sizeof v);
    acc = acc + v * weight;
}

// The stream length of a dealt block for `taps` taps down by `factor`.
constexpr std::size_t decimation_stream(std::size_t taps, std::size_t factor) {
    return decimation_block + (taps - 1) / factor;
}

// Where the first stage's kernels find tap t of a block's first output: with the factor and the
// tap count fixed when compiled (`fixed_factor` != 0) a constant, otherwise `offsets[t]`.
template <int fixed_groups, int fixed_factor>
[[gnu::always_inline]] inline std::size_t tap_offset(const std::uint32_t* offsets, int t) {
    if constexpr (fixed_factor != 0) {
        constexpr std::size_t stream = decimation_stream(fixed_groups * lanes, fixed_factor);
        return static_cast<std::size_t>(t % fixed_factor) * stream + static_cast<std::size_t>(t / fixed_factor);
    } else {
        return offsets[t];
    }
}

// Lane l of the sums (the products of taps l, l + 16, ... of the whole groups) of two vectors of
// consecutive outputs.
template <typename V, int fixed_groups, int fixed_factor>
[[gnu::always_inline]] inline void decimation_lane(const float* s, const std::uint32_t* offsets, const float* w,
                                                   int any_groups, int l, V& a, V& b) {
    constexpr std::size_t width = sizeof(V) / sizeof(float);
    const int groups = fixed_groups != 0 ? fixed_groups : any_groups;
    a = V{};
    b = V{};
#pragma GCC unroll 16
    for (int g = 0; g < groups; ++g) {
        const int t = l + static_cast<int>(lanes) * g;
        const float* p = s + tap_offset<fixed_groups, fixed_factor>(offsets, t);
        const float weight = w[t];
        add_product(a, p, weight);
        add_product(b, p + width, weight);
    }
}

// Lanes l and l + 8 added.
template <typename V, int fixed_groups, int fixed_factor>
[[gnu::always_inline]] inline void decimation_pair(const float* s, const std::uint32_t* offsets, const float* w,
                                                   int any_groups, int l, V& a, V& b) {
    V a0, b0, a1, b1;
    decimation_lane<V, fixed_groups, fixed_factor>(s, offsets, w, any_groups, l, a0, b0);
    decimation_lane<V, fixed_groups, fixed_factor>(s, offsets, w, any_groups, l + 8, a1, b1);
    a = a0 + a1;
    b = b0 + b1;
}

// `count` (a multiple of two vectors) consecutive first-stage outputs, each summed as `combine`
// sums one with no taps beyond the whole groups.
template <typename V, int fixed_groups, int fixed_factor>
[[gnu::always_inline]] inline void decimation_run(const float* s, std::size_t count, const std::uint32_t* offsets,
                                                  const float* w, int any_groups, float* out) {
    constexpr std::size_t width = sizeof(V) / sizeof(float);
    for (std::size_t k = 0; k + 2 * width <= count; k += 2 * width) {
        const float* at = s + k;
        V a0, b0, a4, b4, a1, b1, a5, b5;
        decimation_pair<V, fixed_groups, fixed_factor>(at, offsets, w, any_groups, 0, a0, b0);
        decimation_pair<V, fixed_groups, fixed_factor>(at, offsets, w, any_groups, 4, a4, b4);
        decimation_pair<V, fixed_groups, fixed_factor>(at, offsets, w, any_groups, 1, a1, b1);
        decimation_pair<V, fixed_groups, fixed_factor>(at, offsets, w, any_groups, 5, a5, b5);
        const V a01 = (a0 + a4) + (a1 + a5);
        const V b01 = (b0 + b4) + (b1 + b5);
        V a2, b2, a6, b6, a3, b3, a7, b7;
        decimation_pair<V, fixed_groups, fixed_factor>(at, offsets, w, any_groups, 2, a2, b2);
        decimation_pair<V, fixed_groups, fixed_factor>(at, offsets, w, any_groups, 6, a6, b6);
        decimation_pair<V, fixed_groups, fixed_factor>(at, offsets, w, any_groups, 3, a3, b3);
        decimation_pair<V, fixed_groups, fixed_factor>(at, offsets, w, any_groups, 7, a7, b7);
        const V a = (a01 + ((a2 + a6) + (a3 + a7))) + 0.0f;   // the (empty) tail last
        const V b = (b01 + ((b2 + b6) + (b3 + b7))) + 0.0f;
        std::memcpy(out + k, &a, sizeof a);
        std::memcpy(out + k + width, &b, sizeof b);
    }
}

using DecimationRun = void (*)(const float*, std::size_t, const std::uint32_t*, const float*, int, float*);

template <int fixed_groups, int fixed_factor>
void decimation_run_portable(const float* s, std::size_t count, const std::uint32_t* offsets, const float* w,
                             int any_groups, float* out) {
    decimation_run<Quad, fixed_groups, fixed_factor>(s, count, offsets, w, any_groups, out);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
using Oct = float __attribute__((vector_size(8 * sizeof(float))));
template <int fixed_groups, int fixed_factor>
__attribute__((target("avx"))) void decimation_run_avx(const float* s, std::size_t count, const std::uint32_t* offsets,
                                                       const float* w, int any_groups, float* out) {
    decimation_run<Oct, fixed_groups, fixed_factor>(s, count, offsets, w, any_groups, out);
}
#endif


#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Eight consecutive outputs of a sixteen-tap kernel up with many phases, one per lane: lane k
// reads the window at x + shift_k, its weights lane k of `w` (tap t at w + 8 t). Lanes 0-3 take
// their samples from the four at x + t, lanes 4-7 from the four at x + hi + t, picked within
// each half (`shifts`). Each output sums as `combine` sums one: one group of sixteen, no tail.
__attribute__((target("avx"))) void dot_lanes16_avx(const float* x, std::int64_t hi, const float* w,
                                                    const std::int32_t* shifts, float* out) {
    __m256i pick;
    std::memcpy(&pick, shifts, sizeof pick);
    const __m256 zero = _mm256_setzero_ps();
    __m256 a[16];
#pragma GCC unroll 16
    for (int l = 0; l < 16; ++l) {
        const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(x + l)), _mm_loadu_ps(x + hi + l), 1);
        a[l] = multiply_add_avx(_mm256_permutevar_ps(v, pick), _mm256_load_ps(w + 8 * l), zero);
    }
    __m256 p[8];
#pragma GCC unroll 8
    for (int l = 0; l < 8; ++l) p[l] = _mm256_add_ps(a[l], a[l + 8]);
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(p[0], p[4]), _mm256_add_ps(p[1], p[5])),
                                     _mm256_add_ps(_mm256_add_ps(p[2], p[6]), _mm256_add_ps(p[3], p[7])));
    _mm256_storeu_ps(out, _mm256_add_ps(sum, zero));
}
#endif

// The run for `groups` groups of sixteen taps down by `factor` at vector level `level`, and the
// outputs it takes at a time. The first stages from 88.2 and 96 kHz to 16 kHz (32 taps down by
// 2, 48 taps down by 3) have theirs fixed when compiled.
struct DecimationKernel {
    DecimationRun run;
    std::size_t outputs;
};
template <int fixed_groups, int fixed_factor>
DecimationKernel decimation_kernel_for(int level) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (level >= 1) return {&decimation_run_avx<fixed_groups, fixed_factor>, 16};
#endif
    (void)level;
    return {&decimation_run_portable<fixed_groups, fixed_factor>, 8};
}
DecimationKernel decimation_kernel(int level, std::size_t groups, std::size_t factor) {
    if (groups == 2 && factor == 2) return decimation_kernel_for<2, 2>(level);
    if (groups == 3 && factor == 3) return decimation_kernel_for<3, 3>(level);
    switch (groups) {
        case 2: return decimation_kernel_for<2, 0>(level);
        case 3: return decimation_kernel_for<3, 0>(level);
        case 4: return decimation_kernel_for<4, 0>(level);
        case 6: return decimation_kernel_for<6, 0>(level);
        default: return decimation_kernel_for<0, 0>(level);
    }
}

// Deals `rows` samples of each of `factor` streams from x (stream r, sample q: x[factor q + r])
// to `streams` (stream r from streams + r stream_length on). Down by 2 and 3 four samples of
// each stream go at once.
void deal_streams(const float* x, std::size_t factor, std::size_t rows, float* streams, std::size_t stream_length) {
    std::size_t q = 0;
    if (factor == 2) {
        for (; q + 4 <= rows; q += 4) {
            Quad a, b;
            std::memcpy(&a, x + 2 * q, sizeof a);
            std::memcpy(&b, x + 2 * q + 4, sizeof b);
            const Quad s0 = __builtin_shufflevector(a, b, 0, 2, 4, 6);
            const Quad s1 = __builtin_shufflevector(a, b, 1, 3, 5, 7);
            std::memcpy(streams + q, &s0, sizeof s0);
            std::memcpy(streams + stream_length + q, &s1, sizeof s1);
        }
    } else if (factor == 3) {
        for (; q + 4 <= rows; q += 4) {
            Quad a, b, c;
            std::memcpy(&a, x + 3 * q, sizeof a);
            std::memcpy(&b, x + 3 * q + 4, sizeof b);
            std::memcpy(&c, x + 3 * q + 8, sizeof c);
            const Quad s0 = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 7), c, 0, 1, 2, 5);
            const Quad s1 = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 7), c, 0, 1, 2, 6);
            const Quad s2 = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 5, 5), c, 0, 1, 4, 7);
            std::memcpy(streams + q, &s0, sizeof s0);
            std::memcpy(streams + stream_length + q, &s1, sizeof s1);
            std::memcpy(streams + 2 * stream_length + q, &s2, sizeof s2);
        }
    }
    for (; q < rows; ++q) {
        for (std::size_t r = 0; r < factor; ++r) streams[r * stream_length + q] = x[factor * q + r];
    }
}

}  // namespace

// ---- kernel table -----------------------------------------------------------

void limit_vector_width(VectorWidth widest) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    const int requested = widest == VectorWidth::avx512 ? 2 : widest == VectorWidth::avx ? 1 : 0;
    vector_level_in_use.store(std::min(requested, machine_vector_level), std::memory_order_relaxed);
#else
    (void)widest;
#endif
}

VectorWidth vector_width() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    const int level = vector_level();
    return level == 2 ? VectorWidth::avx512 : level == 1 ? VectorWidth::avx : VectorWidth::portable;
#else
    return VectorWidth::portable;
#endif
}


Result<Resampler> Resampler::create(std::uint32_t input_rate, std::uint32_t output_rate, const ResamplerConfig& config) {
    if (auto checked = check(input_rate, output_rate, config); !checked) return fail(checked.error());
    return Resampler(input_rate, output_rate, config, Unchecked{});
}

Resampler::Resampler(std::uint32_t input_rate, std::uint32_t output_rate, const ResamplerConfig& config)
    : Resampler(input_rate, output_rate, config, Unchecked{}) {}

Resampler::Resampler(std::uint32_t input_rate, std::uint32_t output_rate, const ResamplerConfig& config, Unchecked)
    : config_(config), kernel_(config), input_rate_(input_rate), output_rate_(output_rate) {
    if (auto checked = check(input_rate, output_rate, config); !checked) {
        contract::violated(checked.error().message.c_str());
    }
    ratio_ = static_cast<double>(output_rate) / static_cast<double>(input_rate);
    if (ratio_ < 1.0 && is_default(config)) decimation_ = decimation_for(input_rate, output_rate);
    if (decimation_ > 1) decimation_weights_ = decimation_weights_for(input_rate, output_rate, decimation_);
    const std::uint64_t up_rate = std::uint64_t{input_rate} * interpolation_factor;
    if (ratio_ > 4.0 && is_default(config) && output_rate % input_rate != 0 && up_rate <= UINT32_MAX) {
        const std::uint64_t step_in = up_rate / std::gcd(up_rate, std::uint64_t{output_rate});
        if (step_in + 2 * second_stage_kernel.half_width + 2 <= stage_scratch / 2) {
            interpolation_factor_ = interpolation_factor;
            second_stage_ = std::make_shared<const Resampler>(static_cast<std::uint32_t>(up_rate), output_rate,
                                                              second_stage_kernel);
        }
    }
    // The rates the kernel converts between: the input's, or the first stage's output, and the
    // output's, or the first stage's up by a whole factor.
    const std::uint32_t kernel_rate = input_rate / decimation_;
    const std::uint32_t kernel_output = interpolation_factor_ > 1 ? static_cast<std::uint32_t>(up_rate) : output_rate;
    const double kernel_ratio = static_cast<double>(kernel_output) / static_cast<double>(kernel_rate);
    const std::uint64_t divisor = std::gcd(std::uint64_t{kernel_rate}, std::uint64_t{kernel_output});
    step_in_ = kernel_rate / divisor;
    step_out_ = kernel_output / divisor;

    if (kernel_ratio != 1.0 && is_default(config)) {
        const double low_ratio = std::min(kernel_ratio, 1.0);  // lower rate over the kernel's rate
        kernel_.half_width = default_half_width(kernel_ratio);
        const double steps = std::ceil(static_cast<double>(kernel_.half_width) * default_steps_per_low_sample * low_ratio);
        kernel_.table_steps = std::min(static_cast<std::size_t>(steps), max_table_steps);
        kernel_.kaiser_beta = default_kaiser_beta;
        kernel_.cutoff = default_cutoff;
    }
    reach_ = decimation_ > 1            ? decimation_ * (kernel_.half_width + 1) + decimation_weights_.size() / 2
             : interpolation_factor_ > 1 ? kernel_.half_width + second_stage_kernel.half_width / interpolation_factor_ + 2
                                         : kernel_.half_width;
    // The kernel's cutoff as a fraction of the Nyquist frequency of the rate it reads.
    const double c = std::min(kernel_ratio, 1.0) * kernel_.cutoff;
    const std::size_t steps = kernel_.table_steps;
    const double half_width = static_cast<double>(kernel_.half_width);
    const double i0_beta = bessel_i0(kernel_.kaiser_beta);
    table_.resize(steps + 1);
    // Each entry on its own, in blocks on the compute pool: the same values on any pool.
    const std::size_t table_blocks = (steps + table_block) / table_block;
    pool::parallel_for(table_blocks, [&](std::size_t block) {
        const std::size_t last = std::min(steps, (block + 1) * table_block - 1);
        for (std::size_t i = block * table_block; i <= last; ++i) {
            const double x = i == steps ? half_width : static_cast<double>(i) / static_cast<double>(steps) * half_width;
            const double s = x == 0.0 ? c : c * std::sin(pi * c * x) / (pi * c * x);
            const double ratio = x / half_width;
            const double w = x <= half_width ? bessel_i0(kernel_.kaiser_beta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / i0_beta : 0.0;
            table_[i] = static_cast<float>(s * w);
        }
    });

    taps_ = 2 * kernel_.half_width;
    row_ = (taps_ + lanes - 1) / lanes * lanes;
    if (step_out_ <= max_table_phases && step_out_ * row_ <= max_phase_weights) {
        phase_weights_.assign(step_out_ * row_, 0.0f);
        pool::parallel_for(step_out_, [&](std::size_t slot) {   // each phase its own row
            const auto phase = static_cast<std::uint64_t>(static_cast<unsigned __int128>(slot) * step_in_ % step_out_);
            const double delta = -(static_cast<double>(phase) / static_cast<double>(step_out_));
            fill_weights(delta, phase_weights_.data() + slot * row_);
        }, phase_block);
    }
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (taps_ == 16 && !phase_weights_.empty() && step_out_ >= 8 && step_out_ > step_in_) {
        lane_weights_.assign(step_out_ * 128, 0.0f);
        lane_shifts_.assign(step_out_ * 8, 0);
        bool fits = true;
        for (std::uint64_t slot = 0; slot < step_out_ && fits; ++slot) {
            const std::uint64_t phase = static_cast<std::uint64_t>(static_cast<unsigned __int128>(slot) * step_in_ % step_out_);
            const auto shift = [&](std::uint64_t k) { return static_cast<std::int64_t>((phase + k * step_in_) / step_out_); };
            for (std::uint64_t k = 0; k < 8; ++k) {
                const std::int64_t within = shift(k) - (k < 4 ? 0 : shift(4));
                fits = fits && within <= 3;
                lane_shifts_[slot * 8 + k] = static_cast<std::int32_t>(within);
                const float* row = phase_weights_.data() + (slot + k) % step_out_ * row_;
                for (std::size_t t = 0; t < 16; ++t) lane_weights_[slot * 128 + t * 8 + k] = row[t];
            }
        }
        if (!fits) {
            lane_weights_ = {};
            lane_shifts_ = {};
        }
    }
#endif
}

// ---- weights ----------------------------------------------------------------

// Weight of tap k (k = 1 - W ... W) for a read at base - delta: the table at distance
// |k + delta| by linear interpolation, 0 at W and beyond.
namespace {
inline float tap_weight(const std::vector<float>& table, std::size_t half_width, double delta, std::int64_t k) {
    const double d = std::fabs(static_cast<double>(k) + delta);
    const double w = static_cast<double>(half_width);
    if (!(d < w)) return 0.0f;
    const std::size_t steps = table.size() - 1;
    const double p = d / w * static_cast<double>(steps);
    const std::size_t i = numeric::floor_to<std::size_t>(p);
    const std::size_t j = std::min(i + 1, steps);
    const float fraction = static_cast<float>(p - static_cast<double>(i));
    return table[i] + (table[j] - table[i]) * fraction;
}
}  // namespace

void Resampler::fill_weights(double delta, float* weights) const {
    const std::int64_t first_k = 1 - static_cast<std::int64_t>(kernel_.half_width);
    for (std::size_t t = 0; t < taps_; ++t) weights[t] = tap_weight(table_, kernel_.half_width, delta, first_k + static_cast<std::int64_t>(t));
}

// ---- conversion -------------------------------------------------------------

std::size_t Resampler::output_length(std::size_t input_length) const {
    return numeric::round_to<std::size_t>(static_cast<double>(input_length) * ratio_);
}

std::size_t Resampler::memory_budget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::size_t{16} << 30;
    const auto physical = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
    return static_cast<std::size_t>(std::min<unsigned long long>(physical / 2, std::numeric_limits<std::size_t>::max()));
}

Result<void> Resampler::check_output_size(std::size_t input_length, std::size_t channels) const {
    // In floating point, so that no product overflows.
    const double bytes = static_cast<double>(input_length) * ratio_ * static_cast<double>(channels) * sizeof(float);
    const std::size_t budget = memory_budget();
    if (bytes <= static_cast<double>(budget)) return {};
    return fail("converted audio too large: " + std::to_string(numeric::round_to<std::uint64_t>(bytes)) +
                " bytes, more than the memory budget of " + std::to_string(budget));
}

float Resampler::sample_at(std::span<const float> input, double position) const {
    denormal::DenormalGuard flush_to_zero;
    if (std::isnan(position)) position = 0.0;
    if (decimation_ > 1) {
        // Every tap of a read this far outside the input is silence.
        const double reach = static_cast<double>(reach_);
        if (!(position >= -reach && position <= static_cast<double>(input.size()) + reach)) return 0.0f;
        const double at = position / decimation_;   // in intermediate samples
        const std::int64_t base = numeric::floor_to<std::int64_t>(at);
        const std::int64_t first_k = 1 - static_cast<std::int64_t>(kernel_.half_width);
        float window[max_stage_taps];
        decimate(input, base + first_k, taps_, window);
        const double delta = static_cast<double>(base) - at;
        return dot_checked(std::span<const float>(window, taps_), 0, taps_, [&](std::size_t t) {
            return tap_weight(table_, kernel_.half_width, delta, first_k + static_cast<std::int64_t>(t));
        });
    }
    if (interpolation_factor_ > 1) {
        const double reach = static_cast<double>(reach_);
        if (!(position >= -reach && position <= static_cast<double>(input.size()) + reach)) return 0.0f;
        const Resampler& second = *second_stage_;
        const double at = position * interpolation_factor_;   // in samples of the first stage's output
        const std::int64_t base = numeric::floor_to<std::int64_t>(at);
        const std::int64_t first_k = 1 - static_cast<std::int64_t>(second.kernel_.half_width);
        const auto length = static_cast<std::int64_t>(input.size() * interpolation_factor_);
        float window[2 * second_stage_kernel.half_width];
        for (std::size_t t = 0; t < second.taps_; ++t) {
            const std::int64_t i = base + first_k + static_cast<std::int64_t>(t);
            window[t] = i < 0 || i >= length ? 0.0f : read_direct(input, static_cast<double>(i) / interpolation_factor_);
        }
        const double delta = static_cast<double>(base) - at;
        return dot_checked(std::span<const float>(window, second.taps_), 0, second.taps_, [&](std::size_t t) {
            return tap_weight(second.table_, second.kernel_.half_width, delta, first_k + static_cast<std::int64_t>(t));
        });
    }
    return read_direct(input, position);
}

float Resampler::read_direct(std::span<const float> input, double position) const {
    const std::int64_t base = numeric::floor_to<std::int64_t>(position);
    const std::int64_t half_width = static_cast<std::int64_t>(kernel_.half_width);
    // Every tap of a read this far outside the input is silence (and the tap indices of a
    // saturated base would overflow).
    if (base < -half_width || base > static_cast<std::int64_t>(input.size()) + half_width) return 0.0f;
    const double delta = static_cast<double>(base) - position;
    const std::int64_t first_k = 1 - half_width;
    return dot_checked(input, base + first_k, taps_, [&](std::size_t t) {
        return tap_weight(table_, kernel_.half_width, delta, first_k + static_cast<std::int64_t>(t));
    });
}

void Resampler::decimate(std::span<const float> input, std::int64_t first, std::size_t count, float* output) const {
    const auto factor = static_cast<std::int64_t>(decimation_);
    const std::size_t taps = decimation_weights_.size();
    const auto half_width = static_cast<std::int64_t>(taps / 2);
    const auto n = static_cast<std::int64_t>(input.size());
    const float* w = decimation_weights_.data();
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    const DecimationKernel kernel = decimation_kernel(vector_level(), taps / lanes, decimation_);
#else
    const DecimationKernel kernel = decimation_kernel(0, taps / lanes, decimation_);
#endif
    // Stream r of a block holds its input samples r, r + M, ...; tap t of the block's output k
    // is stream t mod M at k + t / M.
    const std::size_t stream = decimation_stream(taps, decimation_);
    std::uint32_t offsets[max_decimation_taps];
    for (std::size_t t = 0; t < taps; ++t) {
        offsets[t] = static_cast<std::uint32_t>(t % decimation_ * stream + t / decimation_);
    }
    alignas(32) float streams[decimation_streams];
    // The outputs whose windows lie inside the input: [first_interior, last_interior].
    const std::int64_t first_interior = (half_width - 1 + factor - 1) / factor;
    const std::int64_t last_interior = n - 1 - half_width < 0 ? -1 : (n - 1 - half_width) / factor;
    const std::int64_t end = first + static_cast<std::int64_t>(count);
    for (std::int64_t i = first; i < end;) {
        const std::int64_t start = factor * i - half_width + 1;
        if (i >= first_interior && i <= last_interior) {
            const std::int64_t whole = std::min({end, last_interior + 1, i + static_cast<std::int64_t>(decimation_block)}) - i;
            const auto block = static_cast<std::size_t>(whole) / kernel.outputs * kernel.outputs;
            if (block > 0) {
                // Rows whose every stream lies inside the input are dealt whole; the last few
                // of a block ending at the input's end, one sample at a time (silence beyond).
                const std::size_t rows = block + (taps - 1) / decimation_;
                const auto inside = static_cast<std::size_t>(std::max<std::int64_t>(n - start, 0)) / decimation_;
                const std::size_t dealt = std::min(rows, inside);
                deal_streams(input.data() + start, decimation_, dealt, streams, stream);
                for (std::size_t q = dealt; q < rows; ++q) {
                    for (std::size_t r = 0; r < decimation_; ++r) {
                        const std::int64_t k = start + factor * static_cast<std::int64_t>(q) + static_cast<std::int64_t>(r);
                        streams[r * stream + q] = k < n ? input[static_cast<std::size_t>(k)] : 0.0f;
                    }
                }
                kernel.run(streams, block, offsets, w, static_cast<int>(taps / lanes), output + (i - first));
                i += static_cast<std::int64_t>(block);
                continue;
            }
            output[i - first] = dot(input.data() + start, w, taps);
        } else {
            output[i - first] = dot_checked(input, start, taps, [&](std::size_t t) { return w[t]; });
        }
        ++i;
    }
}

void Resampler::convert_range(std::span<const float> input, std::size_t first, std::size_t last, float* output,
                              std::span<float> scratch) const {
    if (interpolation_factor_ > 1) {
        convert_twice_up(input, first, last, output, scratch);
        return;
    }
    if (decimation_ == 1) {
        convert_direct(input, first, last, output);
        return;
    }
    if (first >= last) return;
    denormal::DenormalGuard flush_to_zero;
    // Chunks of outputs whose intermediate samples fit the scratch (the caller's, or one on the
    // stack), read from a whole number of phase cycles on, so that the chunk's outputs keep their
    // phases and weight rows. With many phases a chunk holds whole runs of eight cycles where it
    // can (see `convert_direct`).
    alignas(64) float stack[stage_scratch];
    if (scratch.size() < stage_scratch) scratch = std::span<float>(stack, stage_scratch);
    const auto half_width = static_cast<std::int64_t>(kernel_.half_width);
    const auto step_in = static_cast<std::int64_t>(step_in_);
    const std::size_t fits = (scratch.size() - taps_ - step_in_ - 2) * step_out_ / step_in_;
    const std::size_t cycles_run = 8 * step_out_;
    const std::size_t chunk = step_out_ > 1 && fits >= cycles_run ? fits / cycles_run * cycles_run : std::max<std::size_t>(fits, 1);
    const auto position = [&](std::size_t j) {
        return static_cast<std::int64_t>(static_cast<unsigned __int128>(j) * step_in_ / step_out_);
    };
    for (std::size_t a = first; a < last;) {
        const std::size_t b = std::min(last, a + chunk);
        const std::int64_t start = position(a) - half_width + 1;
        const std::int64_t cycles = floor_quotient(start, step_in);
        const std::int64_t lo = cycles * step_in;
        const std::int64_t hi = position(b - 1) + half_width + 1;
        decimate(input, lo, static_cast<std::size_t>(hi - lo), scratch.data());
        const std::int64_t shift = cycles * static_cast<std::int64_t>(step_out_);
        convert_direct(std::span<const float>(scratch.data(), static_cast<std::size_t>(hi - lo)),
                       static_cast<std::size_t>(static_cast<std::int64_t>(a) - shift),
                       static_cast<std::size_t>(static_cast<std::int64_t>(b) - shift), output + (a - first));
        a = b;
    }
}

void Resampler::convert_twice_up(std::span<const float> input, std::size_t first, std::size_t last, float* output,
                                 std::span<float> scratch) const {
    if (first >= last) return;
    denormal::DenormalGuard flush_to_zero;
    // As down by a first stage: chunks of outputs whose samples of the first stage's output fit
    // the scratch, read from a whole number of the second stage's phase cycles on.
    alignas(64) float stack[stage_scratch];
    if (scratch.size() < stage_scratch) scratch = std::span<float>(stack, stage_scratch);
    const Resampler& second = *second_stage_;
    const auto half_width = static_cast<std::int64_t>(second.kernel_.half_width);
    const auto step_in = static_cast<std::int64_t>(second.step_in_);
    const auto length = static_cast<std::int64_t>(input.size() * interpolation_factor_);
    const std::size_t chunk =
        std::max<std::size_t>((scratch.size() - second.taps_ - second.step_in_ - 2) * second.step_out_ / second.step_in_, 1);
    const auto position = [&](std::size_t j) {
        return static_cast<std::int64_t>(static_cast<unsigned __int128>(j) * second.step_in_ / second.step_out_);
    };
    for (std::size_t a = first; a < last;) {
        const std::size_t b = std::min(last, a + chunk);
        const std::int64_t start = position(a) - half_width + 1;
        const std::int64_t cycles = floor_quotient(start, step_in);
        const std::int64_t lo = cycles * step_in;
        const std::int64_t hi = position(b - 1) + half_width + 1;
        // The first stage's output over [lo, hi): silence beyond its ends.
        const std::int64_t from = std::clamp<std::int64_t>(lo, 0, length);
        const std::int64_t to = std::clamp<std::int64_t>(hi, 0, length);
        float* mid = scratch.data();
        std::fill(mid, mid + (from - lo), 0.0f);
        if (from < to) {
            convert_direct(input, static_cast<std::size_t>(from), static_cast<std::size_t>(to), mid + (from - lo));
        }
        std::fill(mid + (std::max(from, to) - lo), mid + (hi - lo), 0.0f);
        const std::int64_t shift = cycles * static_cast<std::int64_t>(second.step_out_);
        second.convert_direct(std::span<const float>(mid, static_cast<std::size_t>(hi - lo)),
                              static_cast<std::size_t>(static_cast<std::int64_t>(a) - shift),
                              static_cast<std::size_t>(static_cast<std::int64_t>(b) - shift), output + (a - first));
        a = b;
    }
}

void Resampler::convert_direct(std::span<const float> input, std::size_t first, std::size_t last, float* output) const {
    if (first >= last) return;
    // Pool tasks run with flush-to-zero; every path does, so denormal input converts the same
    // in `process`, `process_parallel`, `update_span` and `sample_at`.
    denormal::DenormalGuard flush_to_zero;
    const std::int64_t n = static_cast<std::int64_t>(input.size());
    const std::int64_t half_width = static_cast<std::int64_t>(kernel_.half_width);
    // Position of output `first`: base + phase / step_out.
    const unsigned __int128 start = static_cast<unsigned __int128>(first) * step_in_;
    std::int64_t base = static_cast<std::int64_t>(start / step_out_);
    std::uint64_t phase = static_cast<std::uint64_t>(start % step_out_);
    // The weight row of output `first` (rows follow the outputs of one phase cycle).
    std::uint64_t slot = first % step_out_;
    const std::int64_t base_step = static_cast<std::int64_t>(step_in_ / step_out_);
    const std::uint64_t phase_step = step_in_ % step_out_;
    const float* __restrict x = input.data();

    const auto advance = [&] {
        base += base_step;
        phase += phase_step;
        if (phase >= step_out_) {
            phase -= step_out_;
            ++base;
        }
        if (++slot == step_out_) slot = 0;
    };
    // The weights of the output `ahead` (< step_out) outputs on.
    const auto weights_ahead = [&](std::uint64_t ahead) {
        const std::uint64_t s = slot + ahead;
        return phase_weights_.data() + (s >= step_out_ ? s - step_out_ : s) * row_;
    };
    const auto is_interior = [&](std::int64_t b) { return b - half_width + 1 >= 0 && b + half_width < n; };
    // Whether the `cycles` phase cycles of outputs from output `at` (at `base`) on are all
    // interior and before `last`.
    const auto cycles_inside = [&](std::size_t at, std::uint64_t cycles) {
        const std::uint64_t span = cycles * step_out_;
        if (!(at + span <= last && is_interior(base))) return false;
        const unsigned __int128 end_position = static_cast<unsigned __int128>(at + span - 1) * step_in_;
        return is_interior(static_cast<std::int64_t>(end_position / step_out_));
    };

    std::size_t j = first;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    const int level = vector_level();
    // One phase, on the widest vectors down by a small whole factor and on AVX down by 3 (6, 12):
    // blocks of interior outputs that share their input vectors.
    const SharedInputsPlan shared_inputs = step_out_ != 1 ? SharedInputsPlan{}
                                           : level == 2  ? shared_inputs_plan(step_in_)
                                           : level == 1  ? shared_ring_avx_plan(step_in_, taps_)
                                                         : SharedInputsPlan{};
    // `run` outputs of one phase whose windows start `stride` apart, written `out_stride` apart.
    void (*const shared)(const float*, std::int64_t, const float*, std::size_t, float*, std::int64_t) =
        level == 2   ? &dot8_shared_avx512
        : level == 1 ? &dot_shared_weights_avx<shared_run_avx>
                     : &dot_shared_weights_portable<shared_run_portable>;
    const std::size_t run = level == 2 ? 8 : level == 1 ? shared_run_avx : shared_run_portable;
    const SharedInputsRun shared_inputs_avx = level == 1 ? shared_inputs_avx_for(taps_) : nullptr;
    // Up by a whole factor: runs of outputs of one phase whose windows start 16 samples apart.
    const SharedInputsRun up_inputs = level == 2   ? (taps_ == 128 ? &dot_up_inputs_avx512<128> : &dot_up_inputs_avx512<0>)
                                      : level == 1 ? shared_inputs_avx
                                                   : nullptr;
#else
    void (*const shared)(const float*, std::int64_t, const float*, std::size_t, float*, std::int64_t) =
        &dot_shared_weights_portable<shared_run_portable>;
    const std::size_t run = shared_run_portable;
#endif
    if (!phase_weights_.empty()) {
        while (j < last) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
            // Sixteen taps up with many phases on AVX and wider: eight consecutive outputs, one
            // per lane (`lane_weights_`).
            // Lanes 4-7 load four samples from x + hi + t whichever they pick, so the run is
            // interior only where those loads are.
            const auto hi = static_cast<std::int64_t>((phase + 4 * step_in_) / step_out_);
            if (level >= 1 && !lane_weights_.empty() && j + 8 <= last && is_interior(base) && is_interior(base + hi + 3)) {
                dot_lanes16_avx(x + (base - half_width + 1), hi, lane_weights_.data() + slot * 128,
                                lane_shifts_.data() + slot * 8, output + (j - first));
                const std::uint64_t moved = phase + 8 * step_in_;
                base += static_cast<std::int64_t>(moved / step_out_);
                phase = moved % step_out_;
                slot += 8;
                if (slot >= step_out_) slot -= step_out_;
                j += 8;
                continue;
            }
            // One phase: blocks of interior outputs that share their loads (`shared_inputs`).
            if (shared_inputs.run != nullptr && j + shared_inputs.block <= last && is_interior(base) &&
                is_interior(base + static_cast<std::int64_t>(shared_inputs.block - 1) * base_step)) {
                const std::int64_t spacing = static_cast<std::int64_t>(shared_inputs.spacing);
                for (std::int64_t i = 0; i < spacing; ++i) {
                    shared_inputs.run(x + (base + i * base_step - half_width + 1), phase_weights_.data(), taps_,
                                       output + (j - first) + i, spacing);
                }
                base += static_cast<std::int64_t>(shared_inputs.block) * base_step;
                j += shared_inputs.block;
                continue;
            }
            // On AVX, down by 2 (4, 8, 16): outputs whose windows start 16 samples apart also
            // share their input vectors, in runs of `inputs_run_avx` with `16 / factor` runs interleaved.
            if (level == 1 && step_out_ == 1 && lanes % step_in_ == 0) {
                const std::size_t spacing = lanes / step_in_;
                const std::size_t block = spacing * inputs_run_avx;
                if (j + block <= last && is_interior(base) &&
                    is_interior(base + static_cast<std::int64_t>(block - 1) * base_step)) {
                    for (std::size_t i = 0; i < spacing; ++i) {
                        shared_inputs_avx(
                            x + (base + static_cast<std::int64_t>(i) * base_step - half_width + 1), phase_weights_.data(),
                            taps_, output + (j - first) + i, static_cast<std::int64_t>(spacing));
                    }
                    base += static_cast<std::int64_t>(block) * base_step;
                    j += block;
                    continue;
                }
            }
            // On AVX and wider, up by 2 or 3: the outputs of an input position share its input vectors, and
            // windows 16 input samples apart share them too; a stretch of 16 `up_run_avx` input
            // samples goes as 16 runs. (From an output of another phase on, the path below takes
            // over.)
            if (level >= 1 && step_in_ == 1 && (step_out_ == 2 || step_out_ == 3) && phase == 0) {
                const int factor = static_cast<int>(step_out_);
                const auto windows = static_cast<std::size_t>(level == 2 ? up_run_avx512(factor) : up_run_avx(factor));
                const std::size_t bases = lanes * windows;
                if (j + bases * step_out_ <= last && is_interior(base) && is_interior(base + static_cast<std::int64_t>(bases))) {
                    const auto up = level == 2 ? (step_out_ == 2 ? (taps_ == 128 ? &dot_up_avx512<2, 128> : &dot_up_avx512<2, 0>)
                                                                 : (taps_ == 128 ? &dot_up_avx512<3, 128> : &dot_up_avx512<3, 0>))
                                  : step_out_ == 2 ? (taps_ == 128 ? &dot_up_avx<2, 128> : &dot_up_avx<2, 0>)
                                                   : (taps_ == 128 ? &dot_up_avx<3, 128> : &dot_up_avx<3, 0>);
                    for (std::size_t i = 0; i < lanes; ++i) {
                        up(x + (base + static_cast<std::int64_t>(i) - half_width + 1), phase_weights_.data(), row_, taps_,
                           output + (j - first) + step_out_ * i, static_cast<std::int64_t>(lanes * step_out_));
                    }
                    base += static_cast<std::int64_t>(bases);
                    j += bases * step_out_;
                    continue;
                }
            }
            // On AVX and wider, up by a whole factor: outputs of one phase 16 input samples apart
            // share their input vectors; a stretch of 16 `inputs_run_avx` (`inputs_run_avx512`)
            // input samples goes as 16 step_out runs.
            if (level >= 1 && step_in_ == 1 && step_out_ > 1) {
                const std::size_t bases = lanes * (level == 2 ? inputs_run_avx512 : inputs_run_avx);
                if (j + bases * step_out_ <= last && is_interior(base) &&
                    is_interior(base + static_cast<std::int64_t>(bases))) {
                    const std::int64_t out_stride = static_cast<std::int64_t>(lanes * step_out_);
                    for (std::uint64_t p = 0; p < step_out_; ++p) {
                        const bool carry = phase + p >= step_out_;
                        const std::int64_t b = base + (carry ? 1 : 0);
                        const float* weights = weights_ahead(p);
                        for (std::size_t i = 0; i < lanes; ++i) {
                            up_inputs(x + (b + static_cast<std::int64_t>(i) - half_width + 1), weights, taps_,
                                      output + (j - first) + i * step_out_ + p, out_stride);
                        }
                    }
                    base += static_cast<std::int64_t>(bases);
                    j += bases * step_out_;
                    continue;
                }
            }
#endif
            // One phase on wide vectors: runs of eight interior outputs sharing the weights.
            if (step_out_ == 1 && shared != nullptr && j + run <= last && is_interior(base) &&
                is_interior(base + static_cast<std::int64_t>(run - 1) * base_step)) {
                shared(x + (base - half_width + 1), base_step, phase_weights_.data(), taps_, output + (j - first), 1);
                base += static_cast<std::int64_t>(run) * base_step;
                j += run;
                continue;
            }
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
            // On AVX and wider, up by two or more with many phases: each input position starts the
            // windows of two or more consecutive outputs, which share their input vectors (up to
            // three at once), and outputs `step_out` apart share their weights. A stretch of
            // `phase_run_avx` step_out outputs goes as runs of `phase_run_avx` windows read with one
            // to three phases.
            if (level >= 1 && step_in_ > 1 && 2 * step_in_ <= step_out_ && cycles_inside(j, phase_run_avx)) {
                const std::int64_t stride = static_cast<std::int64_t>(step_in_);
                std::int64_t b = base;
                std::uint64_t ph = phase;
                for (std::uint64_t i = 0; i < step_out_;) {
                    // The outputs from i on that start their windows at b, with their rows side by side.
                    std::uint64_t count = 1;
                    while (count < max_phases && i + count < step_out_ && ph + count * phase_step < step_out_ &&
                           (slot + i) % step_out_ + count < step_out_) {
                        ++count;
                    }
                    const float* xs = x + (b - half_width + 1);
                    const float* ws = weights_ahead(i);
                    float* os = output + (j - first) + i;
                    const auto out_stride = static_cast<std::int64_t>(step_out_);
                    if (count == 3) {
                        dot_phases_avx<3>(xs, stride, ws, row_, taps_, os, out_stride);
                    } else if (count == 2) {
                        dot_phases_avx<2>(xs, stride, ws, row_, taps_, os, out_stride);
                    } else {
                        dot_phases_avx<1>(xs, stride, ws, row_, taps_, os, out_stride);
                    }
                    for (std::uint64_t c = 0; c < count; ++c) {
                        ph += phase_step;
                        if (ph >= step_out_) {
                            ph -= step_out_;
                            ++b;
                        }
                    }
                    i += count;
                }
                base += static_cast<std::int64_t>(phase_run_avx) * stride;
                j += phase_run_avx * step_out_;
                continue;
            }
#endif
            // Many phases on wide vectors: outputs `step_out` apart share their phase, so a
            // stretch of 8 step_out outputs goes as step_out runs of eight sharing weights.
            if (step_out_ > 1 && shared != nullptr && cycles_inside(j, run)) {
                const std::int64_t stride = static_cast<std::int64_t>(step_in_);
                std::int64_t b = base;
                std::uint64_t ph = phase;
                for (std::uint64_t i = 0; i < step_out_; ++i) {
                    shared(x + (b - half_width + 1), stride, weights_ahead(i), taps_,
                            output + (j - first) + i, static_cast<std::int64_t>(step_out_));
                    b += base_step;
                    ph += phase_step;
                    if (ph >= step_out_) {
                        ph -= step_out_;
                        ++b;
                    }
                }
                base += static_cast<std::int64_t>(run) * stride;
                j += run * step_out_;
                continue;
            }
            // Four interior outputs at a time where the whole group reads inside the input.
            if (j + 4 <= last && is_interior(base)) {
                const float* xs[4];
                const float* ws[4];
                std::int64_t b = base;
                std::uint64_t ph = phase;
                bool interior = true;
                for (std::size_t k = 0; k < 4; ++k) {
                    interior = interior && is_interior(b);
                    xs[k] = x + (b - half_width + 1);
                    ws[k] = weights_ahead(k % step_out_);
                    b += base_step;
                    ph += phase_step;
                    if (ph >= step_out_) {
                        ph -= step_out_;
                        ++b;
                    }
                }
                if (interior) {
                    if (step_out_ == 1) {
                        dot4<true>(xs, ws, taps_, output + (j - first));
                    } else {
                        dot4<false>(xs, ws, taps_, output + (j - first));
                    }
                    base = b;
                    phase = ph;
                    slot = (slot + 4) % step_out_;
                    j += 4;
                    continue;
                }
            }
            const std::int64_t window_start = base - half_width + 1;
            const float* weights = weights_ahead(0);
            if (is_interior(base)) {
                output[j - first] = dot(x + window_start, weights, taps_);
            } else {
                output[j - first] = dot_checked(input, window_start, taps_, [&](std::size_t t) { return weights[t]; });
            }
            advance();
            ++j;
        }
        return;
    }
    for (; j < last; ++j) {
        const std::int64_t window_start = base - half_width + 1;
        const double delta = -(static_cast<double>(phase) / static_cast<double>(step_out_));
        output[j - first] = dot_checked(input, window_start, taps_, [&](std::size_t t) {
            return tap_weight(table_, kernel_.half_width, delta, 1 - half_width + static_cast<std::int64_t>(t));
        });
        advance();
    }
}

std::vector<float> Resampler::process(std::span<const float> input) const {
    std::vector<float> output(output_length(input.size()));
    std::vector<float> scratch(decimation_ > 1 || interpolation_factor_ > 1 ? stage_heap_scratch : 0);
    convert_range(input, 0, output.size(), output.data(), scratch);
    return output;
}

void Resampler::process_range(std::span<const float> input, std::size_t first, std::size_t last,
                              std::span<float> output) const {
    ZANDREL_VOCREST_ASSERT(first <= last && output.size() >= last - first, "a range conversion without room");
    if (first < last) convert_range(input, first, last, output.data());
}

std::vector<float> Resampler::process_parallel(std::span<const float> input, std::size_t block) const {
    const std::size_t n = output_length(input.size());
    const std::size_t block_length = std::max<std::size_t>(block, 1);
    const std::size_t block_count = (n + block_length - 1) / block_length;
    std::vector<float> output(n, 0.0f);
    pool::parallel_for(block_count, [&](std::size_t b) {  // writes output[b*len, (b+1)*len) only
        const std::size_t first = b * block_length;
        const std::size_t last = std::min(n, first + block_length);
        std::vector<float> scratch((decimation_ > 1 || interpolation_factor_ > 1) && last - first > stage_scratch ? stage_heap_scratch : 0);
        convert_range(input, first, last, output.data() + first, scratch);
        // A long source's pages under this block are read no more (its neighbours read only
        // the kernel's width past its ends): the blocks on every core would otherwise leave
        // the whole input resident until the next round of the background releaser.
        const auto input_at = [&](std::size_t j) {
            return static_cast<std::size_t>(static_cast<unsigned __int128>(j) * input_rate_ / output_rate_);
        };
        const std::size_t reach = reach_;
        mapped_pages::release(input, input_at(first) + reach, input_at(last) - std::min(input_at(last), reach));
    });
    return output;
}

void Resampler::update_span(std::span<const float> input, std::span<float> output, std::int64_t start,
                            std::int64_t end) const {
    const double margin = static_cast<double>(reach_) + 1.0;   // input samples
    const double low = std::floor((static_cast<double>(start) - margin) * ratio_);
    const double high = std::ceil((static_cast<double>(end) + margin) * ratio_);
    const std::size_t lo = numeric::saturating_cast<std::size_t>(numeric::nan_max(low, 0.0));
    const std::size_t hi = std::min(numeric::saturating_cast<std::size_t>(numeric::nan_max(high, 0.0)), output.size());
    if (lo >= hi) return;
    convert_range(input, lo, hi, output.data() + lo);
}

}  // namespace zandrel_vocrest_math::resample
