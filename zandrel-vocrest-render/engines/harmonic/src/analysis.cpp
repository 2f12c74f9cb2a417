#include "zandrel_vocrest_render/harmonic/analysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_render/harmonic/envelope.h"
#include "zandrel_vocrest_render/harmonic/envelope_multiframe.h"
#include "zandrel_vocrest_render/pitch_marks.h"

namespace zandrel_vocrest_render::harmonic::analysis {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fft::Complex;
using zandrel_vocrest_math::fft::RealFft;

namespace {

constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

double level_of(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-30)); }

// A step derived from settings always advances by at least one sample.
double at_least_one(double step) { return step >= 1.0 ? step : 1.0; }

double highest_frequency(const HarmonicConfig& cfg, double rate) {
    const double nyquist = cfg.nyquist_share * rate / 2.0;
    return cfg.max_harmonic_hz != cfg.max_harmonic_hz ? nyquist : std::min(cfg.max_harmonic_hz, nyquist);
}

// The FFT plan and buffers of one measuring thread, rebuilt when the size changes.
struct Transform {
    std::size_t size = 0;
    std::unique_ptr<RealFft> fft;
    std::vector<float> input;
    std::vector<Complex> spectrum;
    std::vector<double> levels;
    std::vector<double> floor_levels;
    std::vector<double> window;   // half of the measuring window, from its centre outward

    void prepare(std::size_t n) {
        if (size == n && fft) return;
        size = n;
        fft = std::make_unique<RealFft>(n);
        input.assign(n, 0.0f);
        spectrum.assign(n / 2 + 1, Complex{});
        levels.assign(n / 2 + 1, 0.0);
    }
};

thread_local Transform worker_transform;

// The longest window that is measured: beyond it a frame would need a transform of more
// than 2^24 points, far past any useful resolution.
constexpr std::uint64_t max_window = std::uint64_t{1} << 23;

struct Job {
    double position = 0.0;
    double period = 0.0;
    std::uint64_t window = 0;
    bool lopsided = false;   // measured with the shorter window of a run's edge
};

}  // namespace

bool gives_frame(const HarmonicConfig& cfg, double rate, double period) {
    const double f0 = rate / period;
    return num::floor_to<std::uint64_t>(highest_frequency(cfg, rate) / f0) != 0 && f0 > 0.0;
}

