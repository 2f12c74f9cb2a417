// Frame analysis. Sections: geometry · YIN pass · re-centring · edge pass · spectral pass (levels,
// flatness, mel bands, cepstrum, envelope peaks, fluxes)
#include "zandrel_vocrest_analysis/frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/parallel.h"
#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/logs.h"
#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_analysis::frames {

namespace num = zandrel_vocrest_math::numeric;
namespace fft = zandrel_vocrest_math::fft;

namespace {

std::size_t nearest(double x) {
    return x < 0.0 ? 0 : num::round_to<std::size_t>(x);
}

std::size_t power_of_two_at_least(std::size_t x) {
    std::size_t p = 1;
    while (p < x) p <<= 1;
    return p;
}

// Copies `out.size()` samples starting at `start` (may be negative or past the end), zeros outside.
void read_segment(std::span<const float> samples, std::int64_t start, std::span<float> out) {
    const std::int64_t length = static_cast<std::int64_t>(samples.size());
    const std::int64_t count = static_cast<std::int64_t>(out.size());
    const std::int64_t lo = std::clamp<std::int64_t>(-start, 0, count);
    const std::int64_t hi = std::clamp<std::int64_t>(length - start, 0, count);
    std::fill(out.begin(), out.begin() + lo, 0.0f);
    if (hi > lo) std::copy(samples.begin() + (start + lo), samples.begin() + (start + hi), out.begin() + lo);
    std::fill(out.begin() + std::max(hi, lo), out.end(), 0.0f);
}

// ---- YIN pass -------------------------------------------------------------------

struct YinPlan {
    std::size_t window = 0;
    std::size_t max_lag = 0;
    std::size_t min_lag = 2;
    std::size_t size = 0;
    std::size_t hop = 1;
};

struct YinScratch {
    std::unique_ptr<fft::RealFft> fft;
    std::vector<float> head;         // first W samples, zero padded to the FFT size
    std::vector<float> padded;       // the segment (W + max_lag samples), zero padded
    std::vector<fft::Complex> a, b;  // half spectra
    std::vector<float> r;            // correlation
    std::vector<double> d;           // normalised difference (max_lag + 2)
    std::vector<double> raw;         // level-matched difference, placing each dip's lag (max_lag + 2)
    std::vector<double> e_tau;       // energy of the W samples from each lag on (max_lag + 2)
    std::vector<double> running;     // running sum of the difference up to each lag (max_lag + 2)
    std::vector<Candidate> found;
};

YinScratch make_yin_scratch(const YinPlan& plan) {
    YinScratch s;
    s.fft = std::make_unique<fft::RealFft>(plan.size);
    s.head.assign(plan.size, 0.0f);
    s.padded.assign(plan.size, 0.0f);
    s.a.resize(plan.size / 2 + 1);
    s.b.resize(plan.size / 2 + 1);
    s.r.resize(plan.size);
    s.d.resize(plan.max_lag + 2);
    s.raw.resize(plan.max_lag + 2);
    s.e_tau.resize(plan.max_lag + 2);
    s.running.resize(plan.max_lag + 2);
    s.found.reserve(plan.max_lag);
    return s;
}

bool yin_vector_loops();

#if defined(__GNUC__) && defined(__x86_64__)
// b[k] = conj(a[k]) b[k] for k from 0, eight bins at a time, each lane by the operations of
// Complex's product (the conjugate's imaginary part negated, each product rounded, then the
// difference and the sum). Returns the first bin not done.
__attribute__((target("avx"))) std::size_t conjugate_products_avx(const fft::Complex* a, fft::Complex* b,
                                                                    std::size_t bins) {
    static_assert(sizeof(fft::Complex) == 2 * sizeof(float));
    const __m256 sign = _mm256_set1_ps(-0.0f);
    std::size_t k = 0;
    for (; k + 8 <= bins; k += 8) {
        const __m256 a0 = _mm256_loadu_ps(&a[k].re), a1 = _mm256_loadu_ps(&a[k + 4].re);
        const __m256 b0 = _mm256_loadu_ps(&b[k].re), b1 = _mm256_loadu_ps(&b[k + 4].re);
        // Real and imaginary parts apart (lanes in the order 0 1 4 5 2 3 6 7 of the bins, the
        // same for both operands, undone below).
        const __m256 ar = _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 ai = _mm256_xor_ps(_mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)), sign);
        const __m256 br = _mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 bi = _mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 re = _mm256_sub_ps(_mm256_mul_ps(ar, br), _mm256_mul_ps(ai, bi));
        const __m256 im = _mm256_add_ps(_mm256_mul_ps(ai, br), _mm256_mul_ps(ar, bi));
        _mm256_storeu_ps(&b[k].re, _mm256_unpacklo_ps(re, im));
        _mm256_storeu_ps(&b[k + 4].re, _mm256_unpackhi_ps(re, im));
    }
    return k;
}
#endif

// r(tau) = sum_{j<W} x[j] x[j + tau] over `segment` (the front of `s.padded`), by correlation
// in the frequency domain: its first W samples are copied into `s.head`.
void correlate_head(YinScratch& s, std::span<const float> segment, std::size_t W) {
    std::copy(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(W), s.head.begin());
    s.fft->forward(s.head, s.a);
    s.fft->forward(s.padded, s.b);
    std::size_t k = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (yin_vector_loops()) k = conjugate_products_avx(s.a.data(), s.b.data(), s.a.size());
#endif
    for (; k < s.a.size(); ++k) s.b[k] = s.a[k].conj() * s.b[k];
    s.fft->inverse(s.b, s.r);
}

// Sorts `found` by score (stable) and keeps the first `max_candidates` in `out`; the
// shortest-period candidate within `shortest_keep_dip` of the best is always kept (it takes
// the last place when the list is full), so a perfectly periodic tone whose multiples all
// score alike keeps its true period.
void keep_best(std::vector<Candidate>& found, const FrameConfig& config, std::vector<Candidate>& out) {
    out.clear();
    if (found.empty()) return;
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& l, const Candidate& r) { return l.score < r.score; });
    const float bound = found.front().score + config.shortest_keep_dip;
    const Candidate* shortest = nullptr;
    for (const auto& c : found)
        if (c.score < bound && (!shortest || c.lag < shortest->lag)) shortest = &c;
    const std::size_t keep = std::min<std::size_t>(found.size(), config.max_candidates);
    out.assign(found.begin(), found.begin() + keep);
    if (shortest && std::find(out.begin(), out.end(), *shortest) == out.end()) {
        if (out.size() == config.max_candidates && !out.empty()) out.pop_back();
        out.push_back(*shortest);
    }
}

enum class Scores { as_found, not_below_zero };

// One minus the correlation of the window's samples with those a lag later, normalised by
// both sides' energies (`e0`, `e_tau`): a difference with the level of each side matched.
double matched_difference(double e0, double e_tau, float r) {
    const double product = e0 * std::max(e_tau, 0.0);
    return product > 0.0 ? 1.0 - static_cast<double>(r) / std::sqrt(product) : 1.0;
}

