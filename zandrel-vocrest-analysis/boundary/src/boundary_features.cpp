// The 29 boundary features per analysis frame: level dips, periodicity, voicing, pitch jumps
// and slopes, spectral flux, spectral-envelope (MFCC) change and formant change.
#include <algorithm>
#include <cmath>
#include <limits>

#include "series.h"
#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_analysis/frame_map.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_analysis::boundary {

namespace numeric = zandrel_vocrest_math::numeric;
using detail::RunningSums;
using detail::Window;

// A length shorter than half a frame becomes 0: 4 ms at 100 frames per second is 0.4 and rounds to
// 0, while 25 ms is 2.5 and rounds to 3. Callers must therefore cope with zero-length windows and
// lags.
std::ptrdiff_t frames_of_ms(double ms, double fps) { return numeric::round_to<std::ptrdiff_t>(ms / 1000.0 * fps); }

// Works in two passes: the first converts the voiced frames and remembers their indices, the
// second fills the rest from those indices. A pitch of zero, below zero or NaN fails the `> 0`
// test and counts as unvoiced. With no voiced frame the result stays at 0 cents throughout.
std::vector<float> filled_cents(std::span<const float> pitch) {
    const std::size_t n = pitch.size();
    std::vector<float> out(n, 0.0f);
    std::vector<std::size_t> voiced;
    for (std::size_t i = 0; i < n; ++i)
        if (pitch[i] > 0.0f) {
            // One octave is 1200 cents, so 220 Hz gives -1200 and 880 Hz gives 1200.
            out[i] = static_cast<float>(1200.0 * std::log2(static_cast<double>(pitch[i]) / 440.0));
            voiced.push_back(i);
        }
    if (voiced.empty()) return out;
    // Frames before the first and after the last voiced frame have a neighbour on one side only,
    // so they hold its value instead of being interpolated.
    for (std::size_t i = 0; i < voiced.front(); ++i) out[i] = out[voiced.front()];
    for (std::size_t i = voiced.back() + 1; i < n; ++i) out[i] = out[voiced.back()];
    // Gaps are bridged linearly by frame index. With 0 cents at frame 2 and 300 at frame 5, frame
    // 3 gets 100 and frame 4 gets 200. Adjacent voiced frames leave the inner loop nothing to do.
    for (std::size_t k = 0; k + 1 < voiced.size(); ++k) {
        const std::size_t a = voiced[k], b = voiced[k + 1];
        for (std::size_t i = a + 1; i < b; ++i)
            out[i] = out[a] + (out[b] - out[a]) * static_cast<float>(i - a) / static_cast<float>(b - a);
    }
    return out;
}

// Prefix sums make the cost independent of the width. A width of 0 or 1 still averages one frame
// on each side, and widths 4 and 5 both give h = 2, a window of five frames. Input is expected to
// be finite, since a running sum carries a NaN into the later windows.
std::vector<float> smooth(std::span<const float> x, std::size_t width) {
    const std::size_t n = x.size();
    const std::size_t h = std::max<std::size_t>(width / 2, 1);
    std::vector<double> sums(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) sums[i + 1] = sums[i] + static_cast<double>(x[i]);
    std::vector<float> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Taking min(h, i) first keeps the unsigned subtraction from wrapping near the start. With
        // h = 2, frame 1 averages frames 0 to 3 and divides by 4, the number really summed.
        const std::size_t lo = i - std::min(h, i);
        const std::size_t hi = std::min(n, i + h + 1);
        y[i] = static_cast<float>((sums[hi] - sums[lo]) / static_cast<double>(hi - lo));
    }
    return y;
}

