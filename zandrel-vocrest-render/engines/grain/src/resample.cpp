// Sections: margin and axes · bypasses · the engine entry · quiet regions
#include "zandrel_vocrest_render/resample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_render/sinc_kernel.h"
#include "zandrel_vocrest_render/stretch.h"

namespace zandrel_vocrest_render::resample {

namespace numeric = zandrel_vocrest_math::numeric;
namespace pool = zandrel_vocrest_math::pool;
using zandrel_vocrest_model::SampleSpan;

namespace {

constexpr double pi = std::numbers::pi;
constexpr std::size_t read_out_piece = 2048;

/// The copy of the window at the output positions' rounded source positions (or at the
/// output positions themselves for the plain copy).
std::vector<float> warped_copy(const SampleWindow& window, std::span<const double> source_pos) {
    std::vector<float> out(source_pos.size());
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = window.at(numeric::round_to<std::int64_t>(source_pos[k]));
    return out;
}

std::vector<float> plain_copy(const SampleWindow& window, std::int64_t start, std::size_t len) {
    std::vector<float> out(len);
    for (std::size_t k = 0; k < len; ++k) out[k] = window.at(start + static_cast<std::int64_t>(k));
    return out;
}

bool within_bypass(std::span<const double> ratio, std::span<const double> source_pos, std::int64_t first,
                   double cents) {
    const double hi = std::exp2(cents / 1200.0), lo = std::exp2(-cents / 1200.0);
    for (std::size_t j = 0; j < ratio.size(); ++j) {
        if (!(ratio[j] > lo && ratio[j] < hi)) return false;
        if (source_pos[j] != static_cast<double>(first + static_cast<std::int64_t>(j))) return false;
    }
    return true;
}

/// The window followed by X mirrored samples (back and forth about its last sample).
std::vector<float> mirrored(std::span<const float> window, std::size_t extra) {
    std::vector<float> out(window.begin(), window.end());
    const std::size_t l = window.size();
    const std::size_t period = 2 * (l - 1);
    out.reserve(l + extra);
    for (std::size_t i = 1; i <= extra; ++i) {
        const auto r = static_cast<std::int64_t>(i % period) - static_cast<std::int64_t>(l - 1);
        out.push_back(window[static_cast<std::size_t>(r < 0 ? -r : r)]);
    }
    return out;
}

}  // namespace

// ---- margin and axes -------------------------------------------------------------

std::optional<std::int64_t> margin_samples(double rate, float min_f0) {
    if (!(min_f0 > 0.0f)) return std::nullopt;
    const double lowest = std::max(static_cast<double>(min_f0), 1.0);
    const double m = std::ceil(2.0 * rate / lowest);
    if (!std::isfinite(m)) return std::nullopt;
    return numeric::saturating_cast<std::int64_t>(m);
}

Axes intermediate_axis(const psola::SourceView& view, const timemap::TimeMap& time_map,
                       const pitch::ShiftCurves& curves, std::int64_t start, std::uint64_t length,
                       std::int64_t margin, const ResampleConfig& config) {
    Axes axes;
    axes.margin = margin;
    axes.first = start - margin;
    const auto e = static_cast<std::size_t>(length + 2 * static_cast<std::uint64_t>(margin));
    axes.source_pos.resize(e);
    axes.ratio.resize(e);
    axes.intermediate.resize(e);
    const double ramp = config.sibilant_ramp_seconds * view.sample_rate();
    const auto& frames = view.frames();
    for (std::size_t j = 0; j < e; ++j) {
        const double p = static_cast<double>(axes.first + static_cast<std::int64_t>(j));
        const double x = time_map.inverse(p);
        axes.source_pos[j] = x;
        const double d = view.distance_to_excluded(x);
        double w = 1.0;
        if (d <= 0.0) w = 0.0;
        else if (d < ramp) w = 0.5 - 0.5 * std::cos(pi * d / ramp);
        const double cents = static_cast<double>(curves.pitch_at(frames, x));
        axes.ratio[j] = std::exp2(w * cents / 1200.0);
    }
    if (e > 0) axes.intermediate[0] = axes.source_pos[0];
    for (std::size_t j = 1; j < e; ++j) axes.intermediate[j] = axes.intermediate[j - 1] + axes.ratio[j - 1];
    return axes;
}

// ---- quiet regions -----------------------------------------------------------------

bool is_quiet_region(double rate, std::span<const double> source_pos, std::span<const double> ratio,
                     std::int64_t first, std::span<const psola::PitchMark> marks,
                     std::span<const double> corr, const ResampleConfig& config) {
    const double r = std::exp2(config.quiet_bypass_cents / 1200.0);
    for (double v : ratio)
        if (!(v < r && v > 1.0 / r)) return false;
    const double warp = rate * config.quiet_bypass_max_warp_seconds;
    for (std::size_t j = 0; j < source_pos.size(); ++j)
        if (!(std::abs(source_pos[j] - static_cast<double>(first + static_cast<std::int64_t>(j))) <= warp)) return false;
    double total = 0.0;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i)
        if (marks[i].voiced && marks[i + 1].voiced) {
            total += corr[i];
            ++pairs;
        }
    const double mean = (marks.size() < 2 || pairs == 0) ? 0.0 : total / static_cast<double>(pairs);
    return mean < config.quiet_bypass_periodicity;
}

