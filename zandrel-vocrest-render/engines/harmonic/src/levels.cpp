/*
 * Works out the level in decibels of harmonic k when a frame is voiced at a target pitch.
 * `rule_db` chooses between interpolating the frame's amplitudes and `path_level`, which gives
 * harmonics above `top` the level of `tail_db` and sends the others to `with_own` for the rule's
 * formula. A `shift_weight` below 1 blends several of these steps with their unshifted or fitted
 * counterparts. Sums per frame and terms per target pitch are passed in, so a loop over harmonics
 * can compute them once. The state kept between calls is a per-thread cache of normalisation
 * factors.
 */
#include "zandrel_vocrest_render/harmonic/levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "level_terms.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_render/harmonic/envelope.h"
#include "zandrel_vocrest_render/harmonic/note_envelope.h"
#include "zandrel_vocrest_render/harmonic/rules.h"

namespace zandrel_vocrest_render::harmonic {

namespace num = zandrel_vocrest_math::numeric;

namespace {

double level_of(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-30)); }

double cents_of(double ratio) { return 1200.0 * std::log2(ratio); }


// One entry of the per-thread normalisation cache of `neighbor_interp`.
struct NormEntry {
    // The fields before `factor` form the key, compared for exact equality. The amplitude sum
    // stands in for the amplitudes themselves, which are not compared.
    double centre = 0.0;
    double f0 = 0.0;
    std::size_t n = 0;
    double sum = 0.0;
    double scale = 0.0;
    double max_gain = 0.0;
    double factor = 1.0;
};

// Fills up first and then overwrites its entries in turn. `oldest` matters only once all eight are
// in use.
struct NormCache {
    std::array<NormEntry, 8> entries{};
    std::size_t count = 0;
    std::size_t oldest = 0;
};

// One cache per thread, so lookups need no lock.
thread_local NormCache norm_cache;

// Harmonic k takes the amplitude found at index k * s, so a ratio of 2 with an exponent of 1 and
// no formant change sends harmonic 3 to index 6. The factor m then brings the sum of the moved
// amplitudes back to `amp_sum`, as far as `max_gain` allows.
double neighbor_interp_with_sum(const HarmonicFrame& frame, std::uint64_t k,
                                const rules::NeighborInterpConfig& settings, double ratio,
                                double formant, double amp_sum) {
    const double s = std::pow(ratio, rules::compensation_exponent(settings, ratio)) /
                     std::max(formant, 1e-9);
    const double a = rules::amplitude_at_index(frame, static_cast<double>(k) * s);
    const std::size_t n = frame.amps.size();
    double m = 1.0;
    bool found = false;
    NormCache& cache = norm_cache;
    for (std::size_t i = 0; i < cache.count; ++i) {
        const NormEntry& e = cache.entries[i];
        if (e.centre == frame.centre && e.f0 == frame.f0 && e.n == n && e.sum == amp_sum &&
            e.scale == s && e.max_gain == settings.max_gain) {
            m = e.factor;
            found = true;
            break;
        }
    }
    // The sum over all harmonics does not depend on k, so caching it spares a full walk for each
    // further harmonic of the same frame and scale.
    if (!found) {
        if (n > 0) {
            double d = 0.0;
            for (std::size_t j = 1; j <= n; ++j)
                d += rules::amplitude_at_index(frame, static_cast<double>(j) * s);
            // A sum near zero leaves the factor at 1. Otherwise an `amp_sum` of 6 over a moved sum
            // of 4 gives 1.5, unless `max_gain` is lower.
            if (d > 1e-30) {
                const double q = amp_sum / d;
                m = q != q ? settings.max_gain : std::min(q, settings.max_gain);
            }
        }
        NormEntry entry{frame.centre, frame.f0, n, amp_sum, s, settings.max_gain, m};
        if (cache.count < cache.entries.size()) {
            cache.entries[cache.count++] = entry;
        } else {
            cache.entries[cache.oldest] = entry;
            cache.oldest = (cache.oldest + 1) % cache.entries.size();
        }
    }
    const double value = a * m;
    // The limit equals -300 dB, so the level meets the floor without a step. The negated
    // comparison also catches NaN.
    if (!(value > 1e-15)) return -300.0;
    return 20.0 * std::log10(value);
}

double amp_sum_of(const HarmonicFrame& frame) {
    double sum = 0.0;
    for (double a : frame.amps) sum += a;
    return sum;
}