namespace {

std::optional<HarmonicFrame> measure(const AnalysisRequest& request, const Job& job, double rate) {
    const HarmonicConfig& cfg = request.cfg;
    if (!gives_frame(cfg, rate, job.period)) return std::nullopt;
    const std::size_t n_fft = std::bit_ceil(static_cast<std::size_t>(2 * job.window));
    Transform& t = worker_transform;
    t.prepare(std::max<std::size_t>(n_fft, 4));
    const std::size_t size = t.size;
    std::fill(t.input.begin(), t.input.end(), 0.0f);
    const std::int64_t c = num::saturating_cast<std::int64_t>(job.position);
    const std::int64_t h = static_cast<std::int64_t>(job.window / 2);
    const std::int64_t count = static_cast<std::int64_t>(request.samples.size());
    // The window 0.5 + 0.5·cos(π·k ÷ (h + 1)) is symmetric; its cosines come from a rotation
    // (one cos and sin per frame instead of one cos per sample).
    t.window.resize(static_cast<std::size_t>(h) + 1);
    {
        const double step = std::numbers::pi / static_cast<double>(h + 1);
        const double cs = std::cos(step), sn = std::sin(step);
        double re = 1.0, im = 0.0;
        for (std::int64_t k = 0; k <= h; ++k) {
            t.window[static_cast<std::size_t>(k)] = 0.5 + 0.5 * re;
            const double next = re * cs - im * sn;
            im = re * sn + im * cs;
            re = next;
        }
    }
    double weight_sum = 0.0;
    for (std::int64_t k = -h; k <= h; ++k) {
        const double w = t.window[static_cast<std::size_t>(k < 0 ? -k : k)];
        const std::int64_t i = c + k;
        const double x = (i >= 0 && i < count) ? request.samples[static_cast<std::size_t>(i)] : 0.0;
        const std::size_t index = static_cast<std::size_t>(num::euclid_rem<std::int64_t>(k, static_cast<std::int64_t>(size)));
        t.input[index] = static_cast<float>(w * x);
        weight_sum += w;
    }
    // A lopsided mark's window holds mostly the louder periods on one side, so the amplitudes
    // it measures are theirs, above the mark's own: a run's first periods came out too loud
    // and their residual (the source less this louder resynthesis) carried the voice
    // unshifted. Its amplitudes are brought down to the level of the period around the mark.
    double scale = 1.0;
    if (job.lopsided) {
        double weighted_energy = 0.0, own_energy = 0.0;
        std::int64_t own_count = 0;
        for (std::int64_t k = -h; k <= h; ++k) {
            const std::int64_t i = c + k;
            const double x = (i >= 0 && i < count) ? request.samples[static_cast<std::size_t>(i)] : 0.0;
            weighted_energy += t.window[static_cast<std::size_t>(k < 0 ? -k : k)] * x * x;
            if (std::fabs(static_cast<double>(k)) <= job.period / 2.0) {
                own_energy += x * x;
                ++own_count;
            }
        }
        if (own_count > 0 && weighted_energy > 0.0 && weight_sum > 0.0)
            scale = std::min(1.0, std::sqrt(own_energy / static_cast<double>(own_count) / (weighted_energy / weight_sum)));
    }
    const double f0 = rate / job.period;
    t.fft->forward(t.input, t.spectrum);
    const double highest = highest_frequency(cfg, rate);
    const std::uint64_t n = num::floor_to<std::uint64_t>(highest / f0);
    if (n == 0 || !(f0 > 0.0)) return std::nullopt;
    const std::size_t half = size / 2;
    for (std::size_t b = 0; b <= half; ++b)
        t.levels[b] = 20.0 * std::log10(std::max(static_cast<double>(t.spectrum[b].abs()), 1e-30));
    const double bin = rate / static_cast<double>(size);
    const double search = cfg.peak_search_fraction * f0;

    HarmonicFrame frame;
    frame.freqs.resize(n);
    frame.amps.resize(n);
    frame.phases.resize(n);
    frame.masked.resize(n);
    frame.level_db.resize(n);
    for (std::uint64_t k = 1; k <= n; ++k) {
        const double nominal = static_cast<double>(k) * f0;
        const std::size_t lo = std::min(
            std::max<std::size_t>(num::floor_to<std::size_t>((nominal - search) / bin), 1), half - 1);
        std::size_t hi = num::ceil_to<std::size_t>((nominal + search) / bin);
        hi = std::min(std::max(hi, lo), half - 1);
        std::size_t p = lo;
        for (std::size_t b = lo + 1; b <= hi; ++b)
            if (t.levels[b] > t.levels[p]) p = b;
        const double a = t.levels[p - 1], mid = t.levels[p], cc = t.levels[p + 1];
        const double den = a - 2.0 * mid + cc;
        const double d = den < 0.0 ? num::clamp(0.5 * (a - cc) / den, -0.5, 0.5) : 0.0;
        const double peak = mid - 0.25 * (a - cc) * d;
        frame.freqs[k - 1] = (static_cast<double>(p) + d) * bin;
        frame.phases[k - 1] = std::atan2(static_cast<double>(t.spectrum[p].im),
                                         static_cast<double>(t.spectrum[p].re));

        // Floor: the median level of the bins between harmonics around this one.
        t.floor_levels.clear();
        std::size_t first = num::ceil_to<std::size_t>(std::max(nominal - 0.75 * f0, 0.0) / bin);
        first = std::min(first, half);
        std::size_t last = num::floor_to<std::size_t>((nominal + 0.75 * f0) / bin);
        last = std::max(std::min(last, half), first);
        for (std::size_t j = first; j <= last; ++j) {
            const double r = static_cast<double>(j) * bin / f0;
            if (std::fabs(r - std::round(r)) > 0.25) t.floor_levels.push_back(t.levels[j]);
        }
        double floor = minus_infinity;
        if (!t.floor_levels.empty()) {
            // The element at index count ÷ 2 of the ascending order (levels are finite).
            const auto middle = t.floor_levels.begin() + static_cast<std::ptrdiff_t>(t.floor_levels.size() / 2);
            std::nth_element(t.floor_levels.begin(), middle, t.floor_levels.end());
            floor = *middle;
        }
        const double amplitude = scale * 2.0 * std::pow(10.0, peak / 20.0) / weight_sum;
        frame.amps[k - 1] = amplitude;
        frame.masked[k - 1] = peak < floor + cfg.mask_margin_db;
        frame.level_db[k - 1] = level_of(amplitude);
    }
    frame.top = 0;
    for (std::uint64_t k = n; k >= 1; --k) {
        if (!frame.masked[k - 1]) {
            frame.top = k;
            break;
        }
    }
    frame.f0 = f0;
    frame.centre = job.position;
    frame.envelope_db = envelope::estimate(frame, cfg, rate);
    for (std::size_t k = 0; k < n; ++k)
        if (frame.masked[k]) frame.amps[k] = std::pow(10.0, frame.envelope_db[k] / 20.0);
    return frame;
}

double block_correlation(std::span<const float> samples, std::int64_t a, std::int64_t p) {
    const std::int64_t count = static_cast<std::int64_t>(samples.size());
    if (p <= 0 || a < 0 || a + 2 * p > count) return 0.0;
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::int64_t k = 0; k < p; ++k) {
        const double x = samples[static_cast<std::size_t>(a + k)];
        const double y = samples[static_cast<std::size_t>(a + p + k)];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    if (!(xx > 0.0) || !(yy > 0.0)) return 0.0;
    return xy / std::sqrt(xx * yy);
}

}  // namespace

