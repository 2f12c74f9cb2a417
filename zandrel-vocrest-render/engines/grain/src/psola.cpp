/*
 * Renders a stretch of output by pitch-synchronous overlap-add. `render` walks along the output,
 * maps each grain centre back to the source and takes the nearest pitch mark. Voiced grains go
 * through `add_grain`, which sums a windowed piece of the source into the output; unvoiced ones
 * are summed at a fixed hop inside the walk. The spacing of voiced grains sets the pitch, while
 * the speed at which each reads the source sets the formants. The walk carries its last mark,
 * source position and centre from grain to grain, so grains must be made in order. Without a
 * usable margin, `dry_render` copies time-mapped samples instead.
 */
#include "zandrel_vocrest_render/psola.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "zandrel_vocrest_math/interp.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::psola {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::AlgorithmParams;

namespace {

constexpr double pi = std::numbers::pi;

// The comparison is also false for NaN, so a NaN step becomes 1 as well.
double at_least_one(double step) { return step >= 1.0 ? step : 1.0; }

/// The mark nearest to `s`: the first mark after it or the one before, the earlier on a tie.
std::size_t nearest_mark(std::span<const PitchMark> marks, double s) {
    // The binary search needs the marks in order of position. An empty list gives 0, which is no
    // valid index, so `render` returns before its walk when there are no marks.
    const auto after = std::upper_bound(marks.begin(), marks.end(), s,
                                        [](double v, const PitchMark& m) { return v < m.position; });
    if (after == marks.begin()) return 0;
    if (after == marks.end()) return marks.size() - 1;
    const auto i = static_cast<std::size_t>(after - marks.begin());
    return (marks[i].position - s) < (s - marks[i - 1].position) ? i : i - 1;
}

/// Whole positions i with ceil(t - half) <= i <= floor(t + half), cut to [start, start + len).
struct Cover {
    std::int64_t first = 0;
    // The defaults make an empty range, since `last` lies below `first`.
    std::int64_t last = -1;  // inclusive
};
// With t = 10.5, half = 2, start = 0 and len = 12, the range 9 ... 12 is cut to 9 ... 11. A grain
// wholly outside the output comes back with `first` above `last`, which callers take as nothing to
// write.
Cover cover(double t, double half, std::int64_t start, std::size_t len) {
    Cover c;
    c.first = std::max(numeric::ceil_to<std::int64_t>(t - half), start);
    c.last = std::min(numeric::floor_to<std::int64_t>(t + half),
                      start + static_cast<std::int64_t>(len) - 1);
    return c;
}

}  // namespace

// A playback type that sets nothing here keeps the defaults of `GrainStyle` apart from the hop.
// `complex` makes the unvoiced grains in `render` follow the formant ratio too.
GrainStyle grain_style(const AlgorithmParams& params, const PsolaConfig& config) {
    GrainStyle style;
    style.hop_seconds = config.unvoiced_hop_seconds;
    switch (params.playback_type) {
        case zandrel_vocrest_model::PlaybackType::tonal: break;
        case zandrel_vocrest_model::PlaybackType::tonal_high:
            style.half_periods = config.tonal_high_half_periods;
            break;
        case zandrel_vocrest_model::PlaybackType::complex:
            if (params.character == zandrel_vocrest_model::Character::crisp)
                style.hop_seconds = config.crisp_hop_share * config.unvoiced_hop_seconds;
            style.complex = true;
            break;
    }
    return style;
}