// The per-lag quotients of a difference pass, lags 1 .. max_lag: the level-matched difference
// from the energies `e_tau` and the correlation `r` into `raw`, and the cumulative-mean
// normalisation of `difference` by `running` into `d`. The sums that run over the lags are
// taken before, lag after lag; what is left holds no chain from one lag to the next and runs
// four lags at a time where the machine has the vector instructions. Each lane takes the same
// correctly rounded operations as the scalar form, so both give the same values to the bit.
#if defined(__GNUC__) && defined(__x86_64__)
#define ZANDREL_VOCREST_YIN_AVX 1
__attribute__((target("avx"))) std::size_t matched_differences_avx(double e0, const double* e_tau, const float* r,
                                                                     std::size_t max_lag, double* raw) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), level = _mm256_set1_pd(e0);
    std::size_t tau = 1;
    for (; tau + 3 <= max_lag; tau += 4) {
        // The energy as it is, where the scalar form takes std::max(e, 0.0): a side below
        // zero (rounding) gives a product that is not positive, as zero does, so 1 either way.
        const __m256d product = _mm256_mul_pd(level, _mm256_loadu_pd(e_tau + tau));
        const __m256d quotient = _mm256_div_pd(_mm256_cvtps_pd(_mm_loadu_ps(r + tau)), _mm256_sqrt_pd(product));
        const __m256d matched = _mm256_sub_pd(one, quotient);
        _mm256_storeu_pd(raw + tau, _mm256_blendv_pd(one, matched, _mm256_cmp_pd(product, zero, _CMP_GT_OQ)));
    }
    return tau;
}

__attribute__((target("avx"))) std::size_t normalised_by_running_avx(const double* difference, const double* running,
                                                                       std::size_t max_lag, double* d) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), four = _mm256_set1_pd(4.0);
    __m256d lags = _mm256_set_pd(4.0, 3.0, 2.0, 1.0);
    std::size_t tau = 1;
    for (; tau + 3 <= max_lag; tau += 4) {
        const __m256d sum = _mm256_loadu_pd(running + tau);
        const __m256d value = _mm256_div_pd(_mm256_mul_pd(lags, _mm256_loadu_pd(difference + tau)), sum);
        _mm256_storeu_pd(d + tau, _mm256_blendv_pd(one, value, _mm256_cmp_pd(sum, zero, _CMP_GT_OQ)));
        lags = _mm256_add_pd(lags, four);
    }
    return tau;
}
#endif

bool yin_vector_loops() {
#if defined(ZANDREL_VOCREST_YIN_AVX)
    static const bool machine_has_avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return machine_has_avx && zandrel_vocrest_math::resample::vector_width() != zandrel_vocrest_math::resample::VectorWidth::portable;
#else
    return false;
#endif
}

void matched_differences(double e0, const double* e_tau, const float* r, std::size_t max_lag, double* raw) {
    std::size_t tau = 1;
#if defined(ZANDREL_VOCREST_YIN_AVX)
    if (yin_vector_loops()) tau = matched_differences_avx(e0, e_tau, r, max_lag, raw);
#endif
    for (; tau <= max_lag; ++tau) raw[tau] = matched_difference(e0, e_tau[tau], r[tau]);
}

// d[tau] = tau * difference[tau] / running[tau], 1 where the running sum is not positive;
// `d` may be `difference`.
void normalised_by_running(const double* difference, const double* running, std::size_t max_lag, double* d) {
    std::size_t tau = 1;
#if defined(ZANDREL_VOCREST_YIN_AVX)
    if (yin_vector_loops()) tau = normalised_by_running_avx(difference, running, max_lag, d);
#endif
    for (; tau <= max_lag; ++tau)
        d[tau] = running[tau] > 0.0 ? static_cast<double>(tau) * difference[tau] / running[tau] : 1.0;
}

// The offset of the vertex of the parabola through (-1, a), (0, b), (1, c), within half a step.
double vertex_offset(double a, double b, double c) {
    const double den = a - 2.0 * b + c;
    return std::fabs(den) > 1e-12 ? num::clamp((a - c) / (2.0 * den), -0.5, 0.5) : 0.0;
}

// The dips of the normalised difference `d` below the candidate threshold, the best of them
// written to `out`. Each dip's score is read at the vertex of the parabola through it and its
// two neighbours; its lag is placed the same way on `raw`, the level-matched difference (one
// minus the normalised correlation), at that curve's own low point next to the dip. The
// normalisation divides by a running mean that rises through the dip and so tilts it towards
// shorter lags, the more the deeper the dip's floor lies: on a breathy voice the period came
// out up to 60 cents sharp. The plain difference is free of that tilt but not of another: where
// the level rises or falls under the window it grows or shrinks with the lag, and the first
// periods of spoken words moved; the level-matched difference has neither.
void dip_candidates(std::span<const double> d, std::span<const double> raw, std::size_t min_lag,
                    std::size_t max_lag, const FrameConfig& config, Scores scores, std::vector<Candidate>& found,
                    std::vector<Candidate>& out) {
    found.clear();
    const double threshold = config.candidate_threshold;
    const std::size_t lowest = std::max<std::size_t>(min_lag, 1);
    for (std::size_t tau = lowest; tau + 1 <= max_lag; ++tau) {
        const double a = d[tau - 1], b = d[tau], c = d[tau + 1];
        if (!(b < threshold && b <= a && b < c)) continue;
        const double score = b - 0.25 * (a - c) * vertex_offset(a, b, c);
        // The tilt moves the low point by a few samples at most: walk down `raw` from the
        // dip, a step at a time while it keeps falling, a few steps at most.
        std::size_t at = tau;
        for (int step = 0; step < 4 && at > lowest && raw[at - 1] < raw[at]; ++step) --at;
        for (int step = 0; step < 4 && at + 2 <= max_lag && raw[at + 1] < raw[at]; ++step) ++at;
        const double delta = vertex_offset(raw[at - 1], raw[at], raw[at + 1]);
        found.push_back({static_cast<float>(static_cast<double>(at) + delta),
                         static_cast<float>(scores == Scores::not_below_zero ? std::max(score, 0.0) : score)});
    }
    keep_best(found, config, out);
}

// Positions measured side by side by one worker. Each position's running sums (the head's
// energy, and the difference with its cumulative sum over the lags) are chains in which every
// term waits for the one before; taken alone a position waits on them, while the chains of
// several positions run at once. Each chain still adds its own terms in its own order, so a
// position's values are the same whatever group it falls in.
constexpr std::size_t yin_group = 4;

// energy[q] = the sum of the squares of x[q][0 .. n), in order, for each of L positions.
template <std::size_t L>
void energies(const float* const* x, std::size_t n, double* energy) {
    double sum[L] = {};
    for (std::size_t j = 0; j < n; ++j)
#pragma GCC unroll 4
        for (std::size_t q = 0; q < L; ++q) sum[q] += static_cast<double>(x[q][j]) * x[q][j];
    for (std::size_t q = 0; q < L; ++q) energy[q] = sum[q];
}