bool quiet_bypassed(std::span<const float> samples, const psola::SourceView& view,
                    const timemap::TimeMap& time_map, const pitch::ShiftCurves& curves,
                    std::int64_t start, std::uint64_t length, const psola::PsolaConfig& psola,
                    const ResampleConfig& config) {
    const auto margin = margin_samples(view.sample_rate(), psola.min_f0);
    if (length == 0 || !config.quiet_bypass || !margin) return false;
    const Axes axes = intermediate_axis(view, time_map, curves, start, length, *margin, config);
    const double r = std::exp2(config.quiet_bypass_cents / 1200.0);
    for (double v : axes.ratio)
        if (!(v < r && v > 1.0 / r)) return false;
    const double warp = view.sample_rate() * config.quiet_bypass_max_warp_seconds;
    for (std::size_t j = 0; j < axes.source_pos.size(); ++j)
        if (!(std::abs(axes.source_pos[j] - static_cast<double>(axes.first + static_cast<std::int64_t>(j))) <= warp))
            return false;
    psola::PsolaConfig marks_config = psola;
    marks_config.unvoiced_hop_seconds = config.unvoiced_mark_seconds;
    const double m = static_cast<double>(*margin);
    const auto marks = psola::matched_marks(view, samples, marks_config, axes.source_pos.front() - m,
                                            axes.source_pos.back() + m);
    if (marks.empty()) return true;
    const auto corr = cycle_correlation(samples, marks);
    return is_quiet_region(view.sample_rate(), axes.source_pos, axes.ratio, axes.first, marks, corr, config);
}

// ---- the engine entry ------------------------------------------------------------

