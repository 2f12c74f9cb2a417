/*
 * Corrects the harmonic levels of already rendered audio with time-varying filters. plan analyses
 * the source around the output range, measures each harmonic of a pitch-shifted frame in the
 * output, and stores the gain from that level to the one the amplitude rule asks for. correct
 * turns each plan's gains into a short zero-phase filter and adds the filtered difference under a
 * triangular fade. Positions in a plan are relative to the first output sample and may be
 * fractional.
 */
#include "zandrel_vocrest_render/harmonic/psola_correction.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_render/harmonic/analysis.h"
#include "zandrel_vocrest_render/harmonic/levels.h"

namespace zandrel_vocrest_render::psola_correction {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fft::Complex;

namespace {

harmonic::HarmonicConfig with_rule(const CorrectionRequest& request) {
    harmonic::HarmonicConfig cfg = request.harmonic;
    cfg.amplitude_rule = request.config.rule;
    return cfg;
}

// Level in dB of one sinusoid at `omega` radians per sample, from a single Fourier sum under a
// raised-cosine window of 2m + 1 samples centred on q. Doubling the magnitude and dividing by the
// window's sum gives the amplitude, so a steady sine of amplitude 0.5 reads about -6 dB. The floor
// of 1e-30 turns silence into -600 dB instead of minus infinity.
double measured_level(std::span<const float> out, std::int64_t q, std::int64_t m, double omega) {
    double re = 0.0, im = 0.0, weights = 0.0;
    const std::int64_t n = static_cast<std::int64_t>(out.size());
    for (std::int64_t j = -m; j <= m; ++j) {
        const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(j) / static_cast<double>(m + 1));
        // Summed before the bounds test, so samples outside the buffer count as zeros and a window
        // over the edge reads lower.
        weights += w;
        const std::int64_t i = q + j;
        if (i < 0 || i >= n) continue;
        const double x = out[static_cast<std::size_t>(i)] * w;
        re += x * std::cos(omega * static_cast<double>(j));
        im += x * std::sin(omega * static_cast<double>(j));
    }
    return 20.0 * std::log10(std::max(2.0 * std::sqrt(re * re + im * im) / weights, 1e-30));
}

// Interpolates dB linearly over log frequency and holds the end gains outside the list: 2 dB at
// 100 Hz and 6 dB at 200 Hz give 4 dB at about 141 Hz. The list must be non-empty and ascending
// with positive frequencies; 0 Hz then returns at the first test, before any logarithm.
double gain_at(const std::vector<std::pair<double, double>>& gains, double f) {
    if (f <= gains.front().first) return gains.front().second;
    if (f >= gains.back().first) return gains.back().second;
    const auto it = std::lower_bound(gains.begin(), gains.end(), f,
                                     [](const std::pair<double, double>& g, double x) { return g.first < x; });
    const auto& hi = *it;
    const auto& lo = *(it - 1);
    const double t = (std::log(f) - std::log(lo.first)) / (std::log(hi.first) - std::log(lo.first));
    return lo.second + t * (hi.second - lo.second);
}

}  // namespace