// Covers the harmonics up to `top` when it is set and the frame has that many, otherwise the whole
// frame. With every harmonic masked the mean is 0, which leaves the fitted rule without a shift.
double mean_deviation_of(const HarmonicFrame& frame) {
    const std::size_t n = frame.amps.size();
    const std::size_t top = static_cast<std::size_t>(frame.top);
    const std::size_t count = top != 0 && n >= top ? top : n;
    double sum = 0.0;
    std::size_t used = 0;
    for (std::size_t j = 0; j < count; ++j) {
        if (frame.masked[j]) continue;
        sum += level_of(frame.amps[j]) - frame.envelope_db[j];
        ++used;
    }
    return used == 0 ? 0.0 : sum / static_cast<double>(used);
}

using synth::detail::FrameTerms;
using synth::detail::TargetTerms;

double path_level(const HarmonicFrame& frame, const FrameTerms& terms, const TargetTerms& target,
                  std::uint64_t k, const AmplitudeRule& rule, const HarmonicConfig& cfg);

// Applies the rule to a given own level. The envelope is read at the target frequency divided by
// the formant ratio, so a ratio above 1 moves its shape upwards.
double with_own(const HarmonicFrame& frame, const FrameTerms& terms, const TargetTerms& target,
                std::uint64_t k, std::optional<double> own, const AmplitudeRule& rule,
                const HarmonicConfig& cfg) {
    const double formant_ratio = target.formant_ratio;
    const double f = static_cast<double>(k) * target.target_f0;
    const double r = target.ratio;
    auto env = [&](double x) {
        return envelope::level_at(frame, x, cfg.below_first_db_per_octave,
                                  cfg.above_last_db_per_octave);
    };
    using namespace amplitude_rule;
    // Without an own level there is no deviation to keep, so the envelope alone decides.
    if (!own || std::holds_alternative<Envelope>(rule) ||
        std::holds_alternative<NeighborInterp>(rule))
        return env(f / formant_ratio);
    // A caller that passes an own level must keep k between 1 and the number of envelope levels.
    const double ek = frame.envelope_db[k - 1];
    // Carries the distance from the old envelope to the new place: own -20, old envelope -24 and
    // new envelope -30 give -26.
    if (std::holds_alternative<PreserveDeviation>(rule)) return *own - ek + env(f / formant_ratio);
    if (std::holds_alternative<PreservePartials>(rule)) return *own;
    // Fades from the unchanged own level to the deviation-preserving result as the shift grows.
    // With limits of 100 and 500 cents, a shift of 300 gives x = 0.5.
    if (const auto* by = std::get_if<ByShift>(&rule)) {
        const double span = std::max(by->deviation_above_cents - by->preserve_below_cents, 1e-9);
        const double x =
            num::clamp((std::fabs(cents_of(r)) - by->preserve_below_cents) / span, 0.0, 1.0);
        return *own + (env(f / formant_ratio) - ek) * x;
    }
    // fitted
    const double g = target.fitted_scale;
    const double beta = target.beta;
    const double mu = terms.mean_deviation_db;
    double v = env(f / g / formant_ratio);
    const double w = frame.shift_weight;
    if (w < 1.0) v = ek + w * (v - ek);
    // `beta` scales only the part of the deviation that differs from the frame's mean, and the
    // mean is added back in full, so the overall loudness stays. The tilt is zero for the first
    // harmonic. One octave up with a tilt of -3 takes 6 dB off harmonic 4.
    return beta * (*own - ek - mu) + v +
           target.log2_ratio * cfg.tilt_per_octave * std::log2(static_cast<double>(k)) + mu;
}

double path_level(const HarmonicFrame& frame, const FrameTerms& terms, const TargetTerms& target,
                  std::uint64_t k, const AmplitudeRule& rule, const HarmonicConfig& cfg) {
    const std::size_t n = frame.amps.size();
    const double w = frame.shift_weight;
    const bool beyond = frame.top != 0 && k > frame.top;
    // Above `top` the tail decides alone at full weight, or when the frame has no such harmonic to
    // blend with. A `top` of zero means no limit.
    if (beyond && (w >= 1.0 || k > n)) return synth::tail_db(frame, k, cfg);
    std::optional<double> own;
    if (k >= 1 && k <= n) {
        double level = k <= terms.own_db.size() ? terms.own_db[k - 1] : level_of(frame.amps[k - 1]);
        // At partial weight a masked harmonic leans back towards its stored `level_db`.
        if (w < 1.0 && frame.masked[k - 1]) level = level * w + frame.level_db[k - 1] * (1.0 - w);
        own = level;
    }
    const double r = with_own(frame, terms, target, k, own, rule, cfg);
    if (beyond) return synth::tail_db(frame, k, cfg) * w + r * (1.0 - w);
    return r;
}

}  // namespace

