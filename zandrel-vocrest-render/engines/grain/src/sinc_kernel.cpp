#include "zandrel_vocrest_render/sinc_kernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_render/vector_loops.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ZANDREL_VOCREST_SINC_AVX2 1
#endif

namespace zandrel_vocrest_render::resample {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

constexpr double pi = std::numbers::pi;

/// I0(z) by its power series, at most 63 terms after the leading 1.
double bessel_i0(double z) {
    double sum = 1.0, term = 1.0;
    const double half = z / 2.0;
    for (int k = 1; k <= 63; ++k) {
        const double f = half / static_cast<double>(k);
        term *= f * f;
        sum += term;
        if (sum * 1e-17 > term) break;
    }
    return sum;
}

constexpr int max_taps = 1 << 10;

// ---- the taps, one at a time ----------------------------------------------------------
// Each tap's operations, shared by the portable loops and the ends of the vector loops; the
// vector loops do exactly these operations on four taps at once, so every path gives the same
// bits.

/// Tap k of a read at fractional offset `frac` (`s0` = sin(pi frac)).
inline double kernel_tap(const SincKernel& kernel, double frac, double s0, std::int64_t k) {
    // Tap k sits at distance d = frac - k; sin(pi d) = (-1)^k sin(pi frac).
    const double d = frac - static_cast<double>(k);
    const double pd = pi * d;
    const double s = std::abs(pd) < 1e-12 ? 1.0 : ((k & 1) != 0 ? -s0 : s0) / pd;
    return s * kernel.window(d);
}

/// Where point i of a table's points and the next one are (`BandLimitedReader::Table`).
inline std::size_t pair_at(std::size_t i, std::size_t row) {
    constexpr auto steps = static_cast<std::size_t>(BandLimitedReader::table_steps);
    return 2 * ((i % steps) * row + i / steps);
}

/// Tap m (at distance d0 - m) read from a scaled kernel's table.
inline double table_tap(const double* pairs, std::size_t row, double d0, std::int64_t m) {
    constexpr auto steps = static_cast<double>(BandLimitedReader::table_steps);
    const double d = d0 - static_cast<double>(m);
    const double q = (d < 0.0 ? -d : d) * steps;
    const auto i = static_cast<std::size_t>(q);
    const double* p = pairs + pair_at(i, row);
    return p[0] + (q - static_cast<double>(i)) * (p[1] - p[0]);
}

/// What a read at one bandwidth scale `a` without a table needs: a pi, sin and cos of a pi d0,
/// and cos and sin of a pi m for every tap offset m.
struct Rotation {
    double d0 = 0.0, a_pi = 0.0, s0 = 0.0, c0 = 0.0;
    const double* cos_m = nullptr;
    const double* sin_m = nullptr;
};

/// cos and sin of a pi m for the tap offsets m = 0 ... count - 1, by rotation.
void rotate(double a, std::int64_t count, double* cos_m, double* sin_m) {
    const double rc = std::cos(a * pi), rs = std::sin(a * pi);
    double c = 1.0, s = 0.0;
    for (std::int64_t m = 0; m < count; ++m) {
        cos_m[m] = c;
        sin_m[m] = s;
        const double next_c = c * rc - s * rs;
        s = s * rc + c * rs;
        c = next_c;
    }
}

/// Tap m (at distance d0 - m) of a scaled kernel.
inline double rotation_tap(const SincKernel& kernel, const Rotation& r, std::int64_t m) {
    // sin(a pi d) = sin(a pi d0) cos(a pi m) - cos(a pi d0) sin(a pi m).
    const double d = r.d0 - static_cast<double>(m);
    const double apd = r.a_pi * d;
    const auto mi = static_cast<std::size_t>(m);
    const double sn = r.s0 * r.cos_m[mi] - r.c0 * r.sin_m[mi];
    return (std::abs(apd) < 1e-12 ? 1.0 : sn / apd) * kernel.window(d);
}

// ---- portable loops -------------------------------------------------------------------

double kernel_taps_portable(const SincKernel& kernel, double frac, double s0, double* taps) {
    const std::int64_t hw = kernel.half_width();
    double total = 0.0;
    std::size_t n = 0;
    for (std::int64_t k = 1 - hw; k <= hw; ++k, ++n) {
        const double g = kernel_tap(kernel, frac, s0, k);
        taps[n] = g;
        total += g;
    }
    return total;
}

/// A table read's taps (`table_tap`).
struct TableTaps {
    const double* pairs;
    std::size_t row;
    double d0;
    double at(std::int64_t m) const { return table_tap(pairs, row, d0, m); }
};

/// A rotation read's taps (`rotation_tap`).
struct RotationTaps {
    const SincKernel& kernel;
    const Rotation& r;
    double at(std::int64_t m) const { return rotation_tap(kernel, r, m); }
};

/// Taps 0 ... count - 1 of `source` into `taps`; their sum, even and odd taps summed apart and
/// then added.
template <typename Taps>
double alternating_taps_portable(const Taps& source, std::int64_t count, double* taps) {
    double part[2] = {0, 0};
    for (std::int64_t m = 0; m < count; ++m) {
        const double g = source.at(m);
        taps[m] = g;
        part[m & 1] += g;
    }
    return part[0] + part[1];
}

/// Σ taps[k] · values[lo + k] over the taps, values outside the list counting 0, with four
/// interleaved partial sums.
template <typename V>
double dot_taps_portable(const double* taps, std::int64_t count, std::span<const V> values, std::int64_t lo) {
    const auto size = static_cast<std::int64_t>(values.size());
    double acc[4] = {0, 0, 0, 0};
    if (lo >= 0 && lo + count <= size) {
        const V* x = values.data() + lo;
        std::int64_t k = 0;
        for (; k + 4 <= count; k += 4)
            for (int j = 0; j < 4; ++j) acc[j] += taps[k + j] * static_cast<double>(x[k + j]);
        for (; k < count; ++k) acc[0] += taps[k] * static_cast<double>(x[k]);
    } else {
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t idx = lo + k;
            if (idx >= 0 && idx < size) acc[k & 3] += taps[k] * static_cast<double>(values[static_cast<std::size_t>(idx)]);
        }
    }
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

// ---- AVX2 loops -----------------------------------------------------------------------
// Four taps per vector, each lane doing the scalar tap's operations in its order (no fused
// multiply-add); the running sums take the lanes in the scalar order.

#if defined(ZANDREL_VOCREST_SINC_AVX2)

#define ZV_AVX2 __attribute__((target("avx2")))

/// (d < 0 ? -d : d) per lane: a negative zero and a NaN keep their sign, as in the scalar form.
ZV_AVX2 inline __m256d magnitude(__m256d d) {
    const __m256d negative = _mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_LT_OQ);
    return _mm256_xor_pd(d, _mm256_and_pd(negative, _mm256_set1_pd(-0.0)));
}