std::vector<FramePlan> plan(const CorrectionRequest& request) {
    const harmonic::HarmonicConfig cfg = with_rule(request);
    const PsolaCorrectionConfig& config = request.config;
    const double rate = request.view.sample_rate();
    const double len = static_cast<double>(request.out.size());
    const double start = static_cast<double>(request.start);
    double margin = cfg.window_periods * rate / cfg.min_f0;
    // A zero min_f0 or a NaN setting would make the span unusable, so the margin falls back to 0.
    if (!(margin >= 0.0) || !std::isfinite(margin)) margin = 0.0;
    const double s0 = num::nan_max(request.time_map.inverse(start) - margin, 0.0);
    const double s1 = num::nan_min(request.time_map.inverse(start + len) + margin,
                                   static_cast<double>(request.samples.size()));
    const std::vector<harmonic::HarmonicFrame> frames = harmonic::analysis::analyse(
        harmonic::analysis::AnalysisRequest{request.samples, request.view, request.psola, cfg, s0, s1});

    std::vector<double> positions(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        positions[i] = request.time_map.forward(frames[i].centre) - start;
    // Samples times Hz: dividing by a frame's f0 gives the longest distance at which the next
    // frame still links to it.
    const double gap = cfg.hop_periods * cfg.max_frame_gap_hops * rate;
    const double nyquist = cfg.nyquist_share * rate * 0.5;
    // NaN, the one value unequal to itself, means no harmonic limit of its own, leaving the
    // Nyquist share.
    const double f_max = cfg.max_harmonic_hz != cfg.max_harmonic_hz ? nyquist : std::min(cfg.max_harmonic_hz, nyquist);
    double bound = std::fabs(config.max_gain_db);
    if (bound != bound) bound = 0.0;

    std::vector<FramePlan> plans;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const harmonic::HarmonicFrame& frame = frames[i];
        const double o = positions[i];
        const double cp = request.curves.pitch_at(request.view.frames(), frame.centre);
        const double cf = request.curves.formant_at(request.view.frames(), frame.centre);
        // The fade length on a side without a linked neighbour. Linked frames fade exactly to each
        // other's position instead, and both tests use the earlier frame's f0, so the two frames
        // agree on whether they link.
        double before = config.crossfade_periods * rate / frame.f0;
        double after = before;
        if (i > 0 && frame.centre - frames[i - 1].centre <= gap / frames[i - 1].f0) before = o - positions[i - 1];
        if (i + 1 < frames.size() && frames[i + 1].centre - frame.centre <= gap / frame.f0)
            after = positions[i + 1] - o;
        // correct divides by these lengths, so they are kept at one sample or more.
        before = num::nan_max(before, 1.0);
        after = num::nan_max(after, 1.0);
        // The negated comparison also drops a NaN shift. A frame skipped here still served as a
        // neighbour, so the correction beside it fades out towards its position.
        if (o + after < 0.0 || !(std::fabs(cp) >= config.bypass_below_cents) || o - before > len) continue;
        const double rp = std::exp2(cp / 1200.0), rf = std::exp2(cf / 1200.0);
        const double f = rp * frame.f0;
        const std::uint64_t k_max = std::min<std::uint64_t>(num::floor_to<std::uint64_t>(f_max / f),
                                                            frame.harmonic_count());
        // Also guarantees gain_at a non-empty list.
        if (k_max == 0) continue;
        // Half the analysis length: 4 periods of 200 Hz at 48000 Hz are 960 samples, so m is 480.
        const std::int64_t m = std::max<std::int64_t>(num::round_to<std::int64_t>(config.analysis_periods * rate / f * 0.5), 2);
        const std::int64_t q = num::round_to<std::int64_t>(o);
        FramePlan p;
        p.output_pos = o;
        p.before = before;
        p.after = after;
        for (std::uint64_t k = 1; k <= k_max; ++k) {
            const double kk = static_cast<double>(k);
            const double level = measured_level(request.out, q, m, 2.0 * std::numbers::pi * kk * f / rate);
            const double target = harmonic::synth::rule_db(frame, k, cfg, f, rf);
            // A harmonic too quiet to measure, or without a finite target, keeps 0 dB but stays in
            // the list, so its neighbours' gains are not interpolated across it.
            double gain = 0.0;
            if (level >= config.min_measured_db && std::isfinite(target))
                gain = num::clamp(target - level, -bound, bound);
            p.gains.emplace_back(kk * f, gain);
        }
        plans.push_back(std::move(p));
    }
    return plans;
}