// The difference of each of L positions (segments x[q], head energies e0[q], correlations in
// s[q].r) and, in the same pass, the running sums of its cumulative-mean normalisation (the
// two sums side by side, each in its own order as two passes would take them).
template <std::size_t L>
void differences(const float* const* x, const double* e0, std::size_t W, std::size_t max_lag, YinScratch* s) {
    double e_tau[L], running[L];
    const float* r[L];
    double *d[L], *energy[L], *sums[L];
    for (std::size_t q = 0; q < L; ++q) {
        e_tau[q] = e0[q];
        running[q] = 0.0;
        r[q] = s[q].r.data();
        d[q] = s[q].d.data();
        energy[q] = s[q].e_tau.data();
        sums[q] = s[q].running.data();
        d[q][0] = 1.0;
    }
    for (std::size_t tau = 1; tau <= max_lag; ++tau) {
#pragma GCC unroll 4
        for (std::size_t q = 0; q < L; ++q) {
            const float* xq = x[q];
            e_tau[q] += static_cast<double>(xq[tau + W - 1]) * xq[tau + W - 1] -
                        static_cast<double>(xq[tau - 1]) * xq[tau - 1];
            const double difference = std::max(e0[q] + e_tau[q] - 2.0 * static_cast<double>(r[q][tau]), 0.0);
            energy[q][tau] = e_tau[q];
            running[q] += difference;
            sums[q][tau] = running[q];
            d[q][tau] = difference;
        }
    }
}

// The candidates of positions first .. first + count - 1 (count at most `yin_group`), each
// best first, written to out[q] (cleared first); s[q] is the scratch of the q-th.
void yin_positions(std::span<const float> samples, const YinPlan& plan, const FrameConfig& config,
                   std::size_t first, std::size_t count, YinScratch* s, std::vector<Candidate>* out) {
    const std::size_t W = plan.window;
    const std::size_t max_lag = plan.max_lag;
    const std::size_t length = W + max_lag;
    const float* x[yin_group];
    for (std::size_t q = 0; q < count; ++q) {
        out[q].clear();
        const std::int64_t start = static_cast<std::int64_t>((first + q) * plan.hop) -
                                   static_cast<std::int64_t>(length / 2);
        // The segment is read into the front of the padded buffer, whose tail stays zero.
        read_segment(samples, start, std::span<float>(s[q].padded.data(), length));
        x[q] = s[q].padded.data();
    }
    // The energy of the head (its first W terms) and, as the same running sum carried on, of
    // the whole segment, which only tells a silent segment: no segment whose head already
    // reaches the bound can fall below it, as adding squares never lowers the sum, so the
    // rest of the sum is only taken when the head is that quiet.
    double e0[yin_group];
    if (count == yin_group) energies<yin_group>(x, W, e0);
    else
        for (std::size_t q = 0; q < count; ++q) energies<1>(x + q, W, e0 + q);
    const double quiet = static_cast<double>(length) * 1e-10;
    bool silent[yin_group] = {};
    for (std::size_t q = 0; q < count; ++q) {
        if (e0[q] >= quiet) continue;
        double energy = e0[q];
        for (std::size_t j = W; j < length; ++j) energy += static_cast<double>(x[q][j]) * x[q][j];
        silent[q] = energy < quiet;
    }
    for (std::size_t q = 0; q < count; ++q)
        if (!silent[q]) correlate_head(s[q], std::span<const float>(x[q], length), W);

    // A silent position's sums are taken with the others' and left unread.
    if (count == yin_group) differences<yin_group>(x, e0, W, max_lag, s);
    else
        for (std::size_t q = 0; q < count; ++q) differences<1>(x + q, e0 + q, W, max_lag, s + q);
    for (std::size_t q = 0; q < count; ++q) {
        if (silent[q]) continue;
        matched_differences(e0[q], s[q].e_tau.data(), s[q].r.data(), max_lag, s[q].raw.data());
        normalised_by_running(s[q].d.data(), s[q].running.data(), max_lag, s[q].d.data());
        dip_candidates(s[q].d, s[q].raw, plan.min_lag, max_lag, config, Scores::as_found, s[q].found, out[q]);
    }
}

// ---- edge pass --------------------------------------------------------------------
//
// A frame at the start or end of a voiced run sees a segment whose energy lies nearly all
// on one side: the voice rises out of silence (often by 10 dB a period) or dies into it.
// The difference function of the whole window then compares small samples with large ones
// and finds no dip, although the periods at the edge are clear. Such frames get a second
// measurement: a shorter window centred on the frame, whose difference is taken with the
// level of each side matched (one minus the normalised correlation), so a rising or falling
// level does not hide the period. Its candidates join the frame's list by their own scores;
// every other frame keeps its whole-window list untouched.

struct EdgePlan {
    std::size_t window = 0;   // the shorter window
    std::size_t max_lag = 0;
    std::size_t min_lag = 2;
    std::size_t size = 0;     // FFT size, at least window + max_lag
    std::size_t hop = 1;
    std::size_t reach = 1;    // hop blocks on each side of the frame weighed for the lopsidedness
};

// Quieter side's share of the louder side's energy under which a frame counts as an edge
// (13 dB), and the shorter window as a share of the whole one.
constexpr double edge_side_share = 0.05;
constexpr double edge_window_share = 0.75;

// Energy of the hop-long block centred on each frame.
std::vector<double> block_energies(std::span<const float> samples, std::size_t hop, std::size_t frames) {
    std::vector<double> out(frames, 0.0);
    const std::int64_t length = static_cast<std::int64_t>(samples.size());
    const std::int64_t h = static_cast<std::int64_t>(hop);
    zandrel_vocrest_math::mapped_pages::ReleaseBehind read(samples);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(i) * h - h / 2, 0);
        const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(i) * h - h / 2 + h, length);
        double sum = 0.0;
        for (std::int64_t j = lo; j < hi; ++j) sum += static_cast<double>(samples[j]) * samples[j];
        out[i] = sum;
        read.passed(static_cast<std::size_t>(std::max<std::int64_t>(hi, 0)));
    }
    return out;
}

// Whether frame i's energy lies nearly all before or all after it.
bool lopsided(std::span<const double> blocks, std::size_t i, const EdgePlan& plan, double floor) {
    double before = 0.0, after = 0.0;
    for (std::size_t k = 1; k <= plan.reach; ++k) {
        if (i >= k) before += blocks[i - k];
        if (i + k < blocks.size()) after += blocks[i + k];
    }
    const double louder = std::max(before, after), quieter = std::min(before, after);
    return louder > floor && quieter < edge_side_share * louder;
}

// The energies of L segments x[q] (head energies e0[q]) over the W samples from each lag on,
// into s[q].e_tau, each a running sum in lag order.
template <std::size_t L>
void lagged_energies(const float* const* x, const double* e0, std::size_t W, std::size_t max_lag, YinScratch* s) {
    double e_tau[L];
    double* into[L];
    for (std::size_t q = 0; q < L; ++q) {
        e_tau[q] = e0[q];
        into[q] = s[q].e_tau.data();
    }
    for (std::size_t tau = 1; tau <= max_lag; ++tau)
#pragma GCC unroll 4
        for (std::size_t q = 0; q < L; ++q) {
            const float* xq = x[q];
            e_tau[q] += static_cast<double>(xq[tau + W - 1]) * xq[tau + W - 1] -
                        static_cast<double>(xq[tau - 1]) * xq[tau - 1];
            into[q][tau] = e_tau[q];
        }
}