std::vector<Mark> extend_side(std::span<const float> samples, const HarmonicConfig& cfg,
                              double position, double period, Direction direction, double limit,
                              double rate) {
    std::vector<Mark> out;
    if (!(rate / period >= cfg.min_f0) || cfg.run_extend_max_periods == 0) return out;
    const double sign = direction == Direction::later ? 1.0 : -1.0;
    const double step = at_least_one(num::round_half_away(cfg.hop_periods * period)) * sign;
    const std::int64_t p = num::round_to<std::int64_t>(period);
    double t = position;
    while (out.size() < cfg.run_extend_max_periods) {
        t += step;
        if (direction == Direction::earlier ? t <= limit : t >= limit) break;
        const std::int64_t s = num::round_to<std::int64_t>(t - period / 2.0);
        std::int64_t a = direction == Direction::later ? s - p : s;
        if (a < 1) a = 0;
        if (block_correlation(samples, a, p) < cfg.run_extend_min_correlation) break;
        out.push_back(Mark{t, period});
    }
    return out;
}

namespace {

// A mark whose measuring window holds nearly all its energy on one side of it (a voiced
// run's first or last periods: speech rises out of silence by about 10 dB a period) is
// measured with a shorter window. The whole window's spectrum there is that of the louder
// periods, whose pitch on speech moves away within a few periods (a fast glide at a run's
// start), so the harmonics at the mark's own pitch came out short and the residual carried
// the voice unshifted. The share (8 dB) and the shorter window, in periods:
constexpr double lopsided_share = 0.15;
constexpr double edge_window_periods = 2.5;

double energy_between(std::span<const float> samples, std::int64_t from, std::int64_t to) {
    const std::int64_t n = static_cast<std::int64_t>(samples.size());
    double sum = 0.0;
    for (std::int64_t k = std::max<std::int64_t>(from, 0); k < std::min(to, n); ++k)
        sum += static_cast<double>(samples[static_cast<std::size_t>(k)]) * samples[static_cast<std::size_t>(k)];
    return sum;
}

// The window (in periods) a mark is measured with.
double window_periods_at(std::span<const float> samples, const Mark& m, double window_periods) {
    if (!(window_periods > edge_window_periods)) return window_periods;
    const std::int64_t half = num::ceil_to<std::int64_t>(m.period * window_periods / 2.0);
    const std::int64_t c = num::round_to<std::int64_t>(m.position);
    const double before = energy_between(samples, c - half, c), after = energy_between(samples, c, c + half);
    return std::min(before, after) < lopsided_share * std::max(before, after) ? edge_window_periods : window_periods;
}

// A voiced run's first periods: where speech glides fast out of its onset, the tracked pitch
// there often lags the glide by a semitone or more (the tracker's windows are longer than the
// glide), and the harmonics were measured and synthesised at that pitch, so those periods came
// out at the tracked pitch times the ratio instead of the source's. A mark among a run's first
// `onset_marks` takes the period within `onset_semitones` that best fits the two periods
// around it, where that one fits well (`onset_min_fit`) and the tracked one fits plainly worse
// (by `onset_fit_margin`), and where the period before the mark is not all but silent
// (`onset_least_share`); elsewhere the tracked period stands.
constexpr std::size_t onset_marks = 4;
constexpr double onset_semitones = 3.0;
constexpr double onset_min_fit = 0.8;
constexpr double onset_fit_margin = 0.3;
constexpr double onset_least_share = 0.01;   // of the energy of the period after the mark (20 dB)

// How well a lag fits the source around `position`: the normalised correlation of the stretch
// of one tracked period centred half the lag before it with the stretch one lag later (the same
// length whatever the lag, so that lags compare fairly); 0 outside the samples or in silence.
double lag_fit(std::span<const float> samples, double position, double period, std::int64_t lag) {
    const std::int64_t from = num::round_to<std::int64_t>(position - period / 2.0 - static_cast<double>(lag) / 2.0);
    const std::int64_t to = num::round_to<std::int64_t>(position + period / 2.0 - static_cast<double>(lag) / 2.0);
    return to > from ? psola::segment_correlation(samples, from, from + lag, to - from) : 0.0;
}

// The period best fitting the source around `position`, when it fits well and plainly better
// than `period`: a whole-sample lag within `onset_semitones`, refined by a parabola.
std::optional<double> better_fitting_period(std::span<const float> samples, double position, double period) {
    const double reach = std::exp2(onset_semitones / 12.0);
    const std::int64_t lo = num::floor_to<std::int64_t>(period / reach);
    const std::int64_t hi = num::ceil_to<std::int64_t>(period * reach);
    if (lo < 3 || !(hi > lo)) return std::nullopt;
    // A mark whose period before it is all but silent (a voice starting out of digital silence)
    // has no stretch before it to compare: a lag fitting its few voiced samples means nothing.
    const std::int64_t p = num::round_to<std::int64_t>(period);
    const std::int64_t before = num::round_to<std::int64_t>(position - period);
    if (energy_between(samples, before, before + p) < onset_least_share * energy_between(samples, before + p, before + 2 * p))
        return std::nullopt;
    auto fit = [&](std::int64_t lag) { return lag_fit(samples, position, period, lag); };
    std::int64_t best = lo;
    double best_fit = fit(lo);
    for (std::int64_t lag = lo + 1; lag <= hi; ++lag) {
        const double r = fit(lag);
        if (r > best_fit) {
            best = lag;
            best_fit = r;
        }
    }
    const double tracked = fit(num::round_to<std::int64_t>(period));
    if (!(best_fit >= onset_min_fit) || !(best_fit >= tracked + onset_fit_margin))
        return std::nullopt;
    const double a = fit(best - 1), c = fit(best + 1);
    const double den = a - 2.0 * best_fit + c;
    const double d = den < 0.0 ? num::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    return static_cast<double>(best) + d;
}

}  // namespace

