#include "zandrel_vocrest_render/harmonic/run_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_render/harmonic/frame_repair.h"
#include "zandrel_vocrest_render/harmonic/synth.h"

namespace zandrel_vocrest_render::harmonic::run_choice {

namespace num = zandrel_vocrest_math::numeric;

namespace {

/// How a stretch chosen for the resample rendering meets the harmonic output: widened by the
/// fade on either side, or faded in and out within its own ends.
enum class Fade { outward, inward };

/// A stretch [begin, end) of output samples (indices into `out`) handed to the resample
/// rendering, before the fades.
struct Stretch {
    std::size_t begin = 0;
    std::size_t end = 0;
};

/// Adds [begin, end) to `stretches`, joining it to the last one where they touch.
void add_stretch(std::vector<Stretch>& stretches, std::size_t begin, std::size_t end) {
    if (!stretches.empty() && stretches.back().end == begin) {
        stretches.back().end = end;
        return;
    }
    stretches.push_back({begin, end});
}

/// The resample engine's rendering of the region's `n` output samples that the crossfades read.
resample::ContentRequest content_of(const RunChoiceRequest& request, const resample::ResampleConfig& config,
                                    std::size_t n) {
    return resample::ContentRequest{request.samples,
                                    resample::SampleWindow{request.samples, 0},
                                    request.view,
                                    request.time_map,
                                    request.curves,
                                    {},
                                    request.start,
                                    static_cast<std::uint64_t>(n),
                                    request.psola,
                                    config};
}

/// Crossfades `out` to the resample engine's rendering of the region over `stretches` (in
/// order, apart), each stretch faded linearly over `run_choice_fade_seconds`. The weight of a
/// sample is the ramps' running maximum (`outward`) or minimum (`inward`) over the samples
/// before and after it, which settles within a fade's length of a stretch's end: the render
/// and the weights are made part by part, each part's weights from the stretches within a
/// fade of it, so that neither spans the region. A rendering made beforehand (`rendered`, the
/// region's whole) is blended instead of rendering it here.
void crossfade_to_resample(const RunChoiceRequest& request, const resample::ResampleConfig& config,
                           const std::vector<Stretch>& stretches, Fade way, std::span<float> out,
                           const std::vector<float>* rendered = nullptr) {
    const HarmonicConfig& cfg = request.cfg;
    const std::size_t n = out.size();
    if (n == 0 || stretches.empty()) return;
    const resample::ContentRequest content = content_of(request, config, n);
    const std::size_t fade = num::round_to<std::size_t>(cfg.run_choice_fade_seconds * request.view.sample_rate());
    const bool fades = n >= 2 && fade > 0;
    const double d = fades ? 1.0 / static_cast<double>(fade) : 0.0;
    // A ramp runs from 1 to 0 (or 0 to 1) in `fade` steps; two more cover the rounding.
    const std::size_t reach = fades ? fade + 2 : 0;
    std::vector<double> weight;
    std::size_t first = 0;
    const auto blend = [&](std::uint64_t k0, std::span<const float> q) {
        const std::size_t from = static_cast<std::size_t>(k0);
        const std::size_t to = std::min<std::size_t>(n, from + q.size());
        if (from >= to) return;
        const std::size_t lo = from > reach ? from - reach : 0;
        const std::size_t hi = std::min(n, to + reach);
        while (first < stretches.size() && stretches[first].end <= lo) ++first;
        weight.assign(hi - lo, 0.0);
        bool any = false;
        for (std::size_t s = first; s < stretches.size() && stretches[s].begin < hi; ++s) {
            const std::size_t a = std::max(stretches[s].begin, lo);
            const std::size_t b = std::min(stretches[s].end, hi);
            if (a >= b) continue;
            std::fill(weight.begin() + static_cast<std::ptrdiff_t>(a - lo), weight.begin() + static_cast<std::ptrdiff_t>(b - lo),
                      1.0);
            any = true;
        }
        if (!any) return;
        const std::size_t m = hi - lo;
        if (fades) {
            if (way == Fade::outward) {
                for (std::size_t i = 1; i < m; ++i) weight[i] = std::max(weight[i - 1] - d, weight[i]);
                for (std::size_t i = m - 1; i >= 1; --i) weight[i - 1] = std::max(weight[i] - d, weight[i - 1]);
            } else {
                for (std::size_t i = 1; i < m; ++i) weight[i] = std::min(weight[i - 1] + d, weight[i]);
                for (std::size_t i = m - 1; i >= 1; --i) weight[i - 1] = std::min(weight[i] + d, weight[i - 1]);
            }
        }
        for (std::size_t i = from; i < to; ++i) {
            const double w = weight[i - lo];
            if (w > 0.0)
                out[i] = static_cast<float>(static_cast<double>(q[i - from]) * w + static_cast<double>(out[i]) * (1.0 - w));
        }
    };
    if (rendered != nullptr && rendered->size() == n) {
        blend(0, *rendered);
    } else if (request.render_content_parts != nullptr && *request.render_content_parts) {
        (*request.render_content_parts)(content, blend);
    } else {
        const std::vector<float> q = request.render_content(content);
        blend(0, q);
    }
}

}  // namespace

Measured::Measured(const RunChoiceRequest& request, std::size_t n, bool choose_runs)
    : request_(request), n_(n), choose_runs_(choose_runs) {
    const HarmonicConfig& cfg = request.cfg;
    rate_ = request.view.sample_rate();
    run_ = std::max<std::size_t>(num::round_to<std::size_t>(cfg.run_choice_run_seconds * rate_), 1);
    multiples_ = std::max<std::uint64_t>(cfg.run_choice_max_multiple, 1);
    if (choose_runs_) {
        const std::size_t runs = (n + run_ - 1) / run_;
        loss_.assign(runs, 0.0);
        count_.assign(runs, 0);
        veto_.assign(runs, false);
    }
}

std::optional<double> Measured::reads_to(const ChoiceFrame& frame) const {
    if (!choose_runs_ || !(frame.f0 > 0.0) || frame.shift_weight > request_.cfg.run_choice_max_weight) return std::nullopt;
    const double p = request_.time_map.forward(frame.centre) - static_cast<double>(request_.start);
    if (!(p >= 0.0) || !(p < static_cast<double>(n_))) return std::nullopt;
    const double cents = request_.curves.pitch_at(request_.view.frames(), frame.centre);
    const double ratio = std::exp2(cents / 1200.0);
    // The longest lag the measure tries, shifted as it shifts it.
    return p + static_cast<double>(multiples_) * (rate_ / frame.f0) / ratio + 2.0;
}

void Measured::add(std::span<const ChoiceFrame> frames, std::span<const float> output) {
    ++added_;
    const HarmonicConfig& cfg = request_.cfg;
    const std::size_t n = n_;
    const double rate = rate_;
    // The source spans the synthesis renders: each run of linked frames, from half a period
    // before its first frame to half a period after its last.
    for (const ChoiceFrame& frame : frames) {
        if (!(frame.f0 > 0.0)) continue;
        const double half = 0.5 * rate / frame.f0;
        if (before_ && synth::linked(before_->centre, before_->f0, frame.centre, frame.f0, rate, cfg))
            covered_.back().second = std::max(covered_.back().second, frame.centre + half);
        else
            covered_.emplace_back(frame.centre - half, frame.centre + half);
        before_ = frame;
    }
    if (!choose_runs_ || n == 0) return;
    // Each frame's part is measured on its own, side by side on the pool; the parts are then
    // summed per run in frame order. The frames are taken a batch at a time, so that the parts
    // held never span a long region.
    struct Part {
        bool used = false;
        bool vetoes = false;
        bool counted = false;
        std::size_t run = 0;
        double loss = 0.0;
    };
    const std::size_t run = run_;
    const std::uint64_t multiples = multiples_;
    const RunChoiceRequest& request = request_;
    constexpr std::size_t batch = std::size_t{1} << 14;
    std::vector<Part> parts;
    for (std::size_t first = 0; first < frames.size(); first += batch) {
        const std::span<const ChoiceFrame> some = frames.subspan(first, std::min(batch, frames.size() - first));
        parts.assign(some.size(), Part{});
        zandrel_vocrest_math::pool::parallel_for(
            some.size(),
            [&](std::size_t index) {
                const ChoiceFrame& frame = some[index];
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
                veto_[part.run] = true;
                continue;
            }
            if (part.counted) {
                loss_[part.run] += part.loss;
                ++count_[part.run];
            }
        }
    }
}

void Measured::choose_runs(std::span<float> out) const {
    const HarmonicConfig& cfg = request_.cfg;
    const std::size_t n = out.size();
    if (!choose_runs_ || n == 0 || added_ == 0) return;
    const std::size_t runs = loss_.size();
    const std::size_t run = run_;
    // The stretches handed over: runs chosen side by side make one.
    std::vector<char> chosen_run(runs, 0);
    bool chosen = false;
    for (std::size_t j = 0; j < runs; ++j) {
        if (veto_[j] || count_[j] == 0) continue;
        if (!(loss_[j] / static_cast<double>(count_[j]) > cfg.run_choice_min_loss)) continue;
        chosen = true;
        chosen_run[j] = 1;
    }
    if (!chosen) return;
    std::vector<Stretch> stretches;
    for (std::size_t j = 0; j < runs; ++j)
        if (chosen_run[j]) add_stretch(stretches, j * run, std::min((j + 1) * run, n));

    crossfade_to_resample(request_, cfg.run_choice_resample, stretches, Fade::outward, out);
}

void apply(const RunChoiceRequest& request, std::span<float> out) {
    if (out.empty() || request.frames.empty()) return;
    Measured measured(request, out.size(), true);
    measured.add(request.frames, out);
    measured.choose_runs(out);
}

void shift_periodless(const RunChoiceRequest& request, std::span<float> out, const std::vector<float>* rendered) {
    if (out.empty()) return;
    Measured measured(request, out.size(), false);
    measured.add(request.frames, out);
    measured.shift_periodless(out, rendered);
}

namespace {

/// The output stretches of a region of `n` samples where the pitch is shifted and the tracker
/// found no period, less those inside the source spans `covered` (in order) that frames render.
std::vector<Stretch> periodless_stretches(const RunChoiceRequest& request, std::size_t n,
                                          std::span<const std::pair<double, double>> covered) {
    // Shifts the engine choice treats as none are left alone, and so is every unshifted render.
    const double least = std::max(request.cfg.run_choice_resample.bypass_cents, 0.0);
    constexpr std::size_t stride = 16;
    std::vector<Stretch> stretches;
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; i += stride) {
        const std::size_t end = std::min(n, i + stride);
        const double t = request.time_map.inverse(static_cast<double>(request.start) +
                                                  0.5 * static_cast<double>(i + end));
        if (!std::isfinite(t)) continue;
        while (next < covered.size() && covered[next].second < t) ++next;
        if (next < covered.size() && covered[next].first <= t) continue;
        if (request.view.period_at(t, request.psola.min_f0)) continue;
        const double cents = request.curves.pitch_at(request.view.frames(), t);
        if (!(std::fabs(cents) > least)) continue;
        add_stretch(stretches, i, end);
    }
    return stretches;
}

/// Calls `use` with `request` on a pitch track that carries a period through every gap: the
/// resample engine holds a stretch without a period at its old pitch, so the periodless
/// stretches render on such a track. Each gap takes the pitch of its voiced ends (a glide
/// between them, in log frequency; the one end where only one exists).
template <typename Use>
void on_bridged_track(const RunChoiceRequest& request, Use&& use) {
    const zandrel_vocrest_model::Frames& track = request.view.frames();
    zandrel_vocrest_model::Frames bridged;
    bridged.hop = track.hop;
    bridged.sample_rate = track.sample_rate;
    bridged.f0_hz = track.f0_hz;
    std::vector<float>& f0 = bridged.f0_hz;
    for (std::size_t k = 0; k < f0.size();) {
        if (f0[k] > 0.0f) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < f0.size() && !(f0[end] > 0.0f)) ++end;
        const float before = k > 0 ? f0[k - 1] : std::nanf("");
        const float after = end < f0.size() ? f0[end] : std::nanf("");
        for (std::size_t j = k; j < end; ++j) {
            if (before > 0.0f && after > 0.0f) {
                const double x = static_cast<double>(j + 1 - k) / static_cast<double>(end + 1 - k);
                f0[j] = static_cast<float>(static_cast<double>(before) *
                                           std::exp2(x * std::log2(static_cast<double>(after) / before)));
            } else {
                f0[j] = before > 0.0f ? before : after;
            }
        }
        k = end;
    }
    const psola::SourceView bridged_view(bridged, request.view.excluded());
    const RunChoiceRequest bridged_request{request.samples, request.frames, bridged_view, request.time_map,
                                           request.curves,  request.start,  request.psola, request.cfg,
                                           request.render_content, request.render_content_parts};
    use(bridged_request);
}

}  // namespace