// The running sums of L level-matched differences s[q].raw into s[q].running, in lag order.
template <std::size_t L>
void running_sums(std::size_t max_lag, YinScratch* s) {
    double running[L] = {};
    const double* raw[L];
    double* into[L];
    for (std::size_t q = 0; q < L; ++q) {
        raw[q] = s[q].raw.data();
        into[q] = s[q].running.data();
    }
    for (std::size_t tau = 1; tau <= max_lag; ++tau)
#pragma GCC unroll 4
        for (std::size_t q = 0; q < L; ++q) {
            running[q] += raw[q][tau];
            into[q][tau] = running[q];
        }
}

// Candidates of the level-matched difference of the shorter window whose span for lag
// guesses[q] is centred on sample centres[q], best first, written to *out[q] (cleared first),
// for count (at most `yin_group`) measurements side by side as the YIN pass takes its
// positions; s[q] is the scratch of the q-th.
void edge_measures(std::span<const float> samples, const EdgePlan& plan, const FrameConfig& config,
                   const std::int64_t* centres, const std::size_t* guesses, std::size_t count, YinScratch* s,
                   std::vector<Candidate>* const* out) {
    const std::size_t W = plan.window;
    const std::size_t max_lag = plan.max_lag;
    const float* x[yin_group];
    for (std::size_t q = 0; q < count; ++q) {
        out[q]->clear();
        const std::int64_t start = centres[q] - static_cast<std::int64_t>((W + guesses[q]) / 2);
        // The segment is read into the front of the padded buffer, whose tail stays zero.
        read_segment(samples, start, std::span<float>(s[q].padded.data(), W + max_lag));
        x[q] = s[q].padded.data();
    }
    double e0[yin_group];
    if (count == yin_group) energies<yin_group>(x, W, e0);
    else
        for (std::size_t q = 0; q < count; ++q) energies<1>(x + q, W, e0 + q);
    // A quiet head gives no candidates; its sums are taken with the others' and left unread.
    bool quiet[yin_group] = {};
    for (std::size_t q = 0; q < count; ++q) {
        quiet[q] = e0[q] < static_cast<double>(W) * 1e-10;
        if (!quiet[q]) correlate_head(s[q], std::span<const float>(x[q], W + max_lag), W);
    }
    if (count == yin_group) lagged_energies<yin_group>(x, e0, W, max_lag, s);
    else
        for (std::size_t q = 0; q < count; ++q) lagged_energies<1>(x + q, e0 + q, W, max_lag, s + q);
    for (std::size_t q = 0; q < count; ++q)
        if (!quiet[q]) matched_differences(e0[q], s[q].e_tau.data(), s[q].r.data(), max_lag, s[q].raw.data());
    if (count == yin_group) running_sums<yin_group>(max_lag, s);
    else
        for (std::size_t q = 0; q < count; ++q) running_sums<1>(max_lag, s + q);
    for (std::size_t q = 0; q < count; ++q) {
        if (quiet[q]) continue;
        s[q].d[0] = 1.0;
        normalised_by_running(s[q].raw.data(), s[q].running.data(), max_lag, s[q].d.data());
        dip_candidates(s[q].d, s[q].raw, plan.min_lag, max_lag, config, Scores::not_below_zero, s[q].found, *out[q]);
    }
}

// Adds the shorter window's candidates to the lists of the frames at the edges of voiced runs.
CandidateLists with_edge_candidates(std::span<const float> samples, const Geometry& g, const FrameConfig& config,
                                    CandidateLists lists) {
    const std::size_t n = lists.size();
    EdgePlan plan;
    plan.window = std::max<std::size_t>(nearest(static_cast<double>(g.yin_window) * edge_window_share), 1);
    plan.max_lag = g.max_lag;
    plan.min_lag = g.min_lag;
    plan.size = std::max<std::size_t>(power_of_two_at_least(plan.window + plan.max_lag), 2);
    plan.hop = g.hop;
    plan.reach = std::max<std::size_t>(num::ceil_to<std::size_t>(static_cast<double>(g.yin_window + plan.window) /
                                                                  (2.0 * static_cast<double>(g.hop))), 1);
    if (plan.max_lag < 2 || plan.window >= g.yin_window) return lists;
    const std::vector<double> blocks = block_energies(samples, g.hop, n);
    const double floor = static_cast<double>(plan.reach * g.hop) * 1e-10;
    std::vector<std::size_t> edges;
    for (std::size_t i = 0; i < n; ++i)
        if (lopsided(blocks, i, plan, floor)) edges.push_back(i);
    if (edges.empty()) return lists;

    const YinPlan scratch_plan{plan.window, plan.max_lag, plan.min_lag, plan.size, plan.hop};
    const std::size_t slots = parallel::worker_slots();
    std::vector<YinScratch> scratch;   // yin_group per worker
    scratch.reserve(slots * yin_group);
    for (std::size_t w = 0; w < slots * yin_group; ++w) scratch.push_back(make_yin_scratch(scratch_plan));
    std::vector<std::vector<Candidate>> added(edges.size());
    parallel::for_each((edges.size() + yin_group - 1) / yin_group, [&](std::size_t worker, std::size_t group) {
        const std::size_t k0 = group * yin_group, count = std::min(yin_group, edges.size() - k0);
        YinScratch* s = scratch.data() + worker * yin_group;
        // The span of a lag is centred on the frame when the segment starts half the window
        // and half the lag before it: measure once at a middling lag, then again at the best
        // lag found when centring on it moves the segment by more than a hop.
        const std::size_t first_guess = plan.window / 2;
        std::int64_t centres[yin_group] = {};
        std::size_t guesses[yin_group] = {};
        std::vector<Candidate>* lists[yin_group] = {};
        for (std::size_t q = 0; q < count; ++q) {
            centres[q] = static_cast<std::int64_t>(edges[k0 + q] * g.hop);
            guesses[q] = first_guess;
            lists[q] = &added[k0 + q];
        }
        edge_measures(samples, plan, config, centres, guesses, count, s, lists);
        std::size_t again = 0;   // the measurements to take again, moved to the front
        for (std::size_t q = 0; q < count; ++q) {
            if (lists[q]->empty()) continue;
            const std::size_t measured = nearest(lists[q]->front().lag);
            if (measured > first_guess + 2 * g.hop || measured + 2 * g.hop < first_guess) {
                centres[again] = centres[q];
                guesses[again] = measured;
                lists[again] = lists[q];
                ++again;
            }
        }
        if (again > 0) edge_measures(samples, plan, config, centres, guesses, again, s, lists);
    });
    zandrel_vocrest_math::mapped_pages::release(samples);

    // Each edge frame's list merged with its added candidates, first, so that the lists'
    // array is sized exactly.
    std::size_t total = lists.total();
    std::vector<Candidate> merged, kept;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        if (added[k].empty()) continue;
        const auto present = lists[edges[k]];
        merged.assign(present.begin(), present.end());
        merged.insert(merged.end(), added[k].begin(), added[k].end());
        keep_best(merged, config, kept);
        added[k].swap(kept);
        total = total - present.size() + added[k].size();
    }
    CandidateLists out;
    out.reserve(n, total);
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (next < edges.size() && edges[next] == i && !added[next].empty()) {
            out.push_frame(added[next]);
        } else {
            out.push_frame(lists[i]);
        }
        if (next < edges.size() && edges[next] == i) ++next;
    }
    return out;
}

// ---- spectral pass ------------------------------------------------------------------