void refine_run_starts(std::span<Mark> marks, std::span<const float> samples, const HarmonicConfig& cfg) {
    // Runs are told apart on the tracked periods, as the synthesis links its frames.
    const double gap = cfg.max_frame_gap_hops * cfg.hop_periods;
    double before_position = 0.0, before_period = 0.0;
    std::size_t since_start = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        Mark& m = marks[i];
        const bool starts = i == 0 || m.position - before_position > gap * num::nan_max(m.period, before_period);
        since_start = starts ? 0 : since_start + 1;
        before_position = m.position;
        before_period = m.period;
        if (since_start >= onset_marks) continue;
        if (const auto better = better_fitting_period(samples, m.position, m.period)) m.period = *better;
    }
}

double grain_step(const HarmonicConfig& cfg, double rate) {
    return at_least_one(num::round_half_away(rate * cfg.residual_grain_seconds));
}

double voiced_step(const HarmonicConfig& cfg, double period) {
    return at_least_one(num::round_half_away(period * cfg.hop_periods));
}

std::vector<Mark> walk_marks(const AnalysisRequest& request) {
    const HarmonicConfig& cfg = request.cfg;
    const double rate = request.view.sample_rate();
    std::vector<Mark> marks;
    double t = num::round_half_away(request.walk_from ? *request.walk_from : request.start);
    if (t != t) t = 0.0;
    const double grain = grain_step(cfg, rate);
    while (t < request.end) {
        const auto period = request.view.period_at(t, request.psola.min_f0);
        double step = grain;
        if (period && rate / *period >= cfg.min_f0) {
            marks.push_back(Mark{t, *period});
            step = voiced_step(cfg, *period);
        }
        t += step;
    }
    return marks;
}