std::vector<float> render_content(const ContentRequest& request) {
    const auto len = static_cast<std::size_t>(request.length);
    if (len == 0) return {};
    const ResampleConfig& config = request.config;
    const psola::SourceView& view = request.view;
    const double rate = view.sample_rate();
    SampleWindow window = request.window;

    const auto margin = margin_samples(rate, request.psola.min_f0);
    if (!margin) {
        // No finite margin: the time-mapped window without pitch change.
        std::vector<double> positions(len);
        for (std::size_t k = 0; k < len; ++k)
            positions[k] = request.time_map.inverse(static_cast<double>(request.start + static_cast<std::int64_t>(k)));
        return warped_copy(window, positions);
    }
    const std::int64_t m = *margin;
    const Axes axes = intermediate_axis(view, request.time_map, request.curves, request.start, request.length, m, config);
    const std::size_t e = axes.source_pos.size();
    const auto body = std::span<const double>(axes.source_pos).subspan(static_cast<std::size_t>(m), len);

    // Source end extension: a mirrored continuation where the map reads past the window.
    std::vector<float> extended;
    const std::uint64_t extra_wanted = numeric::round_to<std::uint64_t>(config.extend_source_end_seconds * rate);
    const double window_end = static_cast<double>(window.start) + static_cast<double>(window.samples.size());
    if (extra_wanted > 0 && window.samples.size() >= 2 && axes.source_pos.back() + static_cast<double>(extra_wanted) > window_end) {
        // Reads never reach further than the span plus its margins past the window's end.
        const double reach = axes.source_pos.back() - window_end + static_cast<double>(4 * m) + rate;
        const auto extra = static_cast<std::size_t>(
            std::min<double>(static_cast<double>(extra_wanted), std::max(reach, 0.0)));
        extended = mirrored(window.samples, extra);
        window.samples = extended;
    }

    if (within_bypass(axes.ratio, axes.source_pos, axes.first, config.bypass_cents))
        return plain_copy(window, request.start, len);

    psola::PsolaConfig marks_config = request.psola;
    marks_config.unvoiced_hop_seconds = config.unvoiced_mark_seconds;
    const double md = static_cast<double>(m);
    std::vector<psola::PitchMark> marks =
        psola::matched_marks(view, request.samples, marks_config, axes.source_pos.front() - md, axes.source_pos.back() + md);
    if (marks.empty()) return warped_copy(window, body);

    std::vector<double> corr = cycle_correlation(request.samples, marks);
    if (config.quiet_bypass &&
        is_quiet_region(rate, axes.source_pos, axes.ratio, axes.first, marks, corr, config))
        return plain_copy(window, request.start, len);

    std::vector<double> first_detected;
    if (config.run_edge_extend_min_correlation > 0.0) {
        ExtendedRuns runs = extend_runs(request.samples, marks, config);
        if (runs.extended) {
            marks = std::move(runs.marks);
            corr = cycle_correlation(request.samples, marks);
            first_detected = std::move(runs.first_detected);
        }
    }

    const SincKernel kernel = SincKernel::of(config);
    const std::int64_t look_ahead =
        std::max<std::int64_t>(numeric::ceil_to<std::int64_t>(config.event_search_periods), 0);
    const StretchPlan plan{window,
                           marks,
                           corr,
                           axes.source_pos,
                           axes.intermediate,
                           request.protected_spans,
                           kernel,
                           config,
                           first_detected,
                           config.unvoiced_grain_seconds * rate,
                           rate,
                           look_ahead};
    Stretched stretched = stretch(axes.intermediate.front(), axes.intermediate[e - 1], plan);

    // Normalise in place: the sum becomes the signal.
    std::vector<double>& signal = stretched.sum;
    const std::size_t n = std::min(signal.size(), stretched.weight.size());
    for (std::size_t k = 0; k < n; ++k)
        signal[k] = stretched.weight[k] > 1e-6 ? signal[k] / stretched.weight[k] : 0.0;
    signal.resize(n);

    std::vector<float> out(len, 0.0f);
    const double origin = static_cast<double>(stretched.origin);
    const std::size_t pieces = (len + read_out_piece - 1) / read_out_piece;
    // Scales that hold over long runs (a note's steady shift) read from tabulated kernels.
    std::vector<BandLimitedReader::Table> tables;
    {
        constexpr std::size_t long_run = 4096;
        constexpr std::size_t most_tables = 8;
        std::size_t k = 0;
        while (k < len && tables.size() < most_tables) {
            const double a = std::min(1.0, std::max(0.001, 1.0 / axes.ratio[static_cast<std::size_t>(m) + k]));
            std::size_t end = k + 1;
            while (end < len && std::min(1.0, std::max(0.001, 1.0 / axes.ratio[static_cast<std::size_t>(m) + end])) == a) ++end;
            const bool known = std::any_of(tables.begin(), tables.end(), [&](const auto& t) { return t.scale == a; });
            if (end - k >= long_run && !known) tables.push_back(BandLimitedReader::tabulate(kernel, a));
            k = end;
        }
    }
    pool::parallel_for(pieces, [&](std::size_t piece) {
        BandLimitedReader reader(kernel, tables);
        const std::size_t end = std::min(len, (piece + 1) * read_out_piece);
        for (std::size_t k = piece * read_out_piece; k < end; ++k) {
            const std::size_t j = static_cast<std::size_t>(m) + k;
            const double a = std::min(1.0, std::max(0.001, 1.0 / axes.ratio[j]));
            out[k] = static_cast<float>(reader.read(signal, axes.intermediate[j] - origin, a));
        }
    });

    auto read_source = [&](double x) {
        return read_sinc(window.samples, kernel, x - static_cast<double>(window.start));
    };

    if (config.copy_unvoiced_lead) {
        const auto first_voiced = std::find_if(marks.begin(), marks.end(), [](const psola::PitchMark& mk) { return mk.voiced; });
        if (first_voiced != marks.end()) {
            const double p = first_voiced->position;
            const double f = config.copy_unvoiced_lead_fade_seconds * rate;
            for (std::size_t k = 0; k < len && body[k] < p; ++k) {
                const double x = body[k];
                const double w = (f > 0.0 && p - x < f) ? 0.5 - 0.5 * std::cos(pi * (p - x) / f) : 1.0;
                out[k] = static_cast<float>(w * read_source(x) + (1.0 - w) * static_cast<double>(out[k]));
            }
        }
    }

    // Inside sibilants the output is the time-mapped source, faded in from each span edge.
    const auto excluded = view.excluded();
    if (!excluded.empty()) {
        double lo = body[0], hi = body[0];
        for (double x : body) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        std::vector<SampleSpan> near;
        for (const SampleSpan& s : excluded)
            if (static_cast<double>(s.end) > lo && static_cast<double>(s.start) <= hi) near.push_back(s);
        if (!near.empty()) {
            const double f = config.sibilant_copy_fade_seconds * rate;
            pool::parallel_for(pieces, [&](std::size_t piece) {
                const std::size_t end = std::min(len, (piece + 1) * read_out_piece);
                for (std::size_t k = piece * read_out_piece; k < end; ++k) {
                    const double x = body[k];
                    for (const SampleSpan& s : near) {
                        const auto start = static_cast<double>(s.start), stop = static_cast<double>(s.end);
                        if (!(start <= x && x < stop)) continue;
                        const double d = std::min(x - start, stop - x);
                        const double w = (f > 0.0 && d < f) ? 0.5 - 0.5 * std::cos(pi * d / f) : 1.0;
                        out[k] = static_cast<float>(w * read_source(x) + (1.0 - w) * static_cast<double>(out[k]));
                    }
                }
            });
        }
    }
    return out;
}

std::vector<float> render(std::span<const float> samples, const psola::SourceView& view,
                          const timemap::TimeMap& time_map, const pitch::ShiftCurves& curves,
                          std::span<const SampleSpan> protected_spans, std::int64_t start,
                          std::uint64_t length, const psola::PsolaConfig& psola, const ResampleConfig& config) {
    return render_content(ContentRequest{samples, SampleWindow{samples, 0}, view, time_map, curves, protected_spans,
                                         start, length, psola, config});
}

}  // namespace zandrel_vocrest_render::resample