/// |x| per lane, as std::abs.
ZV_AVX2 inline __m256d absolute(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }

/// table[i] and table[i + 1] for the four indices of `index` (each i + 1 within the table).
ZV_AVX2 inline void load_pairs(const double* table, __m128i index, __m256d& low, __m256d& high) {
    alignas(16) std::int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    const __m256d p02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(table + i[0])), _mm_loadu_pd(table + i[2]), 1);
    const __m256d p13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(table + i[1])), _mm_loadu_pd(table + i[3]), 1);
    low = _mm256_unpacklo_pd(p02, p13);
    high = _mm256_unpackhi_pd(p02, p13);
}

/// The kernel's window at four distances, as `SincKernel::window` computes it.
struct WindowLanes {
    const double* table;
    double intervals;
    double inverse_half_width;

    explicit WindowLanes(const SincKernel& kernel)
        : table(kernel.table().data()), intervals(static_cast<double>(kernel.table().size() - 1)),
          inverse_half_width(1.0 / static_cast<double>(kernel.half_width())) {}

    /// Whether the table's indices fit the 32-bit lanes.
    static bool fits(const SincKernel& kernel) { return kernel.table().size() < (std::size_t{1} << 30); }

    ZV_AVX2 __m256d at(__m256d d) const {
        const __m256d w = _mm256_mul_pd(magnitude(d), _mm256_set1_pd(inverse_half_width));
        const __m256d inside = _mm256_cmp_pd(w, _mm256_set1_pd(1.0), _CMP_LT_OQ);
        // Lanes outside read point 0 and give 0. Inside, w < 1 makes q < intervals (rounded to
        // nearest), so the point after q's is always in the table.
        const __m256d q = _mm256_and_pd(_mm256_mul_pd(w, _mm256_set1_pd(intervals)), inside);
        const __m128i i = _mm256_cvttpd_epi32(q);
        __m256d low, high;
        load_pairs(table, i, low, high);
        const __m256d f = _mm256_sub_pd(q, _mm256_cvtepi32_pd(i));
        return _mm256_and_pd(_mm256_add_pd(low, _mm256_mul_pd(f, _mm256_sub_pd(high, low))), inside);
    }
};

