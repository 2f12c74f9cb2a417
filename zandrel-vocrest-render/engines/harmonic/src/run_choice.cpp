#include "zandrel_vocrest_render/harmonic/run_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_render/harmonic/frame_repair.h"

namespace zandrel_vocrest_render::harmonic::run_choice {

namespace num = zandrel_vocrest_math::numeric;

void apply(const RunChoiceRequest& request, std::span<float> out) {
    const HarmonicConfig& cfg = request.cfg;
    const std::size_t n = out.size();
    if (n == 0 || request.frames.empty()) return;
    const double rate = request.view.sample_rate();
    const std::size_t run = std::max<std::size_t>(num::round_to<std::size_t>(cfg.run_choice_run_seconds * rate), 1);
    const std::size_t runs = (n + run - 1) / run;
    const std::uint64_t multiples = std::max<std::uint64_t>(cfg.run_choice_max_multiple, 1);
    std::vector<double> loss(runs, 0.0);
    std::vector<std::size_t> count(runs, 0);
    std::vector<bool> veto(runs, false);
    const std::span<const float> output(out.data(), out.size());

    // Each frame's part is measured on its own, side by side on the pool; the parts are then
    // summed per run in frame order.
    struct Part {
        bool used = false;
        bool vetoes = false;
        bool counted = false;
        std::size_t run = 0;
        double loss = 0.0;
    };
    std::vector<Part> parts(request.frames.size());
    zandrel_vocrest_math::pool::parallel_for(
        request.frames.size(),
        [&](std::size_t index) {
            const HarmonicFrame& frame = request.frames[index];
            if (!(frame.f0 > 0.0)) return;
            const double p = request.time_map.forward(frame.centre) - static_cast<double>(request.start);
            if (!(p >= 0.0) || !(p < static_cast<double>(n))) return;
            Part& part = parts[index];
            part.used = true;
            part.run = num::floor_to<std::size_t>(p) / run;
            if (frame.shift_weight > cfg.run_choice_max_weight) {
                part.vetoes = true;
                return;
            }
            const double cents = request.curves.pitch_at(request.view.frames(), frame.centre);
            const double ratio = std::exp2(cents / 1200.0);
            const double period = rate / frame.f0;
            double best = -std::numeric_limits<double>::infinity();
            double lag = period;
            for (std::uint64_t i = 1; i <= multiples; ++i) {
                const double candidate = static_cast<double>(i) * period;
                const double score = frame_repair::periodicity(request.samples, frame.centre, candidate);
                if (score > best) {
                    best = score;
                    lag = candidate;
                }
            }
            const double shifted = lag / ratio;
            if (shifted <= p && p + shifted + 1.0 <= static_cast<double>(n)) {
                part.loss = best - frame_repair::periodicity(output, p, shifted);
                part.counted = true;
            }
        },
        64);
    for (const Part& part : parts) {
        if (!part.used) continue;
        if (part.vetoes) {
            veto[part.run] = true;
            continue;
        }
        if (part.counted) {
            loss[part.run] += part.loss;
            ++count[part.run];
        }
    }
    parts = {};

    // The per-sample weight is only made once some run is chosen.
    std::vector<char> chosen_run(runs, 0);
    bool chosen = false;
    for (std::size_t j = 0; j < runs; ++j) {
        if (veto[j] || count[j] == 0) continue;
        if (!(loss[j] / static_cast<double>(count[j]) > cfg.run_choice_min_loss)) continue;
        chosen = true;
        chosen_run[j] = 1;
    }
    if (!chosen) return;
    std::vector<double> weight(n, 0.0);
    for (std::size_t j = 0; j < runs; ++j)
        if (chosen_run[j])
            std::fill(weight.begin() + static_cast<std::ptrdiff_t>(j * run),
                      weight.begin() + static_cast<std::ptrdiff_t>(std::min((j + 1) * run, n)), 1.0);

    const resample::ContentRequest content{request.samples,
                                           resample::SampleWindow{request.samples, 0},
                                           request.view,
                                           request.time_map,
                                           request.curves,
                                           {},
                                           request.start,
                                           static_cast<std::uint64_t>(n),
                                           request.psola,
                                           cfg.run_choice_resample};
    const std::vector<float> q = request.render_content(content);
    const std::size_t fade = num::round_to<std::size_t>(cfg.run_choice_fade_seconds * rate);
    if (n >= 2 && fade > 0) {
        const double d = 1.0 / static_cast<double>(fade);
        for (std::size_t i = 1; i < n; ++i) weight[i] = std::max(weight[i - 1] - d, weight[i]);
        for (std::size_t i = n - 1; i >= 1; --i) weight[i - 1] = std::max(weight[i] - d, weight[i - 1]);
    }
    const std::size_t m = std::min(n, q.size());
    for (std::size_t i = 0; i < m; ++i)
        if (weight[i] > 0.0)
            out[i] = static_cast<float>(static_cast<double>(q[i]) * weight[i] +
                                        static_cast<double>(out[i]) * (1.0 - weight[i]));
}

}  // namespace zandrel_vocrest_render::harmonic::run_choice
