// The 29 boundary features per analysis frame: level dips, periodicity, voicing, pitch jumps
// and slopes, spectral flux, spectral-envelope (MFCC) change and formant change.
#include <algorithm>
#include <cmath>
#include <limits>

#include "series.h"
#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_analysis/frame_map.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::boundary {

namespace numeric = zandrel_vocrest_math::numeric;
using detail::Window;

std::ptrdiff_t frames_of_ms(double ms, double fps) { return numeric::round_to<std::ptrdiff_t>(ms / 1000.0 * fps); }

std::vector<float> filled_cents(std::span<const float> pitch) {
    const std::size_t n = pitch.size();
    std::vector<float> out(n, 0.0f);
    std::vector<std::size_t> voiced;
    for (std::size_t i = 0; i < n; ++i)
        if (pitch[i] > 0.0f) {
            out[i] = static_cast<float>(1200.0 * std::log2(static_cast<double>(pitch[i]) / 440.0));
            voiced.push_back(i);
        }
    if (voiced.empty()) return out;
    for (std::size_t i = 0; i < voiced.front(); ++i) out[i] = out[voiced.front()];
    for (std::size_t i = voiced.back() + 1; i < n; ++i) out[i] = out[voiced.back()];
    for (std::size_t k = 0; k + 1 < voiced.size(); ++k) {
        const std::size_t a = voiced[k], b = voiced[k + 1];
        for (std::size_t i = a + 1; i < b; ++i)
            out[i] = out[a] + (out[b] - out[a]) * static_cast<float>(i - a) / static_cast<float>(b - a);
    }
    return out;
}

std::vector<float> smooth(std::span<const float> x, std::size_t width) {
    const std::size_t n = x.size();
    const std::size_t h = std::max<std::size_t>(width / 2, 1);
    std::vector<double> sums(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) sums[i + 1] = sums[i] + static_cast<double>(x[i]);
    std::vector<float> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i - std::min(h, i);
        const std::size_t hi = std::min(n, i + h + 1);
        y[i] = static_cast<float>((sums[hi] - sums[lo]) / static_cast<double>(hi - lo));
    }
    return y;
}

namespace detail {

double percentile_normaliser(std::span<const float> values, double p) {
    const double at = (static_cast<double>(values.size()) - 1.0) * p / 100.0;
    const double index = std::floor(at < 0.0 || std::isnan(at) ? 0.0 : at);
    if (values.empty() || index >= static_cast<double>(values.size())) return 1.0;
    // The element a sort under the total order would put there; no full sort needed.
    std::vector<float> order(values.begin(), values.end());
    const auto nth = order.begin() + static_cast<std::ptrdiff_t>(index);
    std::nth_element(order.begin(), nth, order.end(), numeric::TotalLess{});
    return static_cast<double>(*nth) + 1e-9;
}

std::vector<float> relative_db(std::span<const float> level) {
    std::vector<float> db(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) db[i] = 20.0f * std::log10(level[i] + 1e-9f);
    const float top = numeric::max_ignoring_nan(std::span<const float>(db));
    for (float& v : db) v -= top;
    return db;
}

float coefficient_distance(std::span<const float> a, std::span<const float> b) {
    const std::size_t k = std::min(a.size(), b.size());
    float sum = 0.0f;
    for (std::size_t j = 0; j < k; ++j) {
        const float d = a[j] - b[j];
        sum += d * d;
    }
    return std::sqrt(sum);
}

}  // namespace detail

namespace {

float value_at(std::span<const float> s, std::size_t i) { return i < s.size() ? s[i] : 0.0f; }

float window_mean(std::span<const float> s, Window w) {
    const std::size_t hi = std::min(w.hi, s.size());
    if (hi <= w.lo) return 0.0f;
    float sum = 0.0f;
    for (std::size_t k = w.lo; k < hi; ++k) sum += s[k];
    return sum / static_cast<float>(w.hi - w.lo);
}

float window_max(std::span<const float> s, Window w, float empty) {
    const std::size_t hi = std::min(w.hi, s.size());
    if (hi <= w.lo) return empty;
    return numeric::max_ignoring_nan(s.subspan(w.lo, hi - w.lo), empty);
}

float window_min(std::span<const float> s, Window w, float empty) {
    const std::size_t hi = std::min(w.hi, s.size());
    if (hi <= w.lo) return empty;
    return numeric::min_ignoring_nan(s.subspan(w.lo, hi - w.lo), empty);
}

struct Lengths {
    std::ptrdiff_t near, far0, far1, p0, p1, s, j0, j1, e0, e1, e2, c0, c1, f, v, m;
};

}  // namespace