ZV_AVX2 double kernel_taps_avx2(const SincKernel& kernel, double frac, double s0, double* taps) {
    const std::int64_t hw = kernel.half_width();
    const std::int64_t count = 2 * hw;
    const WindowLanes window(kernel);
    // Tap n is k = n + 1 - hw; lanes of one vector alternate in the sign of s0 the same way.
    const double first_k = static_cast<double>(1 - hw);
    const double even = ((1 - hw) & 1) != 0 ? -s0 : s0;
    const __m256d signed_s0 = _mm256_setr_pd(even, -even, even, -even);
    __m256d k = _mm256_setr_pd(first_k, first_k + 1.0, first_k + 2.0, first_k + 3.0);
    const __m256d frac4 = _mm256_set1_pd(frac);
    double total = 0.0;
    std::int64_t n = 0;
    for (; n + 4 <= count; n += 4, k = _mm256_add_pd(k, _mm256_set1_pd(4.0))) {
        const __m256d d = _mm256_sub_pd(frac4, k);
        const __m256d pd = _mm256_mul_pd(_mm256_set1_pd(pi), d);
        const __m256d small = _mm256_cmp_pd(absolute(pd), _mm256_set1_pd(1e-12), _CMP_LT_OQ);
        const __m256d s = _mm256_blendv_pd(_mm256_div_pd(signed_s0, pd), _mm256_set1_pd(1.0), small);
        const __m256d g = _mm256_mul_pd(s, window.at(d));
        _mm256_storeu_pd(taps + n, g);
        const __m128d low = _mm256_castpd256_pd128(g), high = _mm256_extractf128_pd(g, 1);
        total += _mm_cvtsd_f64(low);
        total += _mm_cvtsd_f64(_mm_unpackhi_pd(low, low));
        total += _mm_cvtsd_f64(high);
        total += _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
    }
    for (; n < count; ++n) {
        taps[n] = kernel_tap(kernel, frac, s0, n + 1 - hw);
        total += taps[n];
    }
    return total;
}

/// Adds lanes 0 and 2 of `g` to parts[0] and lanes 1 and 3 to parts[1], in that order.
ZV_AVX2 inline __m128d add_alternating(__m128d parts, __m256d g) {
    parts = _mm_add_pd(parts, _mm256_castpd256_pd128(g));
    return _mm_add_pd(parts, _mm256_extractf128_pd(g, 1));
}