struct EnvelopePlan {
    std::size_t size = 1;  // N
    std::size_t bins = 1;  // N / 2 + 1
    std::vector<float> window;
    // Mel filters: first bin and weights per filter.
    std::vector<std::size_t> filter_first;
    std::vector<std::vector<float>> filter_weights;
    std::vector<double> centre_hz;       // filter centre frequencies
    std::vector<float> cosines;          // mfcc_count rows of B values
    std::vector<double> cosine_sums;     // per row; 0 where the sum vanishes
    std::size_t high_bin = 0;
    std::size_t flux_low = 0, flux_high = 0;
};

EnvelopePlan make_envelope_plan(std::size_t size, std::uint32_t sample_rate, const FrameConfig& config) {
    EnvelopePlan plan;
    plan.size = size;
    plan.bins = size / 2 + 1;
    plan.window = zandrel_vocrest_math::window::hann(size);
    const double rate = static_cast<double>(sample_rate);
    const double n = static_cast<double>(size);
    const std::size_t B = config.mel_bands;
    auto mel = [](double f) { return 2595.0 * std::log10(1.0 + f / 700.0); };
    auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
    std::vector<double> points(B + 2);
    const double m_low = mel(config.mel_range_hz.first), m_high = mel(config.mel_range_hz.second);
    for (std::size_t j = 0; j < B + 2; ++j)
        points[j] = hz(m_low + (m_high - m_low) * static_cast<double>(j) / static_cast<double>(B + 1));
    plan.filter_first.resize(B);
    plan.filter_weights.resize(B);
    plan.centre_hz.resize(B);
    for (std::size_t j = 0; j < B; ++j) {
        const double lower = points[j] * n / rate;
        const double centre = points[j + 1] * n / rate;
        const double upper = points[j + 2] * n / rate;
        plan.centre_hz[j] = points[j + 1];
        plan.filter_first[j] = 0;
        if (!std::isfinite(lower) || !std::isfinite(upper)) continue;  // no rate: empty filters
        const double first = std::max(std::ceil(lower), 0.0);
        const double last = std::min(std::floor(upper), static_cast<double>(plan.bins - 1));
        plan.filter_first[j] = static_cast<std::size_t>(first);
        for (double bin = first; bin <= last; bin += 1.0) {
            double w;
            if (bin <= centre)
                w = (bin - lower) / std::max(centre - lower, 1e-9);
            else
                w = (upper - bin) / std::max(upper - centre, 1e-9);
            plan.filter_weights[j].push_back(static_cast<float>(num::clamp(w, 0.0, 1.0)));
        }
    }
    const std::size_t C = config.mfcc_count;
    plan.cosines.resize(C * B);
    for (std::size_t c = 0; c < C; ++c)
        for (std::size_t j = 0; j < B; ++j)
            plan.cosines[c * B + j] = static_cast<float>(
                std::cos(std::numbers::pi * static_cast<double>(c + 1) * (static_cast<double>(j) + 0.5) /
                         static_cast<double>(B)));
    plan.cosine_sums.assign(C, 0.0);
    for (std::size_t c = 0; c < C; ++c) {
        double sum = 0.0;
        for (std::size_t j = 0; j < B; ++j)
            sum += std::cos(std::numbers::pi * static_cast<double>(c + 1) * (static_cast<double>(j) + 0.5) /
                            static_cast<double>(B));
        plan.cosine_sums[c] = std::fabs(sum) < 1e-9 ? 0.0 : sum;
    }
    plan.high_bin = num::saturating_cast<std::size_t>(config.high_band_hz * n / rate);
    plan.flux_low = num::saturating_cast<std::size_t>(config.flux_band_hz.first * n / rate);
    plan.flux_high = num::saturating_cast<std::size_t>(config.flux_band_hz.second * n / rate);
    return plan;
}

struct SpectralScratch {
    std::unique_ptr<fft::RealFft> fft;
    std::vector<float> frame, windowed;
    std::vector<fft::Complex> spectrum;
    std::vector<double> powers;  // bins 1 .. N/2
    std::vector<float> magnitudes;
    std::vector<double> energies, logs;
    std::vector<double> envelope;
};

SpectralScratch make_spectral_scratch(const EnvelopePlan& plan, std::size_t bands) {
    SpectralScratch s;
    if (plan.size >= 2) s.fft = std::make_unique<fft::RealFft>(plan.size);
    s.frame.resize(plan.size);
    s.windowed.resize(plan.size);
    s.spectrum.resize(plan.bins);
    s.powers.resize(plan.bins - 1);
    s.magnitudes.resize(plan.bins);
    s.energies.resize(bands);
    s.logs.resize(bands);
    s.envelope.resize(bands);
    return s;
}

#if defined(ZANDREL_VOCREST_YIN_AVX)
// Ten times |X| of the bins from 0 on, four at a time, each lane by the operations of the
// scalar form in `spectral_frame` (products and their sum in double, one square root, one
// rounding to float, then the float product); stops before the first four that hold a
// magnitude that is not finite, which the scalar form takes through std::hypot. Returns the
// first bin not done.
__attribute__((target("avx"))) std::size_t scaled_magnitudes_avx(const fft::Complex* spectrum, std::size_t bins,
                                                                   float* out) {
    static_assert(sizeof(fft::Complex) == 2 * sizeof(float));
    const __m128 ten = _mm_set1_ps(10.0f), largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 sign = _mm_set1_ps(-0.0f);
    std::size_t k = 0;
    for (; k + 4 <= bins; k += 4) {
        const __m256 pairs = _mm256_loadu_ps(&spectrum[k].re);
        const __m128 lo = _mm256_castps256_ps128(pairs), hi = _mm256_extractf128_ps(pairs, 1);
        const __m256d re = _mm256_cvtps_pd(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d im = _mm256_cvtps_pd(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128 magnitude =
            _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im))));
        // Finite: at most the largest float in size (NaN compares false).
        if (_mm_movemask_ps(_mm_cmple_ps(_mm_andnot_ps(sign, magnitude), largest)) != 0xf) break;
        _mm_storeu_ps(out + k, _mm_mul_ps(ten, magnitude));
    }
    return k;
}
#endif

// Frames analysed side by side by one worker, as the YIN pass's positions are: the sums over
// a frame's samples and over its bins are chains of dependent additions, and the chains of
// several frames run at once. Each still adds its own terms in its own order.
constexpr std::size_t spectral_group = 4;

// The sum of the squares of each of L frames' samples (in order) and its sign changes (counted
// without a branch: speech changes sign too irregularly to predict).
template <std::size_t L>
void frame_levels(SpectralScratch* s, std::size_t N, double* squares, std::size_t* crossings) {
    const float* x[L];
    double sum[L] = {};
    for (std::size_t q = 0; q < L; ++q) x[q] = s[q].frame.data();
    for (std::size_t j = 0; j < N; ++j)
#pragma GCC unroll 4
        for (std::size_t q = 0; q < L; ++q) sum[q] += static_cast<double>(x[q][j]) * x[q][j];
    for (std::size_t q = 0; q < L; ++q) {
        squares[q] = sum[q];
        std::size_t changes = 0;
        for (std::size_t j = 1; j < N; ++j) changes += static_cast<std::size_t>((x[q][j] >= 0.0f) != (x[q][j - 1] >= 0.0f));
        crossings[q] = changes;
    }
}