namespace rules {

// Reads amplitudes at a fractional harmonic number counted from 1, along a cosine ramp: 2.5 gives
// the mean of harmonics 2 and 3, while 2.25 takes about 15 percent of the third. Past the last
// harmonic, or for NaN, the result is 0.
double amplitude_at_index(const HarmonicFrame& frame, double x) {
    const std::size_t n = frame.amps.size();
    if (n == 0 || x > static_cast<double>(n) || x != x) return 0.0;
    if (x <= 1.0) return frame.amps[0];
    const std::size_t i = num::floor_to<std::size_t>(x);
    const double h = 0.5 - 0.5 * std::cos(std::numbers::pi * (x - static_cast<double>(i)));
    const double a = frame.amps[i - 1];
    return a + (frame.amps[std::min(i, n - 1)] - a) * h;
}

// Small shifts get an exponent of 0, which then grows to the full value at the end of the ramp.
// With a ramp from 200 to 600 cents, a shift of 400 gives half of it.
double compensation_exponent(const NeighborInterpConfig& settings, double ratio) {
    const double c = ratio < 1.0 ? settings.compensation_down : settings.compensation_up;
    const double span = std::max(settings.ramp_end_cents - settings.ramp_start_cents, 1e-9);
    const double q =
        num::clamp((std::fabs(cents_of(ratio)) - settings.ramp_start_cents) / span, 0.0, 1.0);
    return c * q;
}

// Fades out above the band edge along a raised cosine over octaves: halfway through the fade the
// gain is about -6 dB, and from its end on -300. An edge that is not finite turns the limit off.
double band_limit_gain_db(const HarmonicConfig& cfg, double frequency, double edge) {
    if (!std::isfinite(edge) || !(cfg.band_limit_db > 0.0)) return 0.0;
    const double e = edge * cfg.band_limit_edge_ratio;
    if (!(frequency > e)) return 0.0;
    const double o = std::log2(frequency / e) / std::max(cfg.band_limit_fade_oct, 1e-9);
    if (o >= 1.0) return -300.0;
    return num::nan_max(20.0 * std::log10(0.5 * std::cos(std::numbers::pi * o) + 0.5), -300.0);
}

double neighbor_interp_db(const HarmonicFrame& frame, std::uint64_t k,
                          const NeighborInterpConfig& settings, double ratio, double formant) {
    return neighbor_interp_with_sum(frame, k, settings, ratio, formant, amp_sum_of(frame));
}

}  // namespace rules