/// `TableTaps` four at a time: m holds the lanes' tap offsets.
struct TableLanes : TableTaps {
    ZV_AVX2 __m256d at4(__m256d m, std::int64_t) const {
        constexpr auto steps = static_cast<double>(BandLimitedReader::table_steps);
        static_assert((BandLimitedReader::table_steps & (BandLimitedReader::table_steps - 1)) == 0);
        const __m256d q = _mm256_mul_pd(magnitude(_mm256_sub_pd(_mm256_set1_pd(d0), m)), _mm256_set1_pd(steps));
        const __m128i i = _mm256_cvttpd_epi32(q);
        // pair_at(i, row) / 2 per lane.
        const __m128i phase = _mm_and_si128(i, _mm_set1_epi32(static_cast<std::int32_t>(BandLimitedReader::table_steps - 1)));
        const __m128i whole = _mm_srli_epi32(i, std::countr_zero(static_cast<std::uint64_t>(BandLimitedReader::table_steps)));
        const __m128i at = _mm_add_epi32(_mm_mullo_epi32(phase, _mm_set1_epi32(static_cast<std::int32_t>(row))), whole);
        alignas(16) std::int32_t pair[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(pair), at);
        const __m256d p02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(pairs + 2 * pair[0])), _mm_loadu_pd(pairs + 2 * pair[2]), 1);
        const __m256d p13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(pairs + 2 * pair[1])), _mm_loadu_pd(pairs + 2 * pair[3]), 1);
        const __m256d low = _mm256_unpacklo_pd(p02, p13), high = _mm256_unpackhi_pd(p02, p13);
        const __m256d f = _mm256_sub_pd(q, _mm256_cvtepi32_pd(i));
        return _mm256_add_pd(low, _mm256_mul_pd(f, _mm256_sub_pd(high, low)));
    }
};

/// `RotationTaps` four at a time: m holds the lanes' tap offsets, n the first of them.
struct RotationLanes : RotationTaps {
    WindowLanes window;

    RotationLanes(const SincKernel& k, const Rotation& rotation) : RotationTaps{k, rotation}, window(k) {}

    ZV_AVX2 __m256d at4(__m256d m, std::int64_t n) const {
        const __m256d d = _mm256_sub_pd(_mm256_set1_pd(r.d0), m);
        const __m256d apd = _mm256_mul_pd(_mm256_set1_pd(r.a_pi), d);
        const __m256d sn = _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(r.s0), _mm256_loadu_pd(r.cos_m + n)),
                                         _mm256_mul_pd(_mm256_set1_pd(r.c0), _mm256_loadu_pd(r.sin_m + n)));
        const __m256d small = _mm256_cmp_pd(absolute(apd), _mm256_set1_pd(1e-12), _CMP_LT_OQ);
        const __m256d s = _mm256_blendv_pd(_mm256_div_pd(sn, apd), _mm256_set1_pd(1.0), small);
        return _mm256_mul_pd(s, window.at(d));
    }
};

/// `alternating_taps_portable` with four taps at a time.
template <typename Lanes>
ZV_AVX2 double alternating_taps_avx2(const Lanes& source, std::int64_t count, double* taps) {
    __m256d m = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    __m128d parts = _mm_setzero_pd();
    std::int64_t n = 0;
    for (; n + 4 <= count; n += 4, m = _mm256_add_pd(m, _mm256_set1_pd(4.0))) {
        const __m256d g = source.at4(m, n);
        _mm256_storeu_pd(taps + n, g);
        parts = add_alternating(parts, g);
    }
    double part[2];
    _mm_storeu_pd(part, parts);
    for (; n < count; ++n) {
        taps[n] = source.at(n);
        part[n & 1] += taps[n];
    }
    return part[0] + part[1];
}

/// One step of four rotations: (c, s) turned by the angles of (rc, rs).
ZV_AVX2 inline void rotate_step(__m256d& c, __m256d& s, __m256d rc, __m256d rs) {
    const __m256d next_c = _mm256_sub_pd(_mm256_mul_pd(c, rc), _mm256_mul_pd(s, rs));
    s = _mm256_add_pd(_mm256_mul_pd(s, rc), _mm256_mul_pd(c, rs));
    c = next_c;
}