namespace detail {

// Returns a divisor that brings the p-th percentile of a series to about 1. The index is rounded
// down: 11 values at p = 90 give 10 × 90 / 100 = 9, the tenth smallest. An empty series or an
// index past the end gives 1.0, which leaves the values unscaled.
double percentile_normaliser(std::span<const float> values, double p) {
    // The size becomes a double before 1 is taken off, so an empty series gives a negative
    // position and not a huge unsigned one.
    const double at = (static_cast<double>(values.size()) - 1.0) * p / 100.0;
    const double index = std::floor(at < 0.0 || std::isnan(at) ? 0.0 : at);
    if (values.empty() || index >= static_cast<double>(values.size())) return 1.0;
    // The element a sort under the total order would put there; no full sort needed.
    std::vector<float> order(values.begin(), values.end());
    const auto nth = order.begin() + static_cast<std::ptrdiff_t>(index);
    // A plain `<` is no valid ordering once NaN is present, which is why the total order is
    // passed.
    std::nth_element(order.begin(), nth, order.end(), numeric::TotalLess{});
    // The small addend keeps the divisor above zero when the chosen element is 0, as in a silent
    // series.
    return static_cast<double>(*nth) + 1e-9;
}

// Levels are relative to the loudest frame, which becomes 0 dB: 0.5 and 0.05 turn into 0 and about
// -20. The 1e-9 keeps a zero level finite, at -180 dB before the shift. A NaN level stays NaN in
// its own frame but does not disturb the maximum.
std::vector<float> relative_db(std::span<const float> level) {
    std::vector<float> db(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) db[i] = 20.0f * std::log10(level[i] + 1e-9f);
    const float top = numeric::max_ignoring_nan(std::span<const float>(db));
    for (float& v : db) v -= top;
    return db;
}

// Euclidean distance over the coefficients both rows have; an empty row on either side gives 0.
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

// For series whose length follows their input and may differ from the frame count, such as
// `rel_db`, which is as long as `rms`.
float value_at(std::span<const float> s, std::size_t i) { return i < s.size() ? s[i] : 0.0f; }

/// Window means of one series from prefix sums in double: the sum over [lo, min(hi, size))
/// divided by hi − lo, 0 for an empty window. A window holding a value that is not finite is
/// summed directly, so NaN and infinities reach only the windows that hold them. The running
/// count of such values is kept only for a series that has any.
class WindowMeans {
public:
    // Gives an empty series that answers 0 for any window, so that `RowSource` can declare its
    // members first and assign them in its preparation tasks.
    WindowMeans() = default;
    // Keeps a span, not a copy, so the series must outlive this object and stay in place.
    explicit WindowMeans(std::span<const float> s) : s_(s), sums_(s.size(), 1, finite_value{s}) {
        const bool all_finite = std::all_of(s.begin(), s.end(), [](float v) { return std::isfinite(v); });
        if (all_finite) return;
        bad_.assign(s.size() + 1, 0);
        // `bad_[k]` counts the non-finite values among the first k, so a window holds one exactly
        // when the counts at its two ends differ.
        for (std::size_t k = 0; k < s.size(); ++k) bad_[k + 1] = bad_[k] + (std::isfinite(s[k]) ? 0 : 1);
    }

    // The divisor is the width of the window as asked for, not as cut by the series' end. Over ten
    // values of 1, the window [8, 12) sums two of them and returns 2 / 4 = 0.5.
    float operator()(Window w) const {
        const std::size_t hi = std::min(w.hi, s_.size());
        if (hi <= w.lo) return 0.0f;
        if (!bad_.empty() && bad_[hi] != bad_[w.lo]) {
            float sum = 0.0f;
            for (std::size_t k = w.lo; k < hi; ++k) sum += s_[k];
            return sum / static_cast<float>(w.hi - w.lo);
        }
        const finite_value value{s_};
        return static_cast<float>((sums_.before(hi, 0, value) - sums_.before(w.lo, 0, value)) /
                                  static_cast<double>(w.hi - w.lo));
    }

private:
    // A value as the sums add it: 0 where it is not finite.
    struct finite_value {
        std::span<const float> s;
        double operator()(std::size_t k, std::size_t) const { return std::isfinite(s[k]) ? static_cast<double>(s[k]) : 0.0; }
    };