std::optional<std::vector<float>> periodless_rendering(const RunChoiceRequest& request, std::size_t n) {
    if (n == 0 || periodless_stretches(request, n, {}).empty()) return std::nullopt;
    std::vector<float> rendered;
    on_bridged_track(request, [&](const RunChoiceRequest& bridged) {
        const resample::ContentRequest content = content_of(bridged, request.cfg.run_choice_resample, n);
        if (bridged.render_content_parts != nullptr && *bridged.render_content_parts) {
            rendered.reserve(n);
            (*bridged.render_content_parts)(content, [&](std::uint64_t, std::span<const float> part) {
                rendered.insert(rendered.end(), part.begin(), part.end());
            });
        } else {
            rendered = bridged.render_content(content);
        }
    });
    if (rendered.size() != n) return std::nullopt;
    return rendered;
}

void Measured::shift_periodless(std::span<float> out, const std::vector<float>* rendered) const {
    const RunChoiceRequest& request = request_;
    const std::size_t n = out.size();
    if (n == 0) return;
    const std::vector<Stretch> stretches = periodless_stretches(request, n, covered_);
    // The fades lie inside the stretch, where the synthesis fades its runs out and in, so
    // that every period the frames render stays theirs.
    if (stretches.empty()) return;
    // A rendering made beforehand was made on the bridged track already.
    if (rendered != nullptr && rendered->size() == n) {
        crossfade_to_resample(request, request.cfg.run_choice_resample, stretches, Fade::inward, out, rendered);
        return;
    }
    on_bridged_track(request, [&](const RunChoiceRequest& bridged) {
        crossfade_to_resample(bridged, request.cfg.run_choice_resample, stretches, Fade::inward, out);
    });
}

}  // namespace zandrel_vocrest_render::harmonic::run_choice