// Each of L frames' bin powers (bins 1 .. N/2, into `powers`), their sum and the sum of those
// from `high_bin` on, each in rising bin order.
template <std::size_t L>
void power_sums(SpectralScratch* s, std::size_t bins, std::size_t high_bin, double* power_sum, double* high_sum) {
    const fft::Complex* spectrum[L];
    double* powers[L];
    double all[L] = {}, high[L] = {};
    for (std::size_t q = 0; q < L; ++q) {
        spectrum[q] = s[q].spectrum.data();
        powers[q] = s[q].powers.data();
    }
    const std::size_t split = std::clamp<std::size_t>(high_bin, 1, std::max<std::size_t>(bins, 1));
    for (std::size_t k = 1; k < split; ++k)
#pragma GCC unroll 4
        for (std::size_t q = 0; q < L; ++q) {
            const double p = static_cast<double>(spectrum[q][k].norm()) + 1e-20;
            powers[q][k - 1] = p;
            all[q] += p;
        }
    for (std::size_t k = split; k < bins; ++k)
#pragma GCC unroll 4
        for (std::size_t q = 0; q < L; ++q) {
            const double p = static_cast<double>(spectrum[q][k].norm()) + 1e-20;
            powers[q][k - 1] = p;
            all[q] += p;
            high[q] += p;
        }
    for (std::size_t q = 0; q < L; ++q) {
        power_sum[q] = all[q];
        high_sum[q] = high[q];
    }
}

// The spectral features of frame i from its powers and their sums (frame_levels, power_sums);
// the compressed spectrum goes to `compressed`.
void spectral_features(const EnvelopePlan& plan, const FrameConfig& config, std::size_t i, SpectralScratch& s,
                       RawFrames& out, std::span<float> compressed, double power_sum, double high_sum) {
    const std::size_t bins = plan.bins;
    const std::size_t H = bins - 1;
    const double log_sum = zandrel_vocrest_math::logs::sum_of_logs(s.powers);
    if (H > 0) {
        const double h = static_cast<double>(H);
        out.flatness[i] = static_cast<float>(std::exp(log_sum / h) / (power_sum / h));
        out.high_share[i] = static_cast<float>(high_sum / power_sum);
    } else {
        out.flatness[i] = 0.0f;
        out.high_share[i] = 0.0f;
    }
    // |X| as the hypotenuse taken in double and rounded once (what std::hypot gives for floats,
    // without the call per bin); non-finite bins through std::hypot.
    std::size_t k = 0;
#if defined(ZANDREL_VOCREST_YIN_AVX)
    if (yin_vector_loops()) k = scaled_magnitudes_avx(s.spectrum.data(), bins, s.magnitudes.data());
#endif
    for (; k < bins; ++k) {
        const double re = s.spectrum[k].re, im = s.spectrum[k].im;
        float magnitude = static_cast<float>(std::sqrt(re * re + im * im));
        if (!std::isfinite(magnitude)) magnitude = s.spectrum[k].abs();
        s.magnitudes[k] = 10.0f * magnitude;
    }
    zandrel_vocrest_math::logs::log1p_many(s.magnitudes, compressed);

    // Mel bands, cepstrum, envelope peaks.
    const std::size_t B = config.mel_bands;
    double largest = 0.0;
    for (std::size_t j = 0; j < B; ++j) {
        double e = 0.0;
        const auto& weights = plan.filter_weights[j];
        const std::size_t first = plan.filter_first[j];
        for (std::size_t w = 0; w < weights.size(); ++w)
            e += static_cast<double>(s.spectrum[first + w].norm()) * weights[w];
        s.energies[j] = e;
        largest = std::max(largest, e);
    }
    const double floor = (largest + 1e-20) * config.mel_floor;
    for (std::size_t j = 0; j < B; ++j) s.logs[j] = std::log(std::max(s.energies[j], floor));
    // The cosine sums are taken over the log energies less the first one, plus that one
    // times the row sum (exactly 0 for the rows whose sum vanishes): the same value, but a
    // flat spectrum gives exactly zero coefficients instead of rounding noise.
    const std::size_t C = config.mfcc_count;
    const double mean = B > 0 ? s.logs[0] : 0.0;
    const std::span<float> mfcc = out.mfcc[i];
    for (std::size_t c = 0; c < C; ++c) {
        double sum = 0.0;
        for (std::size_t j = 0; j < B; ++j)
            sum += static_cast<double>(plan.cosines[c * B + j]) * (s.logs[j] - mean);
        sum += mean * plan.cosine_sums[c];
        mfcc[c] = static_cast<float>(2.0 / static_cast<double>(B) * sum);
    }
    const double low = config.formant_range_hz.first, high = config.formant_range_hz.second;
    const float start = static_cast<float>(std::sqrt(low * high));
    std::pair<float, float> peaks{start, start};
    if (B >= 3) {
        for (std::size_t j = 0; j < B; ++j) {
            double v = 0.0;
            for (std::size_t c = 0; c < C; ++c) v += static_cast<double>(mfcc[c]) * plan.cosines[c * B + j];
            s.envelope[j] = v;
        }
        int found = 0;
        for (std::size_t j = 1; j + 1 < B && found < 2; ++j) {
            const double f = plan.centre_hz[j];
            const double a = s.envelope[j - 1], b = s.envelope[j], c = s.envelope[j + 1];
            if (!(f >= low && f <= high && a < b && b >= c)) continue;
            const double den = a - 2.0 * b + c;
            const double delta = std::fabs(den) > 1e-9 ? num::clamp((a - c) * 0.5 / den, -0.5, 0.5) : 0.0;
            const float peak = static_cast<float>(f + (plan.centre_hz[j + 1] - plan.centre_hz[j - 1]) * delta / 2.0);
            if (found == 0) peaks.first = peak; else peaks.second = peak;
            ++found;
        }
    }
    out.peaks[i] = peaks;
}

// Levels and spectral features of frames first .. first + count - 1 (count at most
// `spectral_group`); s[q] is the scratch of the q-th, and its compressed spectrum goes to the
// q-th row of `compressed` (rows of plan.bins).
void spectral_frames(std::span<const float> samples, const EnvelopePlan& plan, const FrameConfig& config,
                     std::size_t hop, std::size_t first, std::size_t count, SpectralScratch* s, RawFrames& out,
                     float* compressed) {
    const std::size_t N = plan.size;
    for (std::size_t q = 0; q < count; ++q)
        read_segment(samples, static_cast<std::int64_t>((first + q) * hop) - static_cast<std::int64_t>(N / 2), s[q].frame);
    double squares[spectral_group];
    std::size_t crossings[spectral_group];
    if (count == spectral_group) frame_levels<spectral_group>(s, N, squares, crossings);
    else
        for (std::size_t q = 0; q < count; ++q) frame_levels<1>(s + q, N, squares + q, crossings + q);
    for (std::size_t q = 0; q < count; ++q) {
        const std::size_t i = first + q;
        out.rms[i] = static_cast<float>(std::sqrt(squares[q] / static_cast<double>(N)));
        out.zero_crossings[i] = static_cast<float>(static_cast<double>(crossings[q]) / static_cast<double>(N));
        for (std::size_t j = 0; j < N; ++j) s[q].windowed[j] = s[q].frame[j] * plan.window[j];
        if (s[q].fft) {
            s[q].fft->forward(s[q].windowed, s[q].spectrum);
        } else {
            s[q].spectrum[0] = {s[q].windowed[0], 0.0f};
        }
    }
    double power_sum[spectral_group], high_sum[spectral_group];
    if (count == spectral_group) power_sums<spectral_group>(s, plan.bins, plan.high_bin, power_sum, high_sum);
    else
        for (std::size_t q = 0; q < count; ++q) power_sums<1>(s + q, plan.bins, plan.high_bin, power_sum + q, high_sum + q);
    for (std::size_t q = 0; q < count; ++q)
        spectral_features(plan, config, first + q, s[q], out, std::span<float>(compressed + q * plan.bins, plan.bins),
                          power_sum[q], high_sum[q]);
}

