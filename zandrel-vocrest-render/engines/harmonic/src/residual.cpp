#include "zandrel_vocrest_render/harmonic/residual.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

#include "run_levels.h"
#include "spectral_frames.h"
#include "zandrel_vocrest_math/interp.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_render/harmonic/residual_notch.h"
#include "zandrel_vocrest_render/harmonic/residual_with_pitch.h"
#include "zandrel_vocrest_render/harmonic/shift.h"

namespace zandrel_vocrest_render::harmonic {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fft::Complex;

namespace {

bool all_zero(const std::vector<float>& curve) {
    return std::all_of(curve.begin(), curve.end(), [](float v) { return v == 0.0f; });
}

// What a notch filter's plan measures for one frame and its change then uses.
struct NotchFrame {
    double depth = 0.0;
    double f0 = 0.0;
};

}  // namespace

namespace residual {

std::vector<float> notch(ResidualSignal residual, const psola::SourceView& view,
                         const psola::PsolaConfig& psola, const pitch::ShiftCurves& curves,
                         const HarmonicConfig& cfg) {
    const std::size_t frame = detail::frame_length(cfg.residual_warp_frame);
    const double rate = view.sample_rate();
    const double g = std::pow(10.0, -cfg.residual_notch_db / 20.0);
    const double full = std::max(cfg.residual_notch_full_cents, 1e-9);
    auto plan = [&](NotchFrame& state, double p) {
        state.depth = std::min(std::fabs(static_cast<double>(curves.pitch_at(view.frames(), p))) / full, 1.0);
        if (!(state.depth > 0.0)) return false;
        const auto period = view.period_at(p, psola.min_f0);
        if (!period) return false;
        state.f0 = rate / *period;
        return true;
    };
    auto change = [&](const NotchFrame& state, double, std::span<Complex> spectrum) {
        const float gain = static_cast<float>(1.0 - state.depth * (1.0 - g));
        for (std::size_t b = 0; b < spectrum.size(); ++b) {
            const double r = static_cast<double>(b) * rate / static_cast<double>(frame) / state.f0;
            if (r >= 0.5 && std::fabs(r - std::round(r)) < cfg.residual_notch_width) spectrum[b] = spectrum[b] * gain;
        }
    };
    return detail::process_frames(residual.samples, frame, residual.offset, [] { return NotchFrame{}; }, plan, change);
}

std::vector<float> carry(const CarryRequest& request) {
    const HarmonicConfig& cfg = request.cfg;
    std::vector<float> warped;
    std::span<const float> source = request.residual.samples;
    if (cfg.residual_formant_warp && !all_zero(request.curves.formant)) {
        const std::size_t frame = detail::frame_length(cfg.residual_warp_frame);
        const std::size_t bins = frame / 2 + 1;
        const std::int64_t smooth = static_cast<std::int64_t>(std::min<std::uint64_t>(cfg.residual_warp_smooth_bins, bins));
        struct Scratch {
            std::vector<double> magnitude, env, prefix;
        };
        auto make_scratch = [bins] { return Scratch{std::vector<double>(bins), std::vector<double>(bins), std::vector<double>(bins + 1)}; };
        auto plan = [](Scratch&, double) { return true; };
        auto change = [&](Scratch& scratch, double p, std::span<Complex> spectrum) {
            std::vector<double>& magnitude = scratch.magnitude;
            std::vector<double>& env = scratch.env;
            std::vector<double>& prefix = scratch.prefix;
            const double cents = request.curves.formant_at(request.frames, p);
            const double ratio = std::exp2(cents / 1200.0);
            if (!(std::fabs(ratio - 1.0) >= 1e-9)) return;
            for (std::size_t b = 0; b < bins; ++b) magnitude[b] = spectrum[b].abs();
            prefix[0] = 0.0;
            for (std::size_t b = 0; b < bins; ++b) prefix[b + 1] = prefix[b] + magnitude[b];
            const std::int64_t last = static_cast<std::int64_t>(bins) - 1;
            for (std::int64_t b = 0; b <= last; ++b) {
                const std::int64_t lo = std::max<std::int64_t>(b - smooth, 0);
                const std::int64_t hi = std::min<std::int64_t>(b + smooth, last);
                env[static_cast<std::size_t>(b)] =
                    (prefix[static_cast<std::size_t>(hi + 1)] - prefix[static_cast<std::size_t>(lo)]) /
                        static_cast<double>(hi - lo + 1) + 1e-20;
            }
            const double half = static_cast<double>(bins - 1);
            for (std::size_t b = 0; b < bins; ++b) {
                double s = num::clamp(static_cast<double>(b) / ratio, 0.0, half);
                if (s != s) s = 0.0;
                const std::size_t j = num::floor_to<std::size_t>(s);
                const std::size_t j1 = std::min(j + 1, bins - 1);
                const double t = num::clamp(s - static_cast<double>(j), 0.0, 1.0);
                const double gain = (env[j] + t * (env[j1] - env[j])) / env[b];
                spectrum[b] = spectrum[b] * static_cast<float>(gain);
            }
        };
        warped = detail::process_frames(source, frame, request.residual.offset, make_scratch, plan, change);
        source = warped;
    }

    // Time carry: raised-cosine grains of length 2G at hop G, which sum to one.
    const std::size_t out_len = static_cast<std::size_t>(request.out_len);
    std::vector<float> out(out_len, 0.0f);
    double g = static_cast<double>(request.frames.sample_rate) * cfg.residual_grain_seconds;
    if (!(g >= 1.0)) g = 1.0;   // a grain shorter than a sample would never advance
    const double out_start = static_cast<double>(request.out_start);
    const double origin = static_cast<double>(request.grid_start.value_or(request.out_start));
    // Samples from the grid's origin to the output's start, when a later piece is carried.
    const double skipped = static_cast<double>(request.out_start - request.grid_start.value_or(request.out_start));
    const double end = out_start + static_cast<double>(out_len) + g;
    const double offset = static_cast<double>(request.residual.offset);
    const double last = static_cast<double>(out_len) - 1.0;
    // Pieces of the output run on the compute pool; each visits, in step order, the grains that
    // reach into it and adds only its own samples, so every sample sums its grains in the same
    // order as one pass over all of them would.
    constexpr std::int64_t piece = 1 << 16;
    const std::int64_t total = static_cast<std::int64_t>(out_len);
    const std::size_t pieces = static_cast<std::size_t>((total + piece - 1) / piece);
    zandrel_vocrest_math::pool::parallel_for(pieces, [&](std::size_t index) {
        const std::int64_t a = static_cast<std::int64_t>(index) * piece;
        const std::int64_t b = std::min(a + piece, total);
        // Grains before this one end before `a`; two steps of margin cover rounding.
        const std::int64_t first =
            std::max<std::int64_t>(num::floor_to<std::int64_t>((static_cast<double>(a) + skipped) / g) - 2, -1);
        for (std::int64_t step = first;; ++step) {
            const double t = origin + static_cast<double>(step) * g;
            if (!(t < end)) break;
            const double r = t - out_start;
            const std::int64_t lo = std::max<std::int64_t>(num::ceil_to<std::int64_t>(r - g), a);
            if (lo >= b) break;
            const std::int64_t hi = std::min<std::int64_t>(
                {num::floor_to<std::int64_t>(r + g), num::saturating_cast<std::int64_t>(last), b - 1});
            if (hi < lo) continue;
            const double s = request.time_map.inverse(t);
            for (std::int64_t i = lo; i <= hi; ++i) {
                const double d = static_cast<double>(i) - r;
                const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * d / g);
                out[static_cast<std::size_t>(i)] +=
                    static_cast<float>(w * zandrel_vocrest_math::interp::hermite(source, s - offset + d));
            }
        }
    });
    return out;
}

}  // namespace residual