    std::span<const float> s_;
    RunningSums sums_;
    std::vector<std::size_t> bad_;   // empty when every value is finite
};

/// For every frame i < n the extreme (the largest with `Max`, else the smallest), ignoring NaN,
/// of `s` over window(i, a, b, n) cut at the series' end; NaN where the window holds no number.
/// The same values as a scan of each window, in linear time: uncut windows all have one width
/// w, and each is the union of the end of one w-block and the start of the next (van Herk /
/// Gil-Werman); only the cut windows at the ends are scanned one by one.
template <bool Max>
std::vector<float> window_extremes(std::span<const float> s, std::ptrdiff_t a, std::ptrdiff_t b, std::size_t n) {
    // Both picks ignore NaN, so NaN serves as the neutral start value and survives only where no
    // number was met.
    const auto pick = [](float x, float y) { return Max ? numeric::nan_max(x, y) : numeric::nan_min(x, y); };
    const auto direct = [&](std::size_t lo, std::size_t hi) {
        float best = numeric::nan_f;
        for (std::size_t k = lo; k < hi; ++k) best = pick(best, s[k]);
        return best;
    };
    const std::size_t size = s.size();
    const auto sn = static_cast<std::ptrdiff_t>(n);
    // The window width is a + b, where one of them may be negative for a window lying wholly to
    // one side: 30 and -4 give 26 frames. Clamping to just beyond n first keeps the sum from
    // overflowing on extreme settings.
    const std::ptrdiff_t span = std::clamp<std::ptrdiff_t>(a, -sn - 1, sn + 1) + std::clamp<std::ptrdiff_t>(b, -sn - 1, sn + 1);
    const std::size_t width = span > 0 ? static_cast<std::size_t>(span) : 0;
    std::vector<float> ahead, behind;
    // A width of 0 would stop the block loop from advancing, and a width above the series length
    // leaves no uncut window. The tables then stay empty and the direct scan does the work.
    if (width > 0 && width <= size) {
        ahead.resize(size);
        behind.resize(size);
        // `ahead[k]` covers its block's start up to k, `behind[k]` covers k up to the block's end.
        // For the maximum with width 3 over 1 5 2 4 0 3, `ahead` is 1 5 5 4 4 4 and `behind` is 5
        // 5 2 4 3 3. The window [1, 4) then reads behind[1] = 5 and ahead[3] = 4, giving 5.
        for (std::size_t k0 = 0; k0 < size; k0 += width) {
            const std::size_t k1 = std::min(size, k0 + width);
            ahead[k0] = s[k0];
            for (std::size_t k = k0 + 1; k < k1; ++k) ahead[k] = pick(ahead[k - 1], s[k]);
            behind[k1 - 1] = s[k1 - 1];
            for (std::size_t k = k1 - 1; k > k0; --k) behind[k - 1] = pick(s[k - 1], behind[k]);
        }
    }
    std::vector<float> out(n, numeric::nan_f);
    for (std::size_t i = 0; i < n; ++i) {
        const Window w = detail::window(i, a, b, n);
        const std::size_t hi = std::min(w.hi, size);
        // Leaves the NaN in place, which `or_empty` later turns into a fallback chosen per
        // feature.
        if (hi <= w.lo) continue;
        out[i] = hi - w.lo == width && !ahead.empty() ? pick(behind[w.lo], ahead[hi - 1]) : direct(w.lo, hi);
    }
    return out;
}

/// A value of `window_extremes`, `empty` where the window held no number.
float or_empty(const std::vector<float>& v, std::size_t i, float empty) { return v[i] != v[i] ? empty : v[i]; }

// Window lengths and lags in frames. `lengths_of` fills them by position and they share one type,
// so a reordering here without the same change there would compile and silently swap settings.
struct Lengths {
    std::ptrdiff_t near, far0, far1, p0, p1, s, j0, j1, e0, e1, e2, c0, c1, f, v, m;
};

}  // namespace