// The same period measured at the neighbouring position: the candidate of `list` whose lag
// lies nearest to `lag`, within a fiftieth of it.
const Candidate* same_period(std::span<const Candidate> list, float lag) {
    const Candidate* best = nullptr;
    for (const auto& c : list)
        if (std::fabs(c.lag - lag) < 0.02f * lag && (!best || std::fabs(c.lag - lag) < std::fabs(best->lag - lag)))
            best = &c;
    return best;
}

// Candidate `c` of position `p`, measured on a span centred at frame `target` (a fraction),
// moved to `frame` (the nearest whole frame, or the one after it that the next position's span
// passes over): its lag is read on the line through the same
// period measured at the neighbouring position on the frame's side, so a gliding period is
// given at the frame's own centre and not up to half a hop before or after it. Without the
// period at that neighbour the candidate is left as measured.
Candidate at_frame_centre(const CandidateLists& per_position, std::size_t p, const Candidate& c,
                          double target, std::size_t frame) {
    const double offset = static_cast<double>(frame) - target;  // in frames, within one frame
    const bool later = offset > 0.0;
    if (offset == 0.0 || (!later && p == 0) || (later && p + 1 >= per_position.size())) return c;
    const Candidate* other = same_period(per_position[later ? p + 1 : p - 1], c.lag);
    if (!other) return c;
    Candidate out = c;
    out.lag = static_cast<float>(static_cast<double>(c.lag) + std::fabs(offset) * (static_cast<double>(other->lag) - c.lag));
    return out;
}

}  // namespace

Geometry geometry(std::size_t sample_count, std::uint32_t sample_rate, const FrameConfig& config) {
    Geometry g;
    const double rate = static_cast<double>(sample_rate);
    g.hop = std::max<std::size_t>(nearest(config.hop_seconds * rate), 1);
    g.frame_count = std::max<std::size_t>((sample_count + g.hop - 1) / g.hop, 1);
    g.yin_window = nearest(config.yin_window_seconds * rate);
    // Periods longer than one second are no pitch; the bound also keeps a lowest fundamental
    // of 0 (settings are not range-checked) from asking for an endless lag range.
    g.max_lag = std::min(num::ceil_to<std::size_t>(rate / config.min_f0),
                         static_cast<std::size_t>(sample_rate));
    g.min_lag = std::max<std::size_t>(num::floor_to<std::size_t>(rate / config.max_f0), 2);
    g.yin_fft_size = std::max<std::size_t>(power_of_two_at_least(g.max_lag + 2 * g.yin_window), 2);
    g.extra_positions = config.yin_centre_correction > 0.0
                            ? num::ceil_to<std::size_t>(config.yin_centre_correction *
                                                        static_cast<double>(g.max_lag) /
                                                        (2.0 * static_cast<double>(g.hop)))
                            : 0;
    g.spectral_window = nearest(config.spectral_window_seconds * rate);
    g.spectral_size = g.spectral_window <= 1 ? 1 : power_of_two_at_least(g.spectral_window);
    return g;
}