namespace residual_notch {

namespace {

// The pitch of the harmonic frame nearest `p` when it lies within `reach_periods` of its periods.
std::optional<double> nearest_measured(std::span<const HarmonicFrame> frames, double p, double rate,
                                       double reach_periods) {
    if (frames.empty() || !(reach_periods > 0.0)) return std::nullopt;
    const auto it = std::upper_bound(frames.begin(), frames.end(), p,
                                     [](double x, const HarmonicFrame& f) { return x < f.centre; });
    std::optional<double> best;
    double distance = 0.0;
    auto consider = [&](const HarmonicFrame& f) {
        if (!(f.f0 > 0.0)) return;
        const double d = std::fabs(f.centre - p);
        if (!(d <= reach_periods * rate / f.f0) || (best && !(d < distance))) return;
        best = f.f0;
        distance = d;
    };
    if (it != frames.end()) consider(*it);
    if (it != frames.begin()) consider(*(it - 1));
    return best;
}

}  // namespace

double notch_gain(double r, double depth_db, double width) {
    if (r < 0.5) return 1.0;
    const double d = std::fabs(r - std::round(r)) / std::max(width, 1e-9);
    if (!(d < 1.0)) return 1.0;
    return std::pow(10.0, -(0.5 + 0.5 * std::cos(std::numbers::pi * d)) * depth_db / 20.0);
}

namespace {

// Where the harmonic frames hold the voice steadily, the notched residual still carries some of
// it at the source pitch (the notch frames are long and speech moves within them), and under the
// shifted harmonics that remnant pulls the output's pitch back toward the source. There the
// residual is held a further `steady_cut_db` down, in proportion to the notch's depth (so an
// unshifted render keeps it whole): at each frame whose neighbours within `steady_reach_seconds`
// all belong to its run, the run reaching that far on both sides, and all within
// `steady_within_db` of the run's loudest frame, ramped linearly from frame to frame. A run's
// first and last stretch, quiet frames, gaps and consonants keep their residual, since there the
// harmonic part models the voice least.
constexpr double steady_reach_seconds = 0.02;
constexpr double steady_within_db = 20.0;
constexpr double steady_cut_db = 12.0;

void hold_down_steady_voice(std::vector<float>& out, std::int64_t offset, std::span<const HarmonicFrame> frames,
                            double rate, const std::function<double(double)>& depth_at) {
    const std::size_t count = frames.size();
    if (count < 2) return;
    // Runs: frames no further apart than one and a half periods.
    auto joined = [&](std::size_t u) { return frames[u].centre - frames[u - 1].centre <= 1.5 * rate / frames[u - 1].f0; };
    std::vector<std::size_t> run(count, 0);
    for (std::size_t u = 1; u < count; ++u) run[u] = run[u - 1] + (joined(u) ? 0 : 1);
    const std::vector<double> below = detail::below_run_loudest(frames, run);
    const double reach = steady_reach_seconds * rate;
    std::vector<double> weight(count, 0.0);
    for (std::size_t u = 0; u < count; ++u) {
        // A run's first and last frames keep the residual whole: outside a run the residual is
        // whole, so the hold must ramp in and out between a run's frames, never step at its ends
        // (a step of three quarters of the residual is a click across the whole band). The reach
        // test alone lets an end frame through when 1.5 periods exceed the reach (below 75 Hz).
        if (u == 0 || run[u - 1] != run[u] || u + 1 == count || run[u + 1] != run[u]) continue;
        const double c = frames[u].centre;
        std::size_t a = u, b = u;
        while (a > 0 && run[a - 1] == run[u] && frames[a - 1].centre >= c - reach) --a;
        while (b + 1 < count && run[b + 1] == run[u] && frames[b + 1].centre <= c + reach) ++b;
        // The run must reach the whole stretch: its frames on either side lie within a link of its ends.
        if (frames[a].centre - (c - reach) > 1.5 * rate / frames[a].f0) continue;
        if ((c + reach) - frames[b].centre > 1.5 * rate / frames[b].f0) continue;
        bool strong = true;
        for (std::size_t v = a; v <= b && strong; ++v) strong = below[v] >= -steady_within_db;
        if (strong) weight[u] = depth_at(c);
    }
    const double keep = std::pow(10.0, -steady_cut_db / 20.0);
    for (std::size_t u = 0; u + 1 < count; ++u) {
        if (run[u] != run[u + 1] || (weight[u] == 0.0 && weight[u + 1] == 0.0)) continue;
        const double c0 = frames[u].centre, c1 = frames[u + 1].centre;
        const std::int64_t from = std::max<std::int64_t>(num::ceil_to<std::int64_t>(c0) - offset, 0);
        const std::int64_t to = std::min<std::int64_t>(num::ceil_to<std::int64_t>(c1) - offset, static_cast<std::int64_t>(out.size()));
        for (std::int64_t k = from; k < to; ++k) {
            const double t = (static_cast<double>(k + offset) - c0) / (c1 - c0);
            const double w = weight[u] + t * (weight[u + 1] - weight[u]);
            out[static_cast<std::size_t>(k)] *= static_cast<float>(1.0 - w * (1.0 - keep));
        }
    }
}

}  // namespace

std::vector<float> notch_harmonics(residual::ResidualSignal residual, const psola::SourceView& view,
                                   const psola::PsolaConfig& psola, const pitch::ShiftCurves& curves,
                                   const ResidualConfig& rc, std::span<const HarmonicFrame> frames,
                                   double reach_periods) {
    if (!(rc.harmonic_notch_db > 0.0) || all_zero(curves.pitch))
        return std::vector<float>(residual.samples.begin(), residual.samples.end());
    const std::size_t frame = detail::frame_length(rc.harmonic_notch_frame);
    const double rate = view.sample_rate();
    const double full = std::max(rc.harmonic_notch_full_cents, 1e-9);
    auto depth_at = [&](double p) {
        double depth = std::min(std::fabs(static_cast<double>(curves.pitch_at(view.frames(), p))) / full, 1.0);
        if (rc.small_ramp) {
            const auto [from, to] = *rc.small_ramp;
            depth *= num::clamp((ramp_cents(curves, view.frames(), p) - from) / std::max(to - from, 1e-9), 0.0, 1.0);
        }
        return depth;
    };
    auto plan = [&](NotchFrame& state, double p) {
        const double depth = depth_at(p);
        state.depth = depth;
        if (!(depth > 0.0)) return false;
        if (const auto period = view.period_at(p, psola.min_f0)) {
            state.f0 = rate / *period;
            return true;
        }
        const auto near = nearest_measured(frames, p, rate, reach_periods);
        if (!near) return false;
        state.f0 = *near;
        return true;
    };
    auto change = [&](const NotchFrame& state, double, std::span<Complex> spectrum) {
        const double f0 = state.f0;
        const double limit = f0 * rc.harmonic_notch_width + rc.harmonic_notch_max_hz;
        for (std::size_t b = 0; b < spectrum.size(); ++b) {
            const double freq = static_cast<double>(b) * rate / static_cast<double>(frame);
            if (!(freq <= limit)) break;
            spectrum[b] = spectrum[b] * static_cast<float>(notch_gain(freq / f0, state.depth * rc.harmonic_notch_db,
                                                                      rc.harmonic_notch_width));
        }
    };
    std::vector<float> out =
        detail::process_frames(residual.samples, frame, residual.offset, [] { return NotchFrame{}; }, plan, change);
    hold_down_steady_voice(out, residual.offset, frames, rate, depth_at);
    return out;
}

}  // namespace residual_notch

