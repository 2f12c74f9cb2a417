#include "zandrel_vocrest_render/harmonic/render.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_render/harmonic/analysis.h"
#include "zandrel_vocrest_render/harmonic/residual.h"
#include "zandrel_vocrest_render/harmonic/residual_notch.h"
#include "zandrel_vocrest_render/harmonic/residual_with_pitch.h"
#include "zandrel_vocrest_render/harmonic/run_choice.h"
#include "zandrel_vocrest_render/harmonic/shift.h"
#include "zandrel_vocrest_render/harmonic/synth.h"

namespace zandrel_vocrest_render::harmonic {

namespace num = zandrel_vocrest_math::numeric;

std::vector<HarmonicFrame> region_frames(const HarmonicRequest& request, double analysis_start,
                                         double analysis_end) {
    const HarmonicConfig& cfg = request.cfg;
    std::vector<HarmonicFrame> frames = analysis::analyse(analysis::AnalysisRequest{
        request.samples, request.view, request.psola, cfg, analysis_start, analysis_end});

    if (cfg.small_shift_ramp)
        for (HarmonicFrame& f : frames)
            f.shift_weight = small_weight(cfg, ramp_cents(request.curves, request.view.frames(), f.centre));

    const rules::NeighborInterpConfig& ni = cfg.neighbor_interp;
    if (ni.fitted_beyond_cents > 0.0) {
        struct Weighted {
            double f0;
            double weight;
        };
        std::vector<Weighted> voiced;
        double total = 0.0;
        for (const HarmonicFrame& f : frames)
            if (f.f0 > 0.0) {
                voiced.push_back({f.f0, 1.0 / f.f0});
                total += 1.0 / f.f0;
            }
        if (!voiced.empty()) {
            num::sort_total_by(voiced, [](const Weighted& w) { return w.f0; });
            double median = voiced.back().f0;
            double running = 0.0;
            for (const Weighted& w : voiced) {
                running += w.weight;
                if (running >= total / 2.0) {
                    median = w.f0;
                    break;
                }
            }
            for (HarmonicFrame& f : frames)
                f.f0_outlier = f.f0 > 0.0 && std::fabs(1200.0 * std::log2(f.f0 / median)) > ni.fitted_beyond_cents;
            if (ni.drop_off_pitch)
                std::erase_if(frames, [](const HarmonicFrame& f) { return f.f0_outlier; });
        }
    }
    return frames;
}

std::vector<float> render(const HarmonicRequest& request) {
    const HarmonicConfig& cfg = request.cfg;
    const double rate = request.view.sample_rate();
    const std::size_t length = static_cast<std::size_t>(request.length);
    if (length == 0) return {};
    const double total = static_cast<double>(request.samples.size());
    const zandrel_vocrest_model::Frames& info = request.view.frames();

    // Analysis span: the region mapped to the source, widened by the longest analysis window
    // at the lowest fundamental and two residual grains.
    const double window = cfg.window_periods != cfg.window_periods
                              ? cfg.envelope_window_periods
                              : num::nan_max(cfg.window_periods, cfg.envelope_window_periods);
    double margin = 2.0 * cfg.residual_grain_seconds * rate + window * rate / cfg.min_f0;
    if (!(margin >= 0.0) || !std::isfinite(margin)) margin = 0.0;
    double a = request.time_map.inverse(static_cast<double>(request.start)) - margin;
    double b = request.time_map.inverse(static_cast<double>(request.start) + static_cast<double>(length)) + margin;
    a = num::nan_max(a, 0.0);
    b = num::nan_min(b, total);

    std::vector<HarmonicFrame> frames = region_frames(request, a, b);

    // Resynthesis at the frames' own pitch over the analysis span gives the residual.
    const std::int64_t i0 = num::floor_to<std::int64_t>(a);
    const std::int64_t i1 = num::ceil_to<std::int64_t>(b);
    const std::size_t span = i1 > i0 ? static_cast<std::size_t>(i1 - i0) : 0;
    // The resynthesis turns into the residual in place, so only one buffer of the span lives.
    synth::Target own_target;
    if (cfg.edge_fade_level) own_target.level_samples = request.samples;
    std::vector<float> residual = synth::render(synth::SynthRequest{rate, frames, own_target, i0, span, cfg});
    for (std::size_t k = 0; k < span; ++k) {
        const std::int64_t index = i0 + static_cast<std::int64_t>(k);
        const float x = index >= 0 && index < static_cast<std::int64_t>(request.samples.size())
                            ? request.samples[static_cast<std::size_t>(index)]
                            : 0.0f;
        residual[k] = x - residual[k];
    }
    if (cfg.residual_notch)
        residual = residual::notch({residual, i0}, request.view, request.psola, request.curves, cfg);
    residual_notch::ResidualConfig params = cfg.residual_harmonic;
    params.small_ramp.reset();
    if (cfg.residual_notch_ramp && cfg.small_shift_ramp)
        params.small_ramp = std::pair{cfg.small_shift_from_cents, cfg.small_shift_to_cents};
    residual = residual_notch::notch_harmonics({residual, i0}, request.view, request.psola, request.curves, params);

    // The residual is carried to the output timeline before the synthesis at the edited pitch,
    // so that, unless the resampled residual needs it, it is gone by the time the output is made.
    std::vector<float> carried;
    std::vector<double> weights;   // of the carried residual against the resampled one
    bool needs_resampled = false;
    if (cfg.residual) {
        carried = residual::carry(residual::CarryRequest{
            {residual, i0}, request.time_map, request.curves, info, request.start, request.length, cfg});
        const bool small = cfg.small_shift_ramp &&
                           std::any_of(frames.begin(), frames.end(),
                                       [](const HarmonicFrame& f) { return !(f.shift_weight >= 1.0); });
        if (small) {
            std::vector<double> w = residual_with_pitch(ResidualWeightRequest{
                frames, request.time_map, request.curves, request.view, request.psola, cfg, request.start,
                request.length});
            double fade = num::round_half_away(cfg.residual_edge_fade_seconds * rate);
            const std::uint64_t e = fade >= 1.0 ? num::saturating_cast<std::uint64_t>(fade) : 0;
            if (e > 0 && w.size() >= 2) {
                const double d = 1.0 / static_cast<double>(e);
                const std::size_t last = w.size() - 1;
                if (cfg.residual_carried_at_edges) {
                    for (std::size_t i = 1; i <= last; ++i) w[i] = num::nan_max(w[i - 1] - d, w[i]);
                    for (std::size_t i = last; i >= 1; --i) w[i - 1] = num::nan_max(w[i] - d, w[i - 1]);
                }
                for (std::size_t i = 1; i <= last; ++i) w[i] = num::nan_min(w[i - 1] + d, w[i]);
                for (std::size_t i = last; i >= 1; --i) w[i - 1] = num::nan_min(w[i] + d, w[i - 1]);
            }
            const std::size_t m = std::min({w.size(), carried.size()});
            // The resampled residual is only mixed in where the weight falls below 1; a region
            // that never needs it does not render it.
            needs_resampled = std::any_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(m),
                                          [](double wi) { return !(wi >= 1.0); });
            weights = std::move(w);
        }
    }
    // Synthesis at the edited pitch on the output timeline; the resampled residual, when it is
    // needed, renders beside it (both only read the request).
    synth::Target target;
    target.curves = &request.curves;
    target.frames_info = &info;
    if (cfg.edge_fade_level) target.level_samples = request.samples;
    target.time_map = &request.time_map;
    std::vector<float> out, q;
    auto synthesise = [&] {
        out = synth::render(synth::SynthRequest{rate, frames, target, request.start, request.length, cfg});
    };
    auto resample_residual = [&] {
        q = request.render_content(resample::ContentRequest{
            request.samples, resample::SampleWindow{residual, i0}, request.view, request.time_map, request.curves, {},
            request.start, request.length, request.psola, cfg.small_shift_resample});
    };
    if (!needs_resampled) {
        residual = {};
        synthesise();
    } else if (auto compute = zandrel_vocrest_math::pool::pool()) {
        compute->join(resample_residual, synthesise);
    } else {
        resample_residual();
        synthesise();
    }
    residual = {};
    const std::size_t mixed = std::min(weights.size(), carried.size());
    for (std::size_t i = 0; i < mixed; ++i) {
        if (weights[i] >= 1.0) continue;
        const double qi = i < q.size() ? q[i] : 0.0;
        carried[i] = static_cast<float>(static_cast<double>(carried[i]) * weights[i] + qi * (1.0 - weights[i]));
    }
    weights = {};
    q = {};
    const std::size_t m = std::min(out.size(), carried.size());
    for (std::size_t i = 0; i < m; ++i) out[i] += carried[i];
    carried = {};

    if (cfg.run_choice)
        run_choice::apply(run_choice::RunChoiceRequest{request.samples, frames, request.view, request.time_map,
                                                       request.curves, request.start, request.psola, cfg,
                                                       request.render_content},
                          out);
    return out;
}

}  // namespace zandrel_vocrest_render::harmonic