Series prepare_series(const Frames& frames, const BoundaryConfig& config) {
    const std::size_t n = frames.size();
    const double fps = detail::frame_rate(frames);
    Series s;
    s.rel_db = detail::relative_db(frames.rms);
    s.periodicity = frames.confidence;
    s.voiced.resize(n);
    for (std::size_t i = 0; i < n; ++i) s.voiced[i] = frames.f0_hz[i] > 0.0f ? 1.0f : 0.0f;
    const auto cents = filled_cents(frames.f0_hz);
    const auto width = [&](double ms) {
        return static_cast<std::size_t>(std::max<std::ptrdiff_t>(frames_of_ms(ms, fps), 0));
    };
    s.short_cents = smooth(cents, width(config.smooth_ms.first));
    s.long_cents = smooth(cents, width(config.smooth_ms.second));
    s.slope.resize(n);
    const float fps32 = static_cast<float>(fps);
    for (std::size_t i = 0; i < n; ++i) {
        const float after = s.short_cents[std::min(i + 1, n - 1)];
        const float before = s.short_cents[i == 0 ? 0 : i - 1];
        s.slope[i] = std::fabs(after - before) * fps32 * 0.5f / 100.0f;
    }
    const double flux_norm = detail::percentile_normaliser(frames.flux, config.flux_percentile);
    s.flux.resize(frames.flux.size());
    for (std::size_t i = 0; i < frames.flux.size(); ++i)
        s.flux[i] = static_cast<float>(static_cast<double>(frames.flux[i]) / flux_norm);
    s.mfcc_change.assign(n, 0.0f);
    if (frames.mfcc.size() == n && n > 0) {
        const std::ptrdiff_t e = frames_of_ms(std::get<1>(config.env_ms), fps);
        s.mfcc_change = frame_map::map_frames(n, config.parallel_frames, [&](std::size_t i) {
            return detail::coefficient_distance(frames.mfcc[detail::point(i, -e, n)], frames.mfcc[detail::point(i, e, n)]);
        });
        const double norm = detail::percentile_normaliser(s.mfcc_change, config.env_percentile);
        for (float& v : s.mfcc_change) v = static_cast<float>(static_cast<double>(v) / norm);
    }
    s.seventh.assign(n, 0.0f);
    if (frames.band_flux.size() == n) {
        const double norm = detail::percentile_normaliser(frames.band_flux, config.flux_percentile);
        for (std::size_t i = 0; i < n; ++i)
            s.seventh[i] = static_cast<float>(static_cast<double>(frames.band_flux[i]) / norm);
    }
    return s;
}