std::vector<double> residual_with_pitch(const ResidualWeightRequest& request) {
    const std::size_t n = static_cast<std::size_t>(request.length);
    std::vector<double> weights(n, 1.0);
    const HarmonicConfig& cfg = request.cfg;
    const double rate = request.view.sample_rate();
    constexpr std::size_t piece = 2048;
    const std::size_t pieces = (n + piece - 1) / piece;
    zandrel_vocrest_math::pool::parallel_for(pieces, [&](std::size_t b) {
        const std::size_t end = std::min(n, (b + 1) * piece);
        for (std::size_t i = b * piece; i < end; ++i) {
            const double s = request.time_map.inverse(static_cast<double>(request.out_start) + static_cast<double>(i));
            if (cfg.residual_carried_at_edges) {
                const auto it = std::upper_bound(request.frames.begin(), request.frames.end(), s,
                                                 [](double x, const HarmonicFrame& f) { return x < f.centre; });
                if (it == request.frames.end() || it == request.frames.begin()) continue;
                const HarmonicFrame& a = *(it - 1);
                const HarmonicFrame& c = *it;
                if (c.centre - a.centre > cfg.max_frame_gap_hops * cfg.hop_periods * rate / a.f0) continue;
                if (cfg.max_frame_jump_cents > 0.0 &&
                    std::fabs(1200.0 * std::log2(c.f0 / a.f0)) > cfg.max_frame_jump_cents)
                    continue;
            }
            if (!request.view.period_at(s, request.psola.min_f0)) continue;
            weights[i] = small_weight(cfg, ramp_cents(request.curves, request.view.frames(), s));
        }
    });
    return weights;
}

}  // namespace zandrel_vocrest_render::harmonic