std::vector<HarmonicFrame> scan(const AnalysisRequest& request, double window_periods) {
    const HarmonicConfig& cfg = request.cfg;
    const double rate = request.view.sample_rate();
    std::vector<Mark> marks = walk_marks(request);
    if (cfg.frame_track_repair) marks = frame_repair::repair(rate, marks, request.samples, cfg);
    refine_run_starts(marks, request.samples, cfg);
    if (cfg.run_extend_min_correlation > 0.0 && !marks.empty()) {
        const double gap = cfg.max_frame_gap_hops * cfg.hop_periods;
        std::vector<Mark> added;
        auto extend = [&](const Mark& m, Direction direction, double limit) {
            auto more = extend_side(request.samples, cfg, m.position, m.period, direction, limit, rate);
            added.insert(added.end(), more.begin(), more.end());
        };
        extend(marks.front(), Direction::earlier, request.start);
        for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
            const Mark& a = marks[i];
            const Mark& b = marks[i + 1];
            if (b.position - a.position > num::nan_max(a.period, b.period) * gap) {
                const double middle = (a.position + b.position) / 2.0;
                extend(b, Direction::earlier, middle);
                extend(a, Direction::later, middle);
            }
        }
        extend(marks.back(), Direction::later, request.end);
        marks.insert(marks.end(), added.begin(), added.end());
        num::sort_total_by(marks, [](const Mark& m) { return m.position; });
    }

    std::vector<Job> jobs;
    jobs.reserve(marks.size());
    for (const Mark& m : marks) {
        const double periods = window_periods_at(request.samples, m, window_periods);
        std::uint64_t w = num::ceil_to<std::uint64_t>(m.period * periods);
        w = std::min(w, max_window) | 1u;
        jobs.push_back(Job{m.position, m.period, w, periods != window_periods});
    }
    std::vector<std::optional<HarmonicFrame>> slots(jobs.size());
    zandrel_vocrest_math::pool::parallel_for(
        jobs.size(), [&](std::size_t i) { slots[i] = measure(request, jobs[i], rate); },
        static_cast<std::size_t>(std::max<std::uint64_t>(cfg.parallel_min_blocks, 1)));
    std::vector<HarmonicFrame> frames;
    frames.reserve(jobs.size());
    for (auto& slot : slots)
        if (slot) frames.push_back(std::move(*slot));
    return frames;
}