// Each filter reads request.out and never the partly corrected result, so overlapping frames do
// not filter each other's work.
std::vector<float> correct(const CorrectionRequest& request) {
    std::vector<float> result(request.out.begin(), request.out.end());
    const std::vector<FramePlan> plans = plan(request);
    if (plans.empty()) return result;
    const double rate = request.view.sample_rate();
    const PsolaCorrectionConfig& config = request.config;
    const std::int64_t len = static_cast<std::int64_t>(request.out.size());

    const double scaled = std::floor(static_cast<double>(config.taps_at_44k) * rate / config.reference_rate);
    // An odd count gives the filter a centre tap. With taps_at_44k of 256, a reference rate of
    // 44100 and a rate of 48000, 278.6 floors to 278 and becomes 279; nf is then 1024 and
    // half_taps 139.
    const std::size_t taps = std::max<std::size_t>(
        std::min<std::size_t>(num::saturating_cast<std::size_t>(scaled), std::size_t{1} << 20), 3) | 1u;
    const std::size_t nf = std::bit_ceil(2 * taps - 1);
    const std::int64_t half_taps = static_cast<std::int64_t>((taps - 1) / 2);

    // Output samples that excluded source spans map to are left unchanged, though filters for
    // nearby samples still read them.
    std::vector<bool> masked(request.out.size(), false);
    for (const auto& span : request.view.excluded()) {
        const std::int64_t a = std::max<std::int64_t>(request.time_map.forward_index(static_cast<double>(span.start)) - request.start, 0);
        const std::int64_t b = std::min<std::int64_t>(request.time_map.forward_index(static_cast<double>(span.end)) - request.start, len);
        for (std::int64_t i = a; i < b; ++i) masked[static_cast<std::size_t>(i)] = true;
    }

    zandrel_vocrest_math::fft::RealFft fft(nf);
    std::vector<Complex> response(nf / 2 + 1);
    std::vector<float> impulse(nf);
    std::vector<double> h(taps);
    for (const FramePlan& p : plans) {
        for (std::size_t b = 0; b < response.size(); ++b) {
            const double f = static_cast<double>(b) * rate / static_cast<double>(nf);
            // A real response with no phase gives an impulse symmetric about index 0, so filtering
            // adds no delay.
            response[b] = {static_cast<float>(std::pow(10.0, gain_at(p.gains, f) / 20.0)), 0.0f};
        }
        fft.inverse(response, impulse);
        for (std::int64_t o = -half_taps; o <= half_taps; ++o) {
            const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(o) / static_cast<double>(half_taps + 1));
            // The half before time zero wraps to the end of the buffer: offset -1 is index 1023
            // when nf is 1024.
            const std::size_t index = static_cast<std::size_t>(num::euclid_rem<std::int64_t>(o, static_cast<std::int64_t>(nf)));
            h[static_cast<std::size_t>(o + half_taps)] = w * impulse[index];
        }
        const std::int64_t first = std::max<std::int64_t>(num::ceil_to<std::int64_t>(p.output_pos - p.before), 0);
        const std::int64_t last = std::min<std::int64_t>(num::floor_to<std::int64_t>(p.output_pos + p.after) + 1, len);
        for (std::int64_t n = first; n < last; ++n) {
            if (masked[static_cast<std::size_t>(n)]) continue;
            const double d = static_cast<double>(n) - p.output_pos;
            // Between linked frames the two weights add up to 1: with frames at 100 and 180,
            // sample 120 gets 0.75 and 0.25.
            const double weight = d >= 0.0 ? 1.0 - d / p.after : 1.0 + d / p.before;
            if (!(weight > 0.0)) continue;
            double y = 0.0;
            for (std::int64_t o = -half_taps; o <= half_taps; ++o) {
                const std::int64_t i = n + o;
                if (i < 0 || i >= len) continue;
                y += h[static_cast<std::size_t>(o + half_taps)] * request.out[static_cast<std::size_t>(i)];
            }
            // Adding only the weighted change lets the original sound through wherever the fades
            // fall to zero.
            result[static_cast<std::size_t>(n)] += static_cast<float>((y - request.out[static_cast<std::size_t>(n)]) * weight);
        }
    }
    return result;
}

}  // namespace zandrel_vocrest_render::psola_correction