namespace synth {

namespace detail {

void own_levels(const HarmonicFrame& frame, std::span<double> own_db) {
    for (std::size_t k = 0; k < own_db.size() && k < frame.amps.size(); ++k) own_db[k] = level_of(frame.amps[k]);
}

// `own_db` stays empty, so `path_level` computes levels on use. A caller may fill a buffer with
// `own_levels` and attach it, but the span does not own that memory.
FrameTerms frame_terms(const HarmonicFrame& frame) {
    return FrameTerms{mean_deviation_of(frame), amp_sum_of(frame), {}};
}

TargetTerms target_terms(const HarmonicFrame& frame, const HarmonicConfig& cfg, double target_f0,
                         double formant_ratio) {
    TargetTerms t;
    t.target_f0 = target_f0;
    t.formant_ratio = formant_ratio;
    // The frame's f0 must not be zero, since the terms below derive from this ratio.
    t.ratio = target_f0 / frame.f0;
    t.log2_ratio = std::log2(t.ratio);
    t.beta = note_envelope::beta_at(cfg.deviation_by_shift, 1200.0 * t.log2_ratio);
    t.fitted_scale = std::pow(t.ratio, t.ratio > 1.0 ? cfg.compensation_up : cfg.compensation_down);
    return t;
}

double rule_db(const HarmonicFrame& frame, const FrameTerms& terms, const TargetTerms& target,
               std::uint64_t k, const HarmonicConfig& cfg) {
    const double target_f0 = target.target_f0;
    const double formant_ratio = target.formant_ratio;
    const double f = static_cast<double>(k) * target_f0;
    const double r = target.ratio;
    const double w = frame.shift_weight;
    const AmplitudeRule fitted = amplitude_rule::Fitted{};
    double p = 0.0;
    if (std::holds_alternative<amplitude_rule::NeighborInterp>(cfg.amplitude_rule)) {
        // Frames flagged as pitch outliers skip the interpolation and use the fitted rule.
        if (!frame.f0_outlier) {
            const rules::NeighborInterpConfig& ni = cfg.neighbor_interp;
            const double formant = ni.follow_formants_and_ramp ? formant_ratio : 1.0;
            p = neighbor_interp_with_sum(frame, k, ni, r, formant, terms.amp_sum);
            std::optional<double> q;
            const double b = frame.band_limit_hz;
            // In the third of an octave above the scaled band edge, the fitted level acts as a
            // ceiling. For an edge of 8000 Hz and a ratio of 1 this runs up to about 10079 Hz.
            if (ni.fitted_cap_above_band && cfg.band_limit_db > 0.0 && std::isfinite(b) && b < f &&
                f <= cfg.band_limit_edge_ratio * b * std::cbrt(2.0)) {
                q = path_level(frame, terms, target, k, fitted, cfg);
                p = p != p ? *q : std::min(p, *q);
            }
            if (ni.follow_formants_and_ramp && w < 1.0) {
                // Reuses the fitted level if the cap above already computed it.
                if (!q) q = path_level(frame, terms, target, k, fitted, cfg);
                p = p * w + *q * (1.0 - w);
            }
        } else {
            p = path_level(frame, terms, target, k, fitted, cfg);
        }
    } else {
        p = path_level(frame, terms, target, k, cfg.amplitude_rule, cfg);
    }
    double g = rules::band_limit_gain_db(cfg, f, frame.band_limit_hz);
    // The gain is blended as a linear factor: at a weight of 0.5 a gain of -300 dB becomes about
    // -6, and at 0 the band limit has no effect.
    if (w < 1.0) g = 20.0 * std::log10(std::pow(10.0, g / 20.0) * w + (1.0 - w));
    return p + g;
}

}  // namespace detail

// Walks the whole frame for its sums on each call. Loops over harmonics can use the version in
// `detail` with prepared terms.
double rule_db(const HarmonicFrame& frame, std::uint64_t k, const HarmonicConfig& cfg,
               double target_f0, double formant_ratio) {
    return detail::rule_db(frame, detail::frame_terms(frame),
                           detail::target_terms(frame, cfg, target_f0, formant_ratio), k, cfg);
}

double path_level_db(const HarmonicFrame& frame, std::uint64_t k, const AmplitudeRule& rule,
                     const HarmonicConfig& cfg, double target_f0, double formant_ratio) {
    return path_level(frame, detail::frame_terms(frame),
                      detail::target_terms(frame, cfg, target_f0, formant_ratio), k, rule, cfg);
}

// Takes the own level from the caller and, unlike `path_level_db`, applies no tail above `top`.
double rule_with_own(const HarmonicFrame& frame, std::uint64_t k, std::optional<double> own,
                     const AmplitudeRule& rule, const HarmonicConfig& cfg, double target_f0,
                     double formant_ratio) {
    return with_own(frame, detail::frame_terms(frame),
                    detail::target_terms(frame, cfg, target_f0, formant_ratio), k, own, rule, cfg);
}

double tail_db(const HarmonicFrame& frame, std::uint64_t k, const HarmonicConfig& cfg) {
    const std::size_t n = frame.amps.size();
    const std::uint64_t m = frame.top;
    if (n == 0) return -600.0;
    double reference = 0.0;
    if (m < 2 || m > n) {
        reference = level_of(frame.amps[0]);
    } else {
        // The mean of harmonics m - 1 and m, the last two up to `top`. When those do not exist,
        // the first harmonic serves instead.
        reference = 0.5 * (level_of(frame.amps[m - 2]) + level_of(frame.amps[m - 1]));
    }
    // Counts harmonics above `top`. With `top` at 20 and a plateau extra of 3, harmonic 21 gets
    // the step, 22 to 24 the plateau and 25 the drop, and from 26 on the slope is added per
    // harmonic.
    const double d = static_cast<double>(k) - static_cast<double>(m);
    if (d < 2.0) return reference + cfg.tail_step_db;
    const double p = reference + cfg.tail_plateau_db;
    if (d <= 1.0 + cfg.tail_plateau_extra) return p;
    return p + cfg.tail_drop_db + std::max(d - 2.0 - cfg.tail_plateau_extra, 0.0) * cfg.tail_slope_db;
}

}  // namespace synth
}  // namespace zandrel_vocrest_render::harmonic