/// Four steps of four rotations (r[i] the lanes of step i) as four runs of four offsets, lane j's
/// at out[j stride + m ...].
ZV_AVX2 inline void store_transposed(const __m256d (&r)[4], double* out, std::int64_t stride, std::int64_t m) {
    const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
    _mm256_storeu_pd(out + m, _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_storeu_pd(out + stride + m, _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_storeu_pd(out + 2 * stride + m, _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_storeu_pd(out + 3 * stride + m, _mm256_permute2f128_pd(t1, t3, 0x31));
}

/// `rotate` for four scales at once, lane j for scales[j]: its values go to
/// cos_m[j count + m] and sin_m[j count + m].
ZV_AVX2 void rotate4_avx2(const double* scales, std::int64_t count, double* cos_m, double* sin_m) {
    alignas(32) double rc[4], rs[4];
    for (int j = 0; j < 4; ++j) {
        rc[j] = std::cos(scales[j] * pi);
        rs[j] = std::sin(scales[j] * pi);
    }
    const __m256d rcv = _mm256_load_pd(rc), rsv = _mm256_load_pd(rs);
    __m256d c = _mm256_set1_pd(1.0), s = _mm256_setzero_pd();
    std::int64_t m = 0;
    for (; m + 4 <= count; m += 4) {
        __m256d cs[4], ss[4];
        for (int i = 0; i < 4; ++i) {
            cs[i] = c;
            ss[i] = s;
            rotate_step(c, s, rcv, rsv);
        }
        store_transposed(cs, cos_m, count, m);
        store_transposed(ss, sin_m, count, m);
    }
    for (; m < count; ++m) {
        alignas(32) double cl[4], sl[4];
        _mm256_store_pd(cl, c);
        _mm256_store_pd(sl, s);
        for (int j = 0; j < 4; ++j) {
            cos_m[j * count + m] = cl[j];
            sin_m[j * count + m] = sl[j];
        }
        rotate_step(c, s, rcv, rsv);
    }
}

ZV_AVX2 inline __m256d load4(const double* x) { return _mm256_loadu_pd(x); }
ZV_AVX2 inline __m256d load4(const float* x) { return _mm256_cvtps_pd(_mm_loadu_ps(x)); }

template <typename V>
ZV_AVX2 double dot_taps_avx2(const double* taps, std::int64_t count, std::span<const V> values, std::int64_t lo) {
    if (!(lo >= 0 && lo + count <= static_cast<std::int64_t>(values.size())))
        return dot_taps_portable(taps, count, values, lo);
    const V* x = values.data() + lo;
    __m256d acc4 = _mm256_setzero_pd();
    std::int64_t k = 0;
    for (; k + 4 <= count; k += 4) acc4 = _mm256_add_pd(acc4, _mm256_mul_pd(_mm256_loadu_pd(taps + k), load4(x + k)));
    double acc[4];
    _mm256_storeu_pd(acc, acc4);
    for (; k < count; ++k) acc[0] += taps[k] * static_cast<double>(x[k]);
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

/// `dot_taps_avx2` at lo, lo + 1, lo + 2, lo + 3 (all inside the values x points into, at lo)
/// into sums: four reads' sums going at once.
template <typename V>
ZV_AVX2 void dot_taps4_avx2(const double* taps, std::int64_t count, const V* x, double* sums) {
    // Four named sums, which the compiler keeps in registers.
    __m256d acc0 = _mm256_setzero_pd(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    std::int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d t = _mm256_loadu_pd(taps + k);
        acc0 = _mm256_add_pd(acc0, _mm256_mul_pd(t, load4(x + k)));
        acc1 = _mm256_add_pd(acc1, _mm256_mul_pd(t, load4(x + 1 + k)));
        acc2 = _mm256_add_pd(acc2, _mm256_mul_pd(t, load4(x + 2 + k)));
        acc3 = _mm256_add_pd(acc3, _mm256_mul_pd(t, load4(x + 3 + k)));
    }
    alignas(32) double lanes[4][4];
    _mm256_store_pd(lanes[0], acc0);
    _mm256_store_pd(lanes[1], acc1);
    _mm256_store_pd(lanes[2], acc2);
    _mm256_store_pd(lanes[3], acc3);
    for (int j = 0; j < 4; ++j) {
        double* acc = lanes[j];
        for (std::int64_t r = k; r < count; ++r) acc[0] += taps[r] * static_cast<double>(x[j + r]);
        sums[j] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    }
}

template <typename V>
ZV_AVX2 void dot_taps_run_avx2(const double* taps, std::int64_t count, std::span<const V> values, std::int64_t lo,
                               std::span<double> sums) {
    const auto size = static_cast<std::int64_t>(values.size());
    std::size_t n = 0;
    for (; n < sums.size(); ++n) {
        const std::int64_t at = lo + static_cast<std::int64_t>(n);
        if (n + 4 <= sums.size() && at >= 0 && at + 3 + count <= size) {
            dot_taps4_avx2(taps, count, values.data() + at, sums.data() + n);
            n += 3;
        } else {
            sums[n] = dot_taps_avx2(taps, count, values, at);
        }
    }
}

#undef ZV_AVX2

#endif

// ---- dispatch -------------------------------------------------------------------------

double kernel_taps([[maybe_unused]] bool vector, const SincKernel& kernel, double frac, double* taps) {
    const double s0 = std::sin(pi * frac);
#if defined(ZANDREL_VOCREST_SINC_AVX2)
    if (vector && WindowLanes::fits(kernel)) return kernel_taps_avx2(kernel, frac, s0, taps);
#endif
    return kernel_taps_portable(kernel, frac, s0, taps);
}

double table_taps([[maybe_unused]] bool vector, const BandLimitedReader::Table& table, double d0, std::int64_t count, double* taps) {
    const TableTaps source{table.pairs.data(), static_cast<std::size_t>(table.row), d0};
#if defined(ZANDREL_VOCREST_SINC_AVX2)
    // The table's pairs are indexed in 32-bit lanes.
    if (vector && table.pairs.size() < (std::size_t{1} << 30)) return alternating_taps_avx2(TableLanes{source}, count, taps);
#endif
    return alternating_taps_portable(source, count, taps);
}

double rotation_taps([[maybe_unused]] bool vector, const SincKernel& kernel, const Rotation& r, std::int64_t count, double* taps) {
#if defined(ZANDREL_VOCREST_SINC_AVX2)
    if (vector && WindowLanes::fits(kernel)) return alternating_taps_avx2(RotationLanes(kernel, r), count, taps);
#endif
    return alternating_taps_portable(RotationTaps{kernel, r}, count, taps);
}

template <typename V>
double dot_taps([[maybe_unused]] bool vector, const double* taps, std::int64_t count, std::span<const V> values, std::int64_t lo) {
#if defined(ZANDREL_VOCREST_SINC_AVX2)
    if (vector) return dot_taps_avx2(taps, count, values, lo);
#endif
    return dot_taps_portable(taps, count, values, lo);
}

/// `dot_taps` at lo, lo + 1, ... (one per element of `sums`).
template <typename V>
void dot_taps_run([[maybe_unused]] bool vector, const double* taps, std::int64_t count, std::span<const V> values, std::int64_t lo,
                  std::span<double> sums) {
#if defined(ZANDREL_VOCREST_SINC_AVX2)
    if (vector) return dot_taps_run_avx2(taps, count, values, lo, sums);
#endif
    for (std::size_t n = 0; n < sums.size(); ++n) sums[n] = dot_taps_portable(taps, count, values, lo + static_cast<std::int64_t>(n));
}

}  // namespace

SincKernel::SincKernel(std::uint64_t half_width, std::uint64_t table_size, double beta) {
    intervals_ = static_cast<std::size_t>(std::max<std::uint64_t>(table_size, 2));
    const double denominator = bessel_i0(beta);
    table_.resize(intervals_ + 1);
    for (std::size_t i = 0; i <= intervals_; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(intervals_);
        table_[i] = bessel_i0(beta * std::sqrt(1.0 - x * x)) / denominator;
    }
    // A half-width beyond a few thousand taps would only read silence and cost time.
    half_width_ = static_cast<std::int64_t>(std::clamp<std::uint64_t>(half_width, 1, max_taps));
    inverse_half_width_ = 1.0 / static_cast<double>(half_width_);
}

SincKernel SincKernel::of(const ResampleConfig& config) {
    return SincKernel(config.sinc_half_width, config.sinc_table_size, config.sinc_kaiser_beta);
}

double SincKernel::fill_taps(double frac, std::span<double> taps) const {
    return kernel_taps(avx2_loops(), *this, frac, taps.data());
}

double read_sinc(std::span<const float> values, const SincKernel& kernel, double t) {
    const std::int64_t i0 = numeric::floor_to<std::int64_t>(t);
    const auto size = static_cast<std::int64_t>(values.size());
    if (t == static_cast<double>(i0)) return (i0 >= 0 && i0 < size) ? values[static_cast<std::size_t>(i0)] : 0.0;
    const std::int64_t hw = kernel.half_width();
    const double frac = t - static_cast<double>(i0);
    const double s0 = std::sin(pi * frac);
    double acc = 0.0, total = 0.0;
    for (std::int64_t k = 1 - hw; k <= hw; ++k) {
        const std::int64_t idx = i0 + k;
        const double d = t - static_cast<double>(idx);
        const double pd = pi * d;
        const double s = std::abs(pd) < 1e-12 ? 1.0 : ((k & 1) != 0 ? -s0 : s0) / pd;
        const double g = s * kernel.window(d);
        total += g;
        if (idx >= 0 && idx < size) acc += g * values[static_cast<std::size_t>(idx)];
    }
    return total != 0.0 ? acc / total : 0.0;
}

BandLimitedReader::Table BandLimitedReader::tabulate(const SincKernel& kernel, double a) {
    a = numeric::clamp(a, 0.001, 1.0);
    Table table;
    table.scale = a;
    const std::int64_t points = kernel.half_width() * table_steps;
    std::vector<double> values(static_cast<std::size_t>(points + 2), 0.0);
    for (std::int64_t i = 0; i < points; ++i) {
        const double d = static_cast<double>(i) / static_cast<double>(table_steps);
        const double apd = a * pi * d;
        values[static_cast<std::size_t>(i)] = (std::abs(apd) < 1e-12 ? 1.0 : std::sin(apd) / apd) * kernel.window(d);
    }
    // Reads take points 0 ... points (and the one after each).
    table.row = kernel.half_width() + 1;
    const auto row = static_cast<std::size_t>(table.row);
    table.pairs.assign(2 * static_cast<std::size_t>(table_steps) * row, 0.0);
    for (std::size_t i = 0; i <= static_cast<std::size_t>(points); ++i) {
        table.pairs[pair_at(i, row)] = values[i];
        table.pairs[pair_at(i, row) + 1] = values[i + 1];
    }
    return table;
}

BandLimitedReader::BandLimitedReader(const SincKernel& kernel, std::span<const Table> tables)
    : kernel_(kernel), tables_(tables), cos_(static_cast<std::size_t>(rotations * 2 * kernel.half_width())),
      sin_(static_cast<std::size_t>(rotations * 2 * kernel.half_width())), taps_(static_cast<std::size_t>(2 * kernel.half_width())),
      vector_(avx2_loops()) {
    std::fill(std::begin(rotation_scale_), std::end(rotation_scale_), -1.0);
}

const BandLimitedReader::Table* BandLimitedReader::table_of(double a) {
    if (a != table_scale_) {
        table_ = nullptr;
        for (auto it = tables_.rbegin(); it != tables_.rend(); ++it)
            if (it->scale == a) {
                table_ = &*it;
                break;
            }
        table_scale_ = a;
    }
    return table_;
}

std::size_t BandLimitedReader::rotation_of(double a) const {
    for (std::size_t j = 0; j < rotations; ++j)
        if (rotation_scale_[j] == a) return j;
    return rotations;
}

double BandLimitedReader::read(std::span<const double> values, double t, double a) {
    a = numeric::clamp(a, 0.001, 1.0);
    const std::int64_t i0 = numeric::floor_to<std::int64_t>(t);
    const auto size = static_cast<std::int64_t>(values.size());
    if (a == 1.0 && t == static_cast<double>(i0))
        return (i0 >= 0 && i0 < size) ? values[static_cast<std::size_t>(i0)] : 0.0;
    const std::int64_t hw = kernel_.half_width();
    const std::int64_t count = 2 * hw;
    double* taps = taps_.data();
    const Table* table = table_of(a);
    // The taps depend on the scale and on d0 (the first tap's distance), or at full band
    // without a table on the fraction alone: a read that shares them with the last one
    // reuses its taps.
    const double d0 = t - static_cast<double>(i0 + 1 - hw);
    const double at = table == nullptr && a == 1.0 ? t - static_cast<double>(i0) : d0;
    if (!(a == taps_scale_ && at == taps_at_)) {
        if (table != nullptr) {
            total_ = table_taps(vector_, *table, d0, count, taps);
        } else if (a == 1.0) {
            total_ = kernel_taps(vector_, kernel_, at, taps);
        } else {
            std::size_t j = rotation_of(a);
            if (j == rotations) {
                j = 0;
                rotate(a, count, cos_.data(), sin_.data());
                rotation_scale_[0] = a;
            }
            const auto offset = static_cast<std::size_t>(count) * j;
            const Rotation r{d0, a * pi, std::sin(a * pi * d0), std::cos(a * pi * d0), cos_.data() + offset, sin_.data() + offset};
            total_ = rotation_taps(vector_, kernel_, r, count, taps);
        }
        taps_scale_ = a;
        taps_at_ = at;
    }
    const double acc = dot_taps(vector_, taps, count, values, i0 + 1 - hw);
    return total_ != 0.0 ? acc / total_ : 0.0;
}

void BandLimitedReader::read(std::span<const double> values, std::span<const double> t, std::span<const double> a,
                             std::span<double> out) {
    const std::size_t n = std::min({t.size(), a.size(), out.size()});
    for (std::size_t k = 0; k < n; ++k) {
#if defined(ZANDREL_VOCREST_SINC_AVX2)
        const double ak = numeric::clamp(a[k], 0.001, 1.0);
        if (ak != 1.0 && vector_ && rotation_of(ak) == rotations && table_of(ak) == nullptr) {
            // The rotations of this read's scale and the next new ones, four at once.
            double scales[rotations];
            std::size_t found = 0;
            for (std::size_t f = k; f < n && found < rotations; ++f) {
                const double af = numeric::clamp(a[f], 0.001, 1.0);
                if (af == 1.0 || std::find(scales, scales + found, af) != scales + found || table_of(af) != nullptr) continue;
                scales[found++] = af;
            }
            for (std::size_t j = found; j < rotations; ++j) scales[j] = scales[0];
            rotate4_avx2(scales, 2 * kernel_.half_width(), cos_.data(), sin_.data());
            std::copy(scales, scales + rotations, rotation_scale_);
        }
#endif
        out[k] = read(values, t[k], a[k]);
    }
}

double read_band_limited(std::span<const double> values, const SincKernel& kernel, double t, double a) {
    BandLimitedReader reader(kernel);
    return reader.read(values, t, a);
}

void read_sinc_run(std::span<const float> values, const SincKernel& kernel, double t0,
                   std::span<double> out) {
    const std::int64_t i0 = numeric::floor_to<std::int64_t>(t0);
    const auto size = static_cast<std::int64_t>(values.size());
    const double frac = t0 - static_cast<double>(i0);
    if (frac == 0.0 || !(frac < 1.0)) {
        for (std::size_t n = 0; n < out.size(); ++n) {
            const std::int64_t idx = i0 + static_cast<std::int64_t>(n);
            out[n] = (frac == 0.0 && idx >= 0 && idx < size) ? values[static_cast<std::size_t>(idx)] : 0.0;
        }
        return;
    }
    const std::int64_t hw = kernel.half_width();
    double taps[2 * max_taps];
    const bool vector = avx2_loops();
    const double total = kernel_taps(vector, kernel, frac, taps);
    dot_taps_run(vector, taps, 2 * hw, values, i0 + 1 - hw, out);
    for (double& y : out) y = total != 0.0 ? y / total : 0.0;
}

}  // namespace zandrel_vocrest_render::resample
