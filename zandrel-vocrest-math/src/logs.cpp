// Block logarithms. log1p: the argument goes to double, 1 + x is split into 2^k * m with m in
// [sqrt(1/2), sqrt(2)), and log(m) = 2 atanh((m - 1) / (m + 1)) is summed as a series to s^8
// (s = the square of that ratio, at most 0.0295: relative error below 1e-14), with the rounding
// of 1 + x put back by (x - (u - 1)) / u. Rounding that double to float gives the correctly
// rounded result but for the rarest ties. sum_of_logs: the product of the inputs' mantissas and
// the sum of their exponents, one logarithm at the end.
#include "zandrel_vocrest_math/logs.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zandrel_vocrest_math::logs {

namespace {

constexpr std::uint64_t sqrt_half_bits = 0x3fe6a09e667f3bcdULL;
constexpr std::uint64_t exponent_magic = 0x4330000000000000ULL;  // 2^52 as bits
constexpr double two_52 = 4503599627370496.0;
constexpr double ln2 = 0.6931471805599453094;
constexpr double c17 = 1.0 / 17.0, c15 = 1.0 / 15.0, c13 = 1.0 / 13.0, c11 = 1.0 / 11.0, c9 = 1.0 / 9.0,
                 c7 = 1.0 / 7.0, c5 = 1.0 / 5.0, c3 = 1.0 / 3.0;

bool in_fast_range(float x) {
    return x >= 0.0f && x <= FLT_MAX;
}

// log(1 + a) for a finite float a >= 0, taken in double.
double log1p_core(double a) {
    const double u = a + 1.0;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
    const std::uint64_t k = (bits - sqrt_half_bits) >> 52;
    const double m = std::bit_cast<double>(bits - (k << 52));
    const double kd = std::bit_cast<double>(k | exponent_magic) - two_52;
    const double f = (m - 1.0) / (m + 1.0);
    const double s = f * f;
    double q = c17;
    q = q * s + c15;
    q = q * s + c13;
    q = q * s + c11;
    q = q * s + c9;
    q = q * s + c7;
    q = q * s + c5;
    q = q * s + c3;
    q = q * s + 1.0;
    const double c = (a - (u - 1.0)) / u;
    return kd * ln2 + (f + f) * q + c;
}

float log1p_one(float x) {
    // log1p keeps the sign of its argument, -0 included.
    return in_fast_range(x) ? static_cast<float>(std::copysign(log1p_core(x), static_cast<double>(x)))
                            : std::log1p(x);
}

void log1p_plain(const float* x, float* out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) out[k] = log1p_one(x[k]);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void log1p_avx2(const float* x, float* out, std::size_t n) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256i sqrt_half = _mm256_set1_epi64x(static_cast<long long>(sqrt_half_bits));
    const __m256i magic = _mm256_set1_epi64x(static_cast<long long>(exponent_magic));
    const __m256d magic_value = _mm256_set1_pd(two_52);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d largest = _mm256_set1_pd(static_cast<double>(FLT_MAX));
    const __m256d sign = _mm256_set1_pd(-0.0);
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(x + k));
        const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(a, zero, _CMP_GE_OQ), _mm256_cmp_pd(a, largest, _CMP_LE_OQ));
        if (_mm256_movemask_pd(ok) != 0xf) {
            log1p_plain(x + k, out + k, 4);
            continue;
        }
        const __m256d u = _mm256_add_pd(a, one);
        const __m256i bits = _mm256_castpd_si256(u);
        const __m256i e = _mm256_srli_epi64(_mm256_sub_epi64(bits, sqrt_half), 52);
        const __m256d m = _mm256_castsi256_pd(_mm256_sub_epi64(bits, _mm256_slli_epi64(e, 52)));
        const __m256d kd = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(e, magic)), magic_value);
        const __m256d f = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
        const __m256d s = _mm256_mul_pd(f, f);
        __m256d q = _mm256_set1_pd(c17);
        q = _mm256_add_pd(_mm256_mul_pd(q, s), _mm256_set1_pd(c15));
        q = _mm256_add_pd(_mm256_mul_pd(q, s), _mm256_set1_pd(c13));
        q = _mm256_add_pd(_mm256_mul_pd(q, s), _mm256_set1_pd(c11));
        q = _mm256_add_pd(_mm256_mul_pd(q, s), _mm256_set1_pd(c9));
        q = _mm256_add_pd(_mm256_mul_pd(q, s), _mm256_set1_pd(c7));
        q = _mm256_add_pd(_mm256_mul_pd(q, s), _mm256_set1_pd(c5));
        q = _mm256_add_pd(_mm256_mul_pd(q, s), _mm256_set1_pd(c3));
        q = _mm256_add_pd(_mm256_mul_pd(q, s), one);
        const __m256d c = _mm256_div_pd(_mm256_sub_pd(a, _mm256_sub_pd(u, one)), u);
        const __m256d r = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(kd, _mm256_set1_pd(ln2)),
                                                      _mm256_mul_pd(_mm256_add_pd(f, f), q)),
                                        c);
        _mm_storeu_ps(out + k, _mm256_cvtpd_ps(_mm256_or_pd(r, _mm256_and_pd(a, sign))));
    }
    log1p_plain(x + k, out + k, n - k);
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2") != 0;
    return yes;
}
#endif

}  // namespace

void log1p_many(std::span<const float> x, std::span<float> out) {
    const std::size_t n = x.size() < out.size() ? x.size() : out.size();
#if defined(__x86_64__)
    if (has_avx2()) {
        log1p_avx2(x.data(), out.data(), n);
        return;
    }
#endif
    log1p_plain(x.data(), out.data(), n);
}

double sum_of_logs(std::span<const double> x) {
    // Four running products of mantissas in [1/2, 1), brought back to [1/2, 1) every 32 steps
    // (so they stay far from underflow); exponents summed exactly as integers.
    constexpr std::uint64_t mantissa_mask = 0x000fffffffffffffULL;
    constexpr std::uint64_t half_bits = 0x3fe0000000000000ULL;
    constexpr double ln2_high = 0.693145751953125;  // few bits: times any exponent sum, exact
    constexpr double ln2_low = 1.42860682030941723212e-6;
    auto split = [&](double v, std::int64_t& exponent) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
        exponent += static_cast<std::int64_t>(bits >> 52) - 1022;
        return std::bit_cast<double>((bits & mantissa_mask) | half_bits);
    };
    auto normal = [](double v) { return v >= DBL_MIN && v <= DBL_MAX; };
    double product[4] = {1.0, 1.0, 1.0, 1.0};
    std::int64_t exponent = 0;
    double others = 0.0;  // inputs outside the normal positive range, by the standard log
    std::size_t steps = 0;
    std::size_t k = 0;
    for (; k < x.size(); ++k) {
        const double v = x[k];
        if (normal(v)) {
            double& p = product[k & 3];
            p *= split(v, exponent);
        } else {
            others += std::log(v);
        }
        if (++steps == 128) {
            for (double& p : product) p = split(p, exponent);
            steps = 0;
        }
    }
    double total = 0.0;
    for (double p : product) {
        p = split(p, exponent);
        total += std::log(p);
    }
    const double e = static_cast<double>(exponent);
    return e * ln2_high + (total + e * ln2_low) + others;
}

}  // namespace zandrel_vocrest_math::logs