std::vector<FeatureRow> features(const Frames& frames, const BoundaryConfig& config) {
    const std::size_t n = frames.size();
    if (n == 0) return {};
    const double fps = detail::frame_rate(frames);
    const Series s = prepare_series(frames, config);
    const auto F = [&](double ms) { return frames_of_ms(ms, fps); };
    const Lengths L{F(config.level_near_ms),          F(config.level_far_ms.first),
                    F(config.level_far_ms.second),    F(config.period_far_ms.first),
                    F(config.period_far_ms.second),   F(config.short_ms),
                    F(config.jump_ms.first),          F(config.jump_ms.second),
                    F(std::get<0>(config.env_ms)),    F(std::get<1>(config.env_ms)),
                    F(std::get<2>(config.env_ms)),    F(config.env_context_ms.first),
                    F(config.env_context_ms.second),  F(config.formant_ms),
                    F(config.voicing_ms),             F(config.mfcc_delta_ms)};
    const bool has_mfcc = frames.mfcc.size() == n;
    const bool has_envelope = has_mfcc && frames.envelope_peaks.size() == n;
    const bool has_first = has_mfcc && !frames.mfcc.front().empty();
    const std::size_t coefficients = has_mfcc ? frames.mfcc.front().size() : 0;
    const auto formant = [](float x) { return std::isnan(x) ? 1.0f : std::max(x, 1.0f); };
    // Prefix sums of the MFCC rows, coefficient by coefficient, for the context means of
    // feature 23 (the windows reach 100 ms, so summing them per row would dominate the cost).
    std::vector<double> prefix;
    if (has_envelope) {
        prefix.assign((n + 1) * coefficients, 0.0);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t j = 0; j < coefficients; ++j)
                prefix[(k + 1) * coefficients + j] =
                    prefix[k * coefficients + j] + (j < frames.mfcc[k].size() ? frames.mfcc[k][j] : 0.0f);
    }

    const auto row_at = [&](std::size_t i) {
        FeatureRow r{};
        const auto win = [&](std::ptrdiff_t a, std::ptrdiff_t b) { return detail::window(i, a, b, n); };
        const auto pt = [&](std::ptrdiff_t d) { return detail::point(i, d, n); };
        const float rel_i = value_at(s.rel_db, i);
        const float N = window_min(s.rel_db, win(L.near, L.near), rel_i);
        const float B = window_max(s.rel_db, win(L.far1, -L.far0), N);
        const float A = window_max(s.rel_db, win(-L.far0, L.far1), N);
        const Window short_w = win(L.s, L.s);
        const float P = window_min(s.periodicity, short_w, 0.0f);
        const float Pb = window_mean(s.periodicity, win(L.p1, -L.p0));
        const float Pa = window_mean(s.periodicity, win(-L.p0, L.p1));
        r[0] = std::min(B, A) - N;
        r[1] = A - N;
        r[2] = B - N;
        r[3] = value_at(s.rel_db, pt(L.s)) - value_at(s.rel_db, pt(-L.s));
        r[4] = P;
        r[5] = std::min(Pb, Pa) - P;
        r[6] = Pb;
        r[7] = Pa;
        r[8] = window_mean(s.voiced, short_w);
        r[9] = (s.short_cents[pt(L.j0)] - s.short_cents[pt(-L.j0)]) / 100.0f;
        r[10] = std::fabs(r[9]);
        r[11] = std::fabs(s.long_cents[pt(L.j1)] - s.long_cents[pt(-L.j1)]) / 100.0f;
        r[12] = window_max(s.slope, short_w, 0.0f);
        r[13] = window_max(s.flux, short_w, 0.0f);
        r[14] = window_mean(frames.high_band_share, short_w);
        r[15] = window_mean(frames.flatness, short_w);
        r[16] = (s.short_cents[i] - s.long_cents[i]) / 100.0f;
        r[17] = std::fabs(r[16]);
        if (has_envelope) {
            const auto dist = [&](std::ptrdiff_t e) {
                return detail::coefficient_distance(frames.mfcc[pt(-e)], frames.mfcc[pt(e)]);
            };
            r[18] = dist(L.e0);
            r[19] = dist(L.e1);
            r[20] = dist(L.e2);
            r[21] = s.mfcc_change[i];
            r[22] = window_max(s.mfcc_change, short_w, 0.0f);
            const Window ctx_before = win(L.c1, -L.c0), ctx_after = win(-L.c0, L.c1);
            const auto mean_at = [&](Window w, std::size_t j) {
                if (w.hi <= w.lo) return 0.0f;
                return static_cast<float>((prefix[w.hi * coefficients + j] - prefix[w.lo * coefficients + j]) /
                                          static_cast<double>(w.hi - w.lo));
            };
            float context = 0.0f;
            for (std::size_t j = 0; j < coefficients; ++j) {
                const float d = mean_at(ctx_before, j) - mean_at(ctx_after, j);
                context += d * d;
            }
            r[23] = std::sqrt(context);
            const auto& after = frames.envelope_peaks[pt(L.f)];
            const auto& before = frames.envelope_peaks[pt(-L.f)];
            r[24] = std::fabs(12.0f * std::log2(formant(after.first) / formant(before.first)));
            r[25] = std::fabs(12.0f * std::log2(formant(after.second) / formant(before.second)));
        }
        r[26] = window_max(s.seventh, short_w, 0.0f);
        r[27] = window_mean(s.voiced, win(L.v, 0)) - window_mean(s.voiced, win(0, L.v));
        if (has_first) {
            const auto& a = frames.mfcc[pt(L.m)];
            const auto& b = frames.mfcc[pt(-L.m)];
            r[28] = (a.empty() ? 0.0f : a[0]) - (b.empty() ? 0.0f : b[0]);
        }
        return r;
    };
    return frame_map::map_frames(n, config.parallel_frames, row_at);
}

}  // namespace zandrel_vocrest_analysis::boundary