// `t` is the grain's centre in output positions and `start` the position of `out[0]`. Output
// position i reads the source at `grain.position + (i - t) * ratio`: with position 1000, ratio 2
// and t = 500, output 503 reads source 1006. Samples are added to what `out` holds, so overlapping
// grains sum.
void add_grain(std::span<const float> samples, const Grain& grain, std::int64_t start,
               const resample::SincKernel* kernel, std::span<float> out, double t, float weight) {
    const double half = grain.half_width;
    // Written as a negation so that a NaN width is turned away along with zero and negative ones,
    // before the division below.
    if (!(half > 0.0)) return;
    const Cover c = cover(t, half, start, out.size());
    if (c.first > c.last) return;
    const double inv_half = 1.0 / half;
    // With the source read at its own rate every read of the grain has the same fraction, so
    // the sinc taps are shared by a run of reads.
    if (kernel != nullptr && grain.ratio == 1.0) {
        constexpr std::int64_t chunk = 256;
        double values[chunk];
        // The source position read for the first covered output sample. Each chunk's start is
        // worked out from it afresh, so rounding does not build up from chunk to chunk.
        const double t0 = grain.position + (static_cast<double>(c.first) - t);
        for (std::int64_t first = c.first; first <= c.last; first += chunk) {
            // The last chunk may be short: 600 samples go as 256, 256 and 88.
            const std::int64_t count = std::min(chunk, c.last - first + 1);
            resample::read_sinc_run(samples, *kernel, t0 + static_cast<double>(first - c.first),
                                    std::span<double>(values, static_cast<std::size_t>(count)));
            for (std::int64_t n = 0; n < count; ++n) {
                const std::int64_t i = first + n;
                const double d = static_cast<double>(i) - t;
                // A raised cosine: 1 at the centre, 0.5 halfway out and 0 at a distance of `half`.
                const auto w = static_cast<float>(0.5 + 0.5 * std::cos(pi * d * inv_half));
                out[static_cast<std::size_t>(i - start)] += w * static_cast<float>(values[n]) * weight;
            }
        }
        return;
    }
    for (std::int64_t i = c.first; i <= c.last; ++i) {
        const double d = static_cast<double>(i) - t;
        const double at = grain.position + d * grain.ratio;
        const double value = kernel != nullptr ? resample::read_sinc(samples, *kernel, at)
                                               : zandrel_vocrest_math::interp::hermite(samples, at);
        const auto w = static_cast<float>(0.5 + 0.5 * std::cos(pi * d * inv_half));
        out[static_cast<std::size_t>(i - start)] += w * static_cast<float>(value) * weight;
    }
}

// Takes the nearest whole source sample for each output position, without pitch or formant change.
// Positions outside the source stay silent.
std::vector<float> dry_render(std::span<const float> samples, const timemap::TimeMap& time_map,
                              std::int64_t start, std::uint64_t length) {
    std::vector<float> out(static_cast<std::size_t>(length), 0.0f);
    const auto size = static_cast<std::int64_t>(samples.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::int64_t x = numeric::round_to<std::int64_t>(
            time_map.inverse(static_cast<double>(start) + static_cast<double>(k)));
        if (x >= 0 && x < size) out[k] = samples[static_cast<std::size_t>(x)];
    }
    return out;
}