std::optional<RawFrames> analyse_frames_with_progress(std::span<const float> samples,
                                                      std::uint32_t sample_rate,
                                                      const FrameConfig& config,
                                                      ProgressFn& progress) {
    const Geometry g = geometry(samples.size(), sample_rate, config);
    const std::size_t n = g.frame_count;
    const std::size_t positions = n + g.extra_positions;
    const std::size_t slots = parallel::worker_slots();

    // YIN pass.
    // The correlation needs r(tau) only for tau <= max_lag over the first W samples, so a
    // circular transform of at least W + max_lag points gives exactly the linear sums; that is
    // usually half the nominal YIN size and halves the cost of the pass.
    const std::size_t correlation_size =
        std::min(g.yin_fft_size, std::max<std::size_t>(power_of_two_at_least(g.yin_window + g.max_lag), 2));
    YinPlan plan{g.yin_window, g.max_lag, g.min_lag, correlation_size, g.hop};
    std::vector<YinScratch> yin_scratch;   // yin_group per worker
    yin_scratch.reserve(slots * yin_group);
    for (std::size_t w = 0; w < slots * yin_group; ++w) yin_scratch.push_back(make_yin_scratch(plan));
    const std::size_t block = std::max<std::size_t>(config.progress_block_frames, 1);
    // Each block's lists are found side by side, then appended in position order to one
    // array: only a block's worth of separate lists is held at any time.
    CandidateLists per_position;
    // A position keeps at most `max_candidates` (the bound only sizes the first reservation).
    per_position.reserve(positions, positions * std::min<std::size_t>(config.max_candidates, 16));
    std::vector<std::vector<Candidate>> block_lists(std::min(block, positions));
    for (auto& list : block_lists) list.reserve(config.max_candidates + 1);
    // A long source's pages are dropped behind each block: the blocks after it read from half
    // a segment before their first position on.
    zandrel_vocrest_math::mapped_pages::ReleaseBehind yin_read(samples);
    const std::size_t yin_reach = (g.yin_window + g.max_lag) / 2 + 1;
    std::size_t done = 0;
    for (std::size_t first = 0; first < positions; first += block) {
        const std::size_t count = std::min(block, positions - first);
        parallel::for_each((count + yin_group - 1) / yin_group, [&](std::size_t worker, std::size_t group) {
            const std::size_t k = group * yin_group;
            yin_positions(samples, plan, config, first + k, std::min(yin_group, count - k),
                          yin_scratch.data() + worker * yin_group, block_lists.data() + k);
        });
        const std::size_t next = (first + count) * g.hop;
        yin_read.passed(next > yin_reach ? next - yin_reach : 0);
        for (std::size_t k = 0; k < count; ++k) per_position.push_frame(block_lists[k]);
        done += count;
        const float fraction = static_cast<float>(done) * config.yin_progress_share /
                               static_cast<float>(positions);
        if (!progress(fraction)) return std::nullopt;
    }
    yin_scratch.clear();
    block_lists.clear();
    block_lists.shrink_to_fit();

    RawFrames out;
    out.hop = g.hop;
    out.yin_window = g.yin_window;
    if (config.yin_centre_correction > 0.0) {
        // Each candidate goes to the frame nearest the centre of its span. The frames' lists
        // are counted first and then filled in one array, in the order of a walk over the
        // positions (rising, each list best first).
        // A period that lengthens from one position to the next moves its span's centre back by
        // up to a few hundredths of a frame, so two neighbouring positions can round to frames
        // two apart. A frame passed over that way by every candidate would be left with none,
        // and a steady voice fell unvoiced there once per vibrato cycle: such a frame gets the
        // periods passed over from the earlier position (read on the line to the later one).
        // Frames that hold other candidates keep their lists as placed.
        const double factor = config.yin_centre_correction / (2.0 * static_cast<double>(g.hop));
        const auto target_of = [&](std::size_t p, const Candidate& c) {
            return static_cast<double>(p) - (static_cast<double>(g.max_lag) - static_cast<double>(c.lag)) * factor;
        };
        std::vector<char> placed;   // per frame: whether a candidate went to it as nearest
        const auto for_each_placed = [&](const auto& place) {
            for (std::size_t p = 0; p < positions; ++p) {
                for (const auto& c : per_position[p]) {
                    const double target = target_of(p, c);
                    if (target <= -0.5) continue;  // rounds below frame 0
                    const std::size_t frame = nearest(target);
                    if (frame >= n) continue;
                    place(p, c, target, frame);
                    if (placed.empty() || p + 1 >= positions || frame + 1 >= n || placed[frame + 1]) continue;
                    const Candidate* next = same_period(per_position[p + 1], c.lag);
                    if (next && target_of(p + 1, *next) > static_cast<double>(frame) + 1.5)
                        place(p, c, target, frame + 1);
                }
            }
        };
        {
            std::vector<char> nearest_of(n, 0);
            for_each_placed([&](std::size_t, const Candidate&, double, std::size_t frame) { nearest_of[frame] = 1; });
            placed = std::move(nearest_of);
        }
        std::vector<std::uint32_t> starts(n + 1, 0);
        for_each_placed([&](std::size_t, const Candidate&, double, std::size_t frame) { ++starts[frame + 1]; });
        for (std::size_t i = 0; i < n; ++i) starts[i + 1] += starts[i];
        std::vector<Candidate> gathered(starts[n]);
        {
            std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
            for_each_placed([&](std::size_t p, const Candidate& c, double target, std::size_t frame) {
                gathered[next[frame]++] = at_frame_centre(per_position, p, c, target, frame);
            });
        }
        per_position = CandidateLists();   // read no further
        // The frames' lists gather candidates of several positions: sort and cut them by the
        // same rule as one position's list. The shortest-period rule matters here as well: a
        // high tone has many multiples of its period that score alike, and gathered from
        // several positions they would otherwise push the period itself out of the list.
        out.candidates.reserve(n, std::min(gathered.size(), n * std::min<std::size_t>(config.max_candidates, 16)));
        std::vector<Candidate> list, kept;
        for (std::size_t i = 0; i < n; ++i) {
            list.assign(gathered.begin() + starts[i], gathered.begin() + starts[i + 1]);
            keep_best(list, config, kept);
            out.candidates.push_frame(kept);
        }
    } else {
        // Without the correction every position is a frame.
        out.candidates = std::move(per_position);
    }
    out.candidates = with_edge_candidates(samples, g, config, std::move(out.candidates));

    // Spectral pass.
    out.rms.assign(n, 0.0f);
    out.flatness.assign(n, 0.0f);
    out.high_share.assign(n, 0.0f);
    out.flux.assign(n, 0.0f);
    out.band_flux.assign(n, 0.0f);
    out.zero_crossings.assign(n, 0.0f);
    // Of a long take the cepstral rows are tens of megabytes, written here and read only by the
    // boundary scores after tracking: they wait in a file mapping meanwhile.
    out.mfcc = zandrel_vocrest_model::FrameRows::mappable(n, config.mfcc_count);
    out.peaks.assign(n, {0.0f, 0.0f});
    const EnvelopePlan envelope = make_envelope_plan(g.spectral_size, sample_rate, config);
    std::vector<SpectralScratch> spectral_scratch;   // spectral_group per worker
    spectral_scratch.reserve(slots * spectral_group);
    for (std::size_t w = 0; w < slots * spectral_group; ++w)
        spectral_scratch.push_back(make_spectral_scratch(envelope, config.mel_bands));
    constexpr std::size_t spectral_block = 2048;
    const std::size_t bins = envelope.bins;
    // Row 0 holds the compressed spectrum of the frame before the block.
    std::vector<float> compressed((spectral_block + 1) * bins, 0.0f);
    const std::size_t band_first = std::max<std::size_t>(envelope.flux_low, 0);
    const std::size_t band_end = std::min(envelope.flux_high, bins);
    zandrel_vocrest_math::mapped_pages::ReleaseBehind spectral_read(samples);
    const std::size_t spectral_reach = g.spectral_size / 2 + 1;
    done = 0;
    for (std::size_t first = 0; first < n; first += spectral_block) {
        const std::size_t count = std::min(spectral_block, n - first);
        parallel::for_each((count + spectral_group - 1) / spectral_group, [&](std::size_t worker, std::size_t group) {
            const std::size_t k = group * spectral_group;
            spectral_frames(samples, envelope, config, g.hop, first + k, std::min(spectral_group, count - k),
                            spectral_scratch.data() + worker * spectral_group, out, compressed.data() + (k + 1) * bins);
        });
        const std::size_t next = (first + count) * g.hop;
        spectral_read.passed(next > spectral_reach ? next - spectral_reach : 0);
        parallel::for_each(count, [&](std::size_t, std::size_t k) {
            const std::size_t i = first + k;
            if (i == 0) return;
            const float* now = compressed.data() + (k + 1) * bins;
            const float* before = compressed.data() + k * bins;
            // Both sums in one pass, each still taken in rising bin order: the bins below the
            // band, in it and above it in turn, each rise without a branch (a rise that is
            // not above zero, a NaN included, adds zero).
            const auto rise = [&](std::size_t b) {
                const float change = now[b] - before[b];
                return change > 0.0f ? change : 0.0f;
            };
            float flux = 0.0f, band = 0.0f;
            if (band_first == 0 && band_end > 0) band += rise(0);
            const std::size_t in_band = std::clamp<std::size_t>(band_first, 1, bins);
            const std::size_t above_band = std::clamp<std::size_t>(band_end, in_band, bins);
            for (std::size_t b = 1; b < in_band; ++b) flux += rise(b);
            for (std::size_t b = in_band; b < above_band; ++b) {
                const float r = rise(b);
                flux += r;
                band += r;
            }
            for (std::size_t b = above_band; b < bins; ++b) flux += rise(b);
            out.flux[i] = flux;
            out.band_flux[i] = band;
        });
        std::copy(compressed.begin() + count * bins, compressed.begin() + (count + 1) * bins,
                  compressed.begin());
        done += count;
        const float fraction = config.yin_progress_share + static_cast<float>(done) /
                                                               static_cast<float>(n) *
                                                               (1.0f - config.yin_progress_share);
        if (!progress(fraction)) return std::nullopt;
    }
    return out;
}

RawFrames analyse_frames(std::span<const float> samples, std::uint32_t sample_rate,
                         const FrameConfig& config) {
    ProgressFn quiet = progress::never_cancels();
    auto out = analyse_frames_with_progress(samples, sample_rate, config, quiet);
    if (!out) {
        std::fputs("a progress that never cancels\n", stderr);
        std::abort();
    }
    return std::move(*out);
}

}  // namespace zandrel_vocrest_analysis::frames