// Derives the series that several features share. `rel_db`, `periodicity` and `flux` keep the
// length of their inputs, while the others have one value per frame.
Series prepare_series(const Frames& frames, const BoundaryConfig& config) {
    const std::size_t n = frames.size();
    const double fps = detail::frame_rate(frames);
    Series s;
    s.rel_db = detail::relative_db(frames.rms);
    s.periodicity = frames.confidence;
    s.voiced.resize(n);
    // Stored as 1 and 0 so that a window mean is directly the share of voiced frames.
    for (std::size_t i = 0; i < n; ++i) s.voiced[i] = frames.f0_hz[i] > 0.0f ? 1.0f : 0.0f;
    const auto cents = filled_cents(frames.f0_hz);
    const auto width = [&](double ms) {
        // A negative length is raised to 0 before the unsigned cast, which would otherwise make it
        // enormous.
        return static_cast<std::size_t>(std::max<std::ptrdiff_t>(frames_of_ms(ms, fps), 0));
    };
    s.short_cents = smooth(cents, width(config.smooth_ms.first));
    s.long_cents = smooth(cents, width(config.smooth_ms.second));
    s.slope.resize(n);
    const float fps32 = static_cast<float>(fps);
    // Absolute pitch slope in semitones per second. The neighbours are two frames apart, hence the
    // 0.5: a difference of 10 cents at 200 frames per second gives 10 × 200 × 0.5 / 100 = 10. At
    // the ends the frame itself stands in for the missing neighbour.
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
    // Without one MFCC row per frame the change series stays at zero.
    if (frames.mfcc.size() == n && n > 0) {
        const std::ptrdiff_t e = frames_of_ms(std::get<1>(config.env_ms), fps);
        s.mfcc_change = frame_map::map_frames(n, config.parallel_frames, [&](std::size_t i) {
            return detail::coefficient_distance(frames.mfcc[detail::point(i, -e, n)], frames.mfcc[detail::point(i, e, n)]);
        });
        const double norm = detail::percentile_normaliser(s.mfcc_change, config.env_percentile);
        for (float& v : s.mfcc_change) v = static_cast<float>(static_cast<double>(v) / norm);
    }
    s.seventh.assign(n, 0.0f);
    // Unlike `flux`, this series is used only when it has exactly one value per frame, and is zero
    // otherwise.
    if (frames.band_flux.size() == n) {
        const double norm = detail::percentile_normaliser(frames.band_flux, config.flux_percentile);
        for (std::size_t i = 0; i < n; ++i)
            s.seventh[i] = static_cast<float>(static_cast<double>(frames.band_flux[i]) / norm);
    }
    return s;
}

namespace {

// The order of this list must match the declaration order in `Lengths`.
Lengths lengths_of(const BoundaryConfig& config, double fps) {
    const auto F = [&](double ms) { return frames_of_ms(ms, fps); };
    return {F(config.level_near_ms),          F(config.level_far_ms.first),
            F(config.level_far_ms.second),    F(config.period_far_ms.first),
            F(config.period_far_ms.second),   F(config.short_ms),
            F(config.jump_ms.first),          F(config.jump_ms.second),
            F(std::get<0>(config.env_ms)),    F(std::get<1>(config.env_ms)),
            F(std::get<2>(config.env_ms)),    F(config.env_context_ms.first),
            F(config.env_context_ms.second),  F(config.formant_ms),
            F(config.voicing_ms),             F(config.mfcc_delta_ms)};
}

/// Everything the rows read, prepared once per call (series, prefix sums, sliding extremes
/// and means); `row(i)` then depends only on i.
class RowSource {
public:
    // The members are initialised in declaration order, and the later ones read `n_` and
    // `has_mfcc_`, so those must stay declared before them. The tasks in the body read `s_` and
    // `L_`, which are complete by then.
    RowSource(const Frames& frames, const BoundaryConfig& config)
        : frames_(frames),
          n_(frames.size()),
          s_(prepare_series(frames, config)),
          L_(lengths_of(config, detail::frame_rate(frames))),
          has_mfcc_(frames.mfcc.size() == n_),
          has_envelope_(has_mfcc_ && frames.envelope_peaks.size() == n_),
          has_first_(has_mfcc_ && n_ > 0 && !frames.mfcc.front().empty()),
          coefficients_(has_mfcc_ && n_ > 0 ? frames.mfcc.front().size() : 0) {
        // Thirteen independent preparations, side by side on the compute pool when the rows go
        // there too (each fills only its own member).
        const auto prepare = [&](std::size_t task) {
            const Lengths& L = L_;
            switch (task) {
            case 0: near_min_ = window_extremes<false>(s_.rel_db, L.near, L.near, n_); break;
            // A positive first and negative second length put the window wholly before the frame;
            // the next case mirrors it to the far side. Leaving out the nearest `far0` frames
            // keeps the transition itself out of the comparison.
            case 1: far_before_ = window_extremes<true>(s_.rel_db, L.far1, -L.far0, n_); break;
            case 2: far_after_ = window_extremes<true>(s_.rel_db, -L.far0, L.far1, n_); break;
            case 3: period_min_ = window_extremes<false>(s_.periodicity, L.s, L.s, n_); break;
            case 4: slope_max_ = window_extremes<true>(s_.slope, L.s, L.s, n_); break;
            case 5: flux_max_ = window_extremes<true>(s_.flux, L.s, L.s, n_); break;
            case 6: change_max_ = window_extremes<true>(s_.mfcc_change, L.s, L.s, n_); break;
            case 7: seventh_max_ = window_extremes<true>(s_.seventh, L.s, L.s, n_); break;
            case 8: periodicity_mean_ = WindowMeans(s_.periodicity); break;
            case 9: voiced_mean_ = WindowMeans(s_.voiced); break;
            case 10: high_band_mean_ = WindowMeans(frames.high_band_share); break;
            case 11: flatness_mean_ = WindowMeans(frames.flatness); break;
            default: prepare_prefix(); break;
            }
        };
        // Must equal the number of cases, `default` included; a new case without a higher count
        // would not run.
        constexpr std::size_t tasks = 13;
        if (config.parallel_frames && n_ >= frame_map::parallel_min_frames) {
            zandrel_vocrest_math::pool::parallel_for(tasks, prepare);
        } else {
            for (std::size_t task = 0; task < tasks; ++task) prepare(task);
        }
    }