std::vector<float> render(std::span<const float> samples, const SourceView& view,
                          const timemap::TimeMap& time_map, const pitch::ShiftCurves& curves,
                          std::int64_t start, std::uint64_t length, const PsolaConfig& config,
                          const GrainStyle& style) {
    const auto len = static_cast<std::size_t>(length);
    std::vector<float> out(len, 0.0f);
    if (len == 0) return out;
    const double rate = view.sample_rate();
    // Without a positive lowest f0 the margin would be infinite: render dry.
    if (!(config.min_f0 > 0.0f)) return dry_render(samples, time_map, start, length);
    // A lowest f0 below 1 Hz counts as 1 Hz, which keeps the margin within two seconds.
    const double margin = 2.0 * rate / std::max(static_cast<double>(config.min_f0), 1.0);
    if (!std::isfinite(margin)) return dry_render(samples, time_map, start, length);

    const double out_first = static_cast<double>(start);
    const double out_end = out_first + static_cast<double>(len);
    // The margin is added after mapping, in source samples, so that grains centred just outside
    // the region still find marks.
    const double s0 = time_map.inverse(out_first) - margin;
    const double s1 = time_map.inverse(out_end) + margin;

    // The marks are placed with the style's hop, the same one the unvoiced walk below steps by.
    PsolaConfig mark_config = config;
    mark_config.unvoiced_hop_seconds = style.hop_seconds;
    const std::vector<PitchMark> marks = place_marks(view, samples, mark_config, s0, s1);
    if (marks.empty()) return out;

    std::optional<resample::SincKernel> kernel;
    if (config.marks == MarkPlacement::matched) kernel.emplace(32, 4096, 9.0);
    // Points into `kernel`, which must outlive the walk. When null, `add_grain` reads by Hermite
    // interpolation.
    const resample::SincKernel* reader = kernel ? &*kernel : nullptr;

    const zandrel_vocrest_model::Frames& frames = view.frames();
    const auto& track = frames.f0_hz;
    const double hop = static_cast<double>(frames.hop);
    // The unvoiced hop is at least one sample, so that the walk always moves on.
    const double unvoiced_half = at_least_one(style.hop_seconds * rate);
    const bool epoch = config.marks == MarkPlacement::epoch;
    const double half_periods = style.half_periods;

    // Except with epoch marks, the walk starts a margin early, so that grains centred before the
    // region can reach into its first samples.
    double t = epoch ? time_map.forward(marks.front().position) : out_first - margin;
    const double t_end = out_end + margin;
    // `last_mark`, `last_source` and `last_output` mean something only while `voiced_before` is
    // true. The infinite `previous_centre` leaves the first anchoring unrestricted.
    bool voiced_before = false;
    bool re_anchor = true;
    std::size_t last_mark = 0;
    double last_source = 0.0;
    double last_output = 0.0;
    double previous_centre = -std::numeric_limits<double>::infinity();

    while (t < t_end) {
        const double s = time_map.inverse(t);
        std::size_t k = nearest_mark(marks, s);

        // When the nearest mark is not the one after the last, a cycle is being repeated or
        // skipped, and a mark nearby that follows the last cycle better may replace it.
        if (config.similar_skips && config.marks == MarkPlacement::matched && voiced_before &&
            marks[k].voiced && marks[last_mark].voiced && k != last_mark + 1) {
            const std::size_t reach = static_cast<std::size_t>(
                std::min<std::uint64_t>(config.similar_skip_reach, marks.size()));
            // Never searches before the last mark, and the test avoids unsigned wrap-around. With
            // last mark 10, k = 12, a reach of 3, 4 cycles at most and 100 marks, j runs from 10
            // to 15.
            const std::size_t lo = std::max(k >= reach ? k - reach : 0, last_mark);
            const std::uint64_t reach_end = static_cast<std::uint64_t>(last_mark) + 1 +
                                            std::min<std::uint64_t>(config.similar_skip_max_cycles, marks.size());
            const std::size_t hi = static_cast<std::size_t>(
                std::min<std::uint64_t>({reach_end, static_cast<std::uint64_t>(k) + reach,
                                         static_cast<std::uint64_t>(marks.size() - 1)}));
            // The nearest mark is scored first and only a strictly better score replaces it, so a
            // tie keeps it.
            double best = similar_mark(marks, samples, last_mark, k);
            std::size_t choice = k;
            for (std::size_t j = lo; j <= hi; ++j) {
                const double score = similar_mark(marks, samples, last_mark, j);
                if (score > best) {
                    best = score;
                    choice = j;
                }
            }
            k = choice;
        }

        const PitchMark& mark = marks[k];
        const std::optional<double> here =
            mark.voiced ? view.period_at(s, config.min_f0) : std::nullopt;
        const float c_p = curves.pitch_at(frames, s);
        const float c_f = curves.formant_at(frames, s);
        // Cents to a ratio: 1200 gives 2, -1200 gives 0.5.
        const double r_p = std::exp2(static_cast<double>(c_p) / 1200.0);
        const double r_f = std::exp2(static_cast<double>(c_f) / 1200.0);

        if (!here) {
            // Unvoiced: a plain windowed overlap-add at the fixed hop.
            const double ratio = style.complex ? r_f : 1.0;
            const Cover c = cover(t, unvoiced_half, start, len);
            for (std::int64_t i = c.first; i <= c.last; ++i) {
                const double d = static_cast<double>(i) - t;
                const float v = zandrel_vocrest_math::interp::hermite(samples, s + d * ratio);
                const auto w = static_cast<float>(0.5 + 0.5 * std::cos(pi * d / unvoiced_half));
                out[static_cast<std::size_t>(i - start)] += v * w;
            }
            previous_centre = t;
            // Stepping by half the window's full width makes neighbouring windows add up to 1, so
            // no weight is needed: with a half width of 100, a sample 25 from one centre gets
            // about 0.854 + 0.146.
            t += unvoiced_half;
            voiced_before = false;
            // The next voiced grain with epoch marks is moved onto its mark again; later ones
            // follow by the output period alone.
            re_anchor = true;
            continue;
        }

        const double pm = mark.period;
        // `pm` sizes the grain, while `pa`, the local period, sets the step to the next one.
        double pa = pm;
        double grain_half = 0.0;
        if (epoch) {
            if (re_anchor) {
                // Never back to or before the previous grain, so the walk always advances.
                t = std::max(time_map.forward(mark.position), previous_centre + 1.0);
            }
            // The last mark, or one that shares its position with the next, keeps its own period.
            if (k + 1 < marks.size() && marks[k + 1].position > mark.position)
                pa = marks[k + 1].position - mark.position;
            grain_half = pm * half_periods;
        } else {
            if (config.interpolate_period) {
                if (config.marks == MarkPlacement::matched) {
                    const auto after = std::upper_bound(marks.begin(), marks.end(), s,
                                                        [](double v, const PitchMark& m) { return v < m.position; });
                    const std::size_t j = after == marks.begin() ? 0 : static_cast<std::size_t>(after - marks.begin()) - 1;
                    if (j + 1 < marks.size() && marks[j].voiced && marks[j + 1].voiced) {
                        const double d1 = marks[j + 1].position - marks[j].position;
                        pa = d1;
                        if (j + 2 < marks.size() && marks[j + 2].voiced) {
                            const double d2 = marks[j + 2].position - marks[j + 1].position;
                            // Blends from this cycle's length to the next one's as `s` crosses the
                            // cycle: with marks at 1000, 1100 and 1220 and s = 1050, the period is
                            // 100 + 0.5 * 20 = 110.
                            pa = d1 + numeric::clamp((s - marks[j].position) / d1, 0.0, 1.0) * (d2 - d1);
                        }
                    }
                } else if (config.marks == MarkPlacement::stepped && hop > 0.0) {
                    const double p = *here;
                    const double look = p * 0.5;  // to the centre of the period, as `period_at`
                    const double x = (s + look) / hop;
                    const std::int64_t i = numeric::floor_to<std::int64_t>(x);
                    const auto n = static_cast<std::int64_t>(track.size());
                    if (x >= 0.0 && i + 1 < n && i >= 0) {
                        // Interpolates the frequency, not the period: halfway between 100 and 110
                        // Hz at a rate of 48000, the period is 48000 / 105, about 457 samples.
                        const double a = track[static_cast<std::size_t>(i)];
                        const double b = track[static_cast<std::size_t>(i + 1)];
                        const double lowest = config.min_f0;
                        if (!std::isnan(a) && !std::isnan(b) && a >= lowest && b >= lowest)
                            pa = rate / (a + (x - static_cast<double>(i)) * (b - a));
                    }
                }
            }
            double g0 = pm / r_p;
            // With pm = 200 and r_p = 0.5 the output period is 400: the choices give 200, 400 and,
            // for a cap of 1.5 periods, 300. With r_p = 2 all three give 100.
            switch (config.down_grain) {
                case DownGrain::input_period: g0 = numeric::nan_min(pm, pm / r_p); break;
                case DownGrain::output_period: break;
                case DownGrain::capped: g0 = numeric::nan_min(config.down_grain_max_periods * pm, pm / r_p); break;
            }
            // The lower bound keeps grains from shrinking too far when the pitch goes up.
            grain_half = numeric::nan_max(config.min_grain_periods * pm * half_periods, g0 * half_periods);
        }
        const double output_period = pa / r_p;
        // Windows of half width H spaced P apart sum to about H / P, so P / H levels them: 100 /
        // 200 gives 0.5. The cap stops widely spaced grains from being boosted.
        const float weight = static_cast<float>(numeric::nan_min(1.0 / half_periods, output_period / grain_half));

        double position = mark.position;
        if (config.align_repeats && !epoch && voiced_before && k != last_mark + 1) {
            const std::int64_t n = numeric::round_to<std::int64_t>(pm);
            // Where the last grain's source would have reached by now, less half a period, so that
            // the compared segments are centred. With pm = 200, last source 5000 and 180 samples
            // elapsed, it starts at 5080.
            const std::int64_t ref = numeric::round_to<std::int64_t>(last_source + (t - last_output) - pm / 2.0);
            const std::int64_t r = numeric::round_to<std::int64_t>(pm * config.align_share);
            const std::int64_t base = numeric::round_to<std::int64_t>(mark.position - pm / 2.0);
            double best = -std::numeric_limits<double>::infinity();
            std::int64_t best_lag = -r;
            for (std::int64_t lag = -r; lag <= r; ++lag) {
                const double score = segment_correlation(samples, ref, base + lag, n);
                if (score > best) {
                    best = score;
                    best_lag = lag;
                }
            }
            position += static_cast<double>(best_lag);
        }

        add_grain(samples, Grain{position, grain_half, r_f}, start, reader, out, t, weight);
        last_output = t;
        previous_centre = t;
        // The output period is held to at least one sample, so that extreme shifts cannot stall
        // the walk.
        t += at_least_one(output_period);
        voiced_before = true;
        last_mark = k;
        // Keeps the position after alignment, so the next comparison continues from what was
        // really read.
        last_source = position;
        re_anchor = false;
    }
    return out;
}

}  // namespace zandrel_vocrest_render::psola