std::vector<HarmonicFrame> analyse(const AnalysisRequest& request) {
    const HarmonicConfig& cfg = request.cfg;
    const double rate = request.view.sample_rate();
    // Envelopes measured with a window of their own are fitted first; of those frames only what
    // the transfer reads (centre, f0 and the envelope) is kept while the frames proper are
    // measured, so the two sets of harmonics never live at once.
    const bool multi_frame = std::holds_alternative<envelope_estimator::MultiFrameTrue>(cfg.envelope);
    std::vector<HarmonicFrame> envelope_frames;
    if (multi_frame && cfg.envelope_window_periods > 0.0 && cfg.envelope_window_periods != cfg.window_periods) {
        envelope_frames = scan(request, cfg.envelope_window_periods);
        envelope_multiframe::apply(envelope_frames, cfg, rate);
        for (HarmonicFrame& f : envelope_frames) {
            HarmonicFrame kept;
            kept.centre = f.centre;
            kept.f0 = f.f0;
            kept.note_envelope = std::move(f.note_envelope);
            f = std::move(kept);
        }
    }
    std::vector<HarmonicFrame> frames = scan(request, cfg.window_periods);
    if (multi_frame) {
        const bool done = !envelope_frames.empty() && envelope_multiframe::transfer(frames, envelope_frames);
        envelope_frames = {};
        if (!done) envelope_multiframe::apply(frames, cfg, rate);
    }

    // The steps below work on one note range or one frame at a time, side by side on the pool.
    constexpr std::size_t frames_per_task = 64;
    if (cfg.band_limit_db > 0.0) {
        const auto ranges = envelope_multiframe::note_ranges(frames, cfg, rate);
        zandrel_vocrest_math::pool::parallel_for(ranges.size(), [&](std::size_t r) {
            const auto& range = ranges[r];
            double peak = minus_infinity;
            for (std::size_t i = range.start; i < range.end; ++i)
                for (std::size_t h = 0; h < frames[i].amps.size(); ++h)
                    if (!frames[i].masked[h]) peak = num::nan_max(peak, level_of(frames[i].amps[h]));
            const double threshold = peak - cfg.band_limit_db;
            for (std::size_t i = range.start; i < range.end; ++i) {
                HarmonicFrame& f = frames[i];
                f.band_limit_hz = std::numeric_limits<double>::infinity();
                for (std::size_t h = f.amps.size(); h-- > 0;) {
                    if (!f.masked[h] && level_of(f.amps[h]) >= threshold) {
                        f.band_limit_hz = f.freqs[h];
                        break;
                    }
                }
            }
        });
    }

    if (cfg.masked_cap_measured)
        zandrel_vocrest_math::pool::parallel_for(
            frames.size(),
            [&](std::size_t i) {
                HarmonicFrame& f = frames[i];
                for (std::size_t h = 0; h < f.amps.size(); ++h)
                    if (f.masked[h]) f.amps[h] = std::min(f.amps[h], std::pow(10.0, f.level_db[h] / 20.0));
            },
            frames_per_task);

    if (cfg.reconstruction_cap_db > 0.0) {
        const std::int64_t count = static_cast<std::int64_t>(request.samples.size());
        const double allowance = std::pow(10.0, cfg.reconstruction_cap_db / 10.0);
        zandrel_vocrest_math::pool::parallel_for(frames.size(), [&](std::size_t index) {
            HarmonicFrame& f = frames[index];
            const double half = std::max(rate / std::max(f.f0, 1.0), 1.0);
            const std::int64_t from = num::ceil_to<std::int64_t>(f.centre - half);
            const std::int64_t to = num::floor_to<std::int64_t>(f.centre + half);
            double weighted = 0.0, weights = 0.0;
            for (std::int64_t i = from; i <= to; ++i) {
                const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * (static_cast<double>(i) - f.centre) / half);
                const double x = (i >= 0 && i < count) ? request.samples[static_cast<std::size_t>(i)] : 0.0;
                weighted += w * x * x;
                weights += w;
            }
            const double mean_square = weights > 0.0 ? weighted / weights : 0.0;
            double model = 0.0;
            for (double a : f.amps) model += a * a / 2.0;
            if (model > 0.0 && model > mean_square * allowance) {
                const double g = std::sqrt(mean_square * allowance / model);
                for (double& a : f.amps) a *= g;
                const double g_db = level_of(g);
                for (double& l : f.level_db) l += g_db;
            }
        }, frames_per_task);
    }
    return frames;
}

}  // namespace zandrel_vocrest_render::harmonic::analysis