    // Reads only prepared data, so rows can be computed in any order and on several threads at
    // once.
    FeatureRow row(std::size_t i) const {
        const Frames& frames = frames_;
        const Series& s = s_;
        const Lengths& L = L_;
        const std::size_t n = n_, coefficients = coefficients_;
        // Raises missing or tiny formants to 1 Hz so the ratio's logarithm stays finite. If both
        // sides are missing, the ratio is 1 and the change is 0.
        const auto formant = [](float x) { return std::isnan(x) ? 1.0f : std::max(x, 1.0f); };
        // Features whose inputs are absent keep this 0.
        FeatureRow r{};
        const auto win = [&](std::ptrdiff_t a, std::ptrdiff_t b) { return detail::window(i, a, b, n); };
        const auto pt = [&](std::ptrdiff_t d) { return detail::point(i, d, n); };
        const float rel_i = value_at(s.rel_db, i);
        // The fallbacks chain: an empty near window takes the frame's own level, and an empty far
        // window takes N. At the ends of the recording the missing side therefore shows no dip
        // instead of a false one.
        const float N = or_empty(near_min_, i, rel_i);
        const float B = or_empty(far_before_, i, N);
        const float A = or_empty(far_after_, i, N);
        const Window short_w = win(L.s, L.s);
        const float P = or_empty(period_min_, i, 0.0f);
        const float Pb = periodicity_mean_(win(L.p1, -L.p0));
        const float Pa = periodicity_mean_(win(-L.p0, L.p1));
        // Depth of the level dip, measured against the quieter side. With N = -20, B = -5 and A =
        // -8 dB, the first three features are 12, 12 and 15.
        r[0] = std::min(B, A) - N;
        r[1] = A - N;
        r[2] = B - N;
        r[3] = value_at(s.rel_db, pt(L.s)) - value_at(s.rel_db, pt(-L.s));
        r[4] = P;
        // The same dip measure for periodicity, except that an empty side has mean 0 here, so this
        // can be negative near the ends.
        r[5] = std::min(Pb, Pa) - P;
        r[6] = Pb;
        r[7] = Pa;
        r[8] = voiced_mean_(short_w);
        // Signed pitch step in semitones across the frame; the next feature is its size without
        // direction.
        r[9] = (s.short_cents[pt(L.j0)] - s.short_cents[pt(-L.j0)]) / 100.0f;
        r[10] = std::fabs(r[9]);
        r[11] = std::fabs(s.long_cents[pt(L.j1)] - s.long_cents[pt(-L.j1)]) / 100.0f;
        r[12] = or_empty(slope_max_, i, 0.0f);
        r[13] = or_empty(flux_max_, i, 0.0f);
        r[14] = high_band_mean_(short_w);
        r[15] = flatness_mean_(short_w);
        // How far the quick pitch curve departs from the slow one, in semitones.
        r[16] = (s.short_cents[i] - s.long_cents[i]) / 100.0f;
        r[17] = std::fabs(r[16]);
        if (has_envelope_) {
            const auto dist = [&](std::ptrdiff_t e) {
                return detail::coefficient_distance(frames.mfcc[pt(-e)], frames.mfcc[pt(e)]);
            };
            r[18] = dist(L.e0);
            r[19] = dist(L.e1);
            r[20] = dist(L.e2);
            // This is feature 19 divided by the percentile norm of the whole recording, since both
            // use the lag `e1`.
            r[21] = s.mfcc_change[i];
            r[22] = or_empty(change_max_, i, 0.0f);
            const Window ctx_before = win(L.c1, -L.c0), ctx_after = win(-L.c0, L.c1);
            const MfccValue value{frames.mfcc};
            // Mean of coefficient j over a window as the difference of two running sums; an empty
            // window counts as 0. The value function must be the one `prefix_` was built with.
            const auto mean_at = [&](Window w, std::size_t j) {
                if (w.hi <= w.lo) return 0.0f;
                return static_cast<float>((prefix_.before(w.hi, j, value) - prefix_.before(w.lo, j, value)) /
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
            // Formant movement in semitones, regardless of direction: 500 to 600 Hz gives about
            // 3.2.
            r[24] = std::fabs(12.0f * std::log2(formant(after.first) / formant(before.first)));
            r[25] = std::fabs(12.0f * std::log2(formant(after.second) / formant(before.second)));
        }
        r[26] = or_empty(seventh_max_, i, 0.0f);
        // Voiced share before minus after: near 1 where voicing stops, near -1 where it starts.
        r[27] = voiced_mean_(win(L.v, 0)) - voiced_mean_(win(0, L.v));
        if (has_first_) {
            // `has_first_` looked at the first row alone, so these two rows are tested for
            // emptiness themselves.
            const auto& a = frames.mfcc[pt(L.m)];
            const auto& b = frames.mfcc[pt(-L.m)];
            r[28] = (a.empty() ? 0.0f : a[0]) - (b.empty() ? 0.0f : b[0]);
        }
        return r;
    }

private:
    // Coefficient j of MFCC row k, 0 past a short row.
    struct MfccValue {
        const zandrel_vocrest_model::FrameRows& mfcc;
        double operator()(std::size_t k, std::size_t j) const { return j < mfcc[k].size() ? mfcc[k][j] : 0.0f; }
    };

    /// Running sums of the MFCC rows, coefficient by coefficient, for the context means of
    /// feature 23 (the windows reach 100 ms, so summing them per row would dominate the cost).
    void prepare_prefix() {
        // Feature 23 is the one reader of these sums and needs the envelope data, so without it
        // the work is skipped.
        if (!has_envelope_) return;
        prefix_ = RunningSums(n_, coefficients_, MfccValue{frames_.mfcc});
    }

    // Held by reference, so the frames must outlive this object.
    const Frames& frames_;
    std::size_t n_;
    Series s_;
    Lengths L_;
    bool has_mfcc_, has_envelope_, has_first_;
    std::size_t coefficients_;
    std::vector<float> near_min_, far_before_, far_after_, period_min_, slope_max_, flux_max_, change_max_,
        seventh_max_;
    // The first two hold spans into `s_` and the last two into the caller's frames; a copied or
    // moved `RowSource` would need them rebuilt.
    WindowMeans periodicity_mean_, voiced_mean_, high_band_mean_, flatness_mean_;
    RunningSums prefix_;
};

}  // namespace

// Builds the shared source once on the calling thread, then maps the frames over it; the output
// order is the frame order in both the serial and the parallel case.
std::vector<FeatureRow> features(const Frames& frames, const BoundaryConfig& config) {
    if (frames.size() == 0) return {};
    const RowSource source(frames, config);
    return frame_map::map_frames(frames.size(), config.parallel_frames, [&](std::size_t i) { return source.row(i); });
}

// Hands out the same rows as `features` block by block, so the full table need not be held at
// once. `rows[k]` belongs to frame lo + k: 2500 frames give blocks starting at 0, 1024 and 2048,
// the last with 452 rows. With parallel frames and at least 2048 of them, `fn` may be called from
// several threads at once and in any block order.
void for_row_blocks(const Frames& frames, const BoundaryConfig& config, const RowBlockFn& fn) {
    if (frames.size() == 0) return;
    const RowSource source(frames, config);
    frame_map::map_blocks(frames.size(), config.parallel_frames, [&](std::size_t lo, std::size_t hi) {
        std::vector<FeatureRow> rows;
        rows.reserve(hi - lo);
        for (std::size_t i = lo; i < hi; ++i) rows.push_back(source.row(i));
        // The rows are local to this block, so `fn` must copy whatever it wants to keep.
        fn(lo, rows);
    });
}

}  // namespace zandrel_vocrest_analysis::boundary
