// Sections: axes and cycle measures · run-edge extension · grains · unvoiced helpers ·
// the walk (voiced runs, events, unvoiced stretches, hold mode)
#include "zandrel_vocrest_render/stretch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_render::resample {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double inf = std::numeric_limits<double>::infinity();
// Positions whose accumulated window weight is at or below this are left out of the lag scores:
// dividing the sum by such a small weight at the very edge of a taper would give an unreliable
// sample value.
constexpr double weight_floor = 1e-6;

std::int64_t round_i(double x) { return numeric::round_to<std::int64_t>(x); }
double sign_of(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

/// Sample x of a window, 0 outside, as a double.
double sample(const SampleWindow& w, std::int64_t x) { return w.at(x); }

}  // namespace

// ---- axes and cycle measures ------------------------------------------------

double interp_axis(double x, std::span<const double> from, std::span<const double> to) {
    // An empty axis is the identity. Beyond either end the axis continues with slope 1 from the
    // end point: with from {100, 200} and to {100, 400}, x = 250 gives 450 and x = 90 gives 90.
    if (from.empty()) return x;
    const std::size_t last = from.size() - 1;
    if (x <= from[0]) return x - from[0] + to[0];
    if (x >= from[last]) return x - from[last] + to[last];
    // x now lies strictly between the end points, so b falls within 1 and last. upper_bound steps
    // past equal points, so at a repeated source value the segment starts at the last of them.
    // With from {0, 100} and to {0, 200}, x = 25 gives 50.
    const auto b = static_cast<std::size_t>(std::upper_bound(from.begin(), from.end(), x) - from.begin());
    const double span = from[b] - from[b - 1];
    if (span > 0.0) return to[b - 1] + (x - from[b - 1]) * (to[b] - to[b - 1]) / span;
    return to[b - 1];
}

// Entry i compares the cycle at mark i with the one at mark i + 1 over the period of mark i. It
// stays 0 for the last mark and wherever either mark is unvoiced. voiced_run uses these values to
// choose the cycle to repeat or skip, and onset to recognise a break in periodicity.
std::vector<double> cycle_correlation(std::span<const float> samples, std::span<const PitchMark> marks) {
    std::vector<double> corr(marks.size(), 0.0);
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
        if (!marks[i].voiced || !marks[i + 1].voiced) continue;
        const std::int64_t a = round_i(marks[i].position);
        const std::int64_t b = round_i(marks[i + 1].position);
        const std::int64_t n = std::max<std::int64_t>(round_i(marks[i].period), 0);
        corr[i] = psola::segment_correlation(samples, a, b, n);
    }
    return corr;
}

LagScore source_period(const SampleWindow& window, std::int64_t centre, std::int64_t half,
                       std::int64_t lo, std::int64_t hi) {
    // An empty lag range or a negative half width returns a score of minus infinity, which fails
    // the minimum-correlation tests of the callers.
    LagScore best{lo, -inf};
    if (hi < lo || half < 0) return best;
    const std::int64_t first = centre - half;
    const std::int64_t count = 2 * half + 1;
    const auto size = static_cast<std::int64_t>(window.samples.size());
    // Index of the first compared sample within the held samples; it may be negative or past the
    // end, because window.start is the source position of element 0. Both direct paths below check
    // their ranges against this before touching the pointer.
    const std::int64_t base = first - window.start;
    double xx = 0.0;
    for (std::int64_t n = 0; n < count; ++n) {
        const double v = sample(window, first + n);
        xx += v * v;
    }
    // Silence correlates with nothing: every lag scores 0 and the lowest wins.
    if (!(xx > 0.0)) return LagScore{lo, 0.0};
    // Normalised correlation of the fixed window with the one l samples later, so a quiet passage
    // and a loud one are judged alike. When either window leaves the held samples, the slower loop
    // reads through sample(), which gives 0 outside. A silent shifted window scores 0.
    auto score_of = [&](std::int64_t l) {
        double xy = 0.0, yy = 0.0;
        if (base >= 0 && base + count <= size && base + l >= 0 && base + l + count <= size) {
            const psola::CorrelationSums sums =
                psola::correlation_sums(window.samples.data() + base, window.samples.data() + base + l, count);
            xy = sums.xy;
            yy = sums.yy;
        } else {
            for (std::int64_t n = 0; n < count; ++n) {
                const double u = sample(window, first + n), v = sample(window, first + n + l);
                xy += u * v;
                yy += v * v;
            }
        }
        return (yy > 0.0) ? xy / std::sqrt(xx * yy) : 0.0;
    };
    // Both the fixed window and the shifted ones from lo to hi must lie within the held samples,
    // because the sliding search reads through raw pointers without further checks.
    const bool inside = base >= 0 && base + lo >= 0 && base + hi + count <= size && base + count <= size;
    if (inside && (hi - lo + 1) * count < 2000000) {
        // A short search on this thread: the shifted window's energy slides along from lag to lag.
        const float* x = window.samples.data() + base;
        const psola::CorrelationSums first = psola::correlation_sums(x, x + lo, count);
        double yy = first.yy;
        psola::LagDots dots(x, x, count, hi);
        for (std::int64_t l = lo; l <= hi; ++l) {
            const float* y = x + l;
            if (l > lo) {
                // Moving from lag l - 1 to l drops the sample just before y and takes in the last
                // one of the new window. For count = 3, going from lag 5 to 6 removes x[5] and
                // adds x[8].
                const double gone = y[-1], added = y[count - 1];
                yy = yy - gone * gone + added * added;
            }
            const double xy = l == lo ? first.xy : dots.at(l);
            // The slid energy carries rounding errors and can end up at zero or slightly below in
            // silence, so the square root is taken only of a clearly positive value.
            const double r = yy > 1e-300 ? xy / std::sqrt(xx * yy) : 0.0;
            // The strict comparison keeps the lowest lag on ties, as the pooled search further
            // down does, so the choice between the two paths does not change which of equal lags
            // wins.
            if (r > best.score) best = LagScore{l, r};
        }
        return best;
    }
    // A long search: the lags are scored on the compute pool a block at a time and compared in
    // lag order.
    constexpr std::int64_t block = 256;
    double scores[block];
    for (std::int64_t from = lo; from <= hi; from += block) {
        const std::int64_t n = std::min(block, hi - from + 1);
        // Each index writes just its own slot of scores, and the winner is picked afterwards on
        // this thread, so the result does not depend on the order in which the pool finishes.
        zandrel_vocrest_math::pool::parallel_for(
            static_cast<std::size_t>(n), [&](std::size_t i) { scores[i] = score_of(from + static_cast<std::int64_t>(i)); }, 16);
        for (std::int64_t i = 0; i < n; ++i)
            if (scores[i] > best.score) best = LagScore{from + i, scores[i]};
    }
    return best;
}

// ---- run-edge extension -------------------------------------------------------

std::vector<PitchMark> extend_from(int direction, double limit, std::span<const float> samples,
                                   const PitchMark& start_mark, const ResampleConfig& config) {
    // Marks are returned in the order they are found, that is outward from start_mark, so back()
    // is the outermost one and a backward extension has falling positions. extend_runs relies on
    // both.
    std::vector<PitchMark> added;
    const double share = config.run_edge_extend_search_share;
    const double dir = direction < 0 ? -1.0 : 1.0;
    double x = start_mark.position;
    double period = start_mark.period;
    const auto count = static_cast<double>(samples.size());
    for (std::uint64_t step = 0; step < config.run_edge_extend_max_periods; ++step) {
        // The search is centred on the period found in the previous step, so the period may drift
        // gradually as the extension proceeds. A period of 100 with a share of 0.2 tries lags 80
        // to 120; if 110 wins, the next step tries 88 to 132.
        const std::int64_t lo = std::max<std::int64_t>(numeric::floor_to<std::int64_t>(period * (1.0 - share)), 2);
        const std::int64_t hi = numeric::ceil_to<std::int64_t>(period * (1.0 + share));
        const std::int64_t a = round_i(x);
        const std::int64_t n = std::max<std::int64_t>(round_i(period), 0);
        double best = -inf;
        std::int64_t best_lag = lo;
        for (std::int64_t l = lo; l <= hi; ++l) {
            const double r = psola::segment_correlation(samples, a, a + (direction < 0 ? -l : l), n);
            if (r >= best) {  // the later lag on ties
                best = r;
                best_lag = l;
            }
        }
        // Written as a negation so that an empty lag range, which leaves best at minus infinity,
        // and a NaN both end the extension.
        if (!(best >= config.run_edge_extend_min_correlation)) break;
        period = static_cast<double>(best_lag);
        x += dir * period;
        // A mark that reaches the limit is not added, which keeps this run clear of its neighbour.
        // The limit is infinite where there is no neighbouring run.
        if (direction < 0 ? x <= limit : x >= limit) break;
        // Besides the neighbour's limit, the ends of the recording count here: 0 going backward,
        // the sample count going forward. With a minimum of 1.5 periods and a period of 100, a
        // mark 120 samples from the edge is refused and ends the extension.
        if (config.run_edge_extend_min_room_periods > 0.0) {
            const double room = direction < 0 ? x - std::max(limit, 0.0) : std::min(count, limit) - x;
            if (room < config.run_edge_extend_min_room_periods * period) break;
        }
        added.push_back(PitchMark{x, period, true});
    }
    return added;
}

ExtendedRuns extend_runs(std::span<const float> samples, std::span<const PitchMark> marks,
                         const ResampleConfig& config) {
    // Each voiced run is extended in both directions from its own outermost marks, using the
    // detected marks alone as limits. Unvoiced marks covered by the new cycles are then dropped
    // and the rest merged in position order. The marks must come in rising order, since the final
    // merge depends on it.
    ExtendedRuns result;
    struct Interval {
        double from = 0.0, to = 0.0;
    };
    std::vector<PitchMark> added;
    std::vector<Interval> covered;
    std::size_t i = 0;
    std::optional<std::size_t> previous_run_last;
    while (i < marks.size()) {
        if (!marks[i].voiced) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < marks.size() && marks[end + 1].voiced) ++end;
        std::optional<std::size_t> next_run_first;
        for (std::size_t j = end + 1; j < marks.size(); ++j)
            if (marks[j].voiced) {
                next_run_first = j;
                break;
            }
        // Backward growth must stay more than one period after the previous run's last mark, and
        // forward growth more than one of this run's periods before the next run. With a previous
        // last mark at 1000 and period 100, back marks must lie above 1100.
        const double back_limit =
            previous_run_last ? marks[*previous_run_last].position + marks[*previous_run_last].period : -inf;
        const double forward_limit =
            next_run_first ? marks[*next_run_first].position - marks[end].period : inf;
        const auto back = extend_from(-1, back_limit, samples, marks[i], config);
        const auto forward = extend_from(+1, forward_limit, samples, marks[end], config);
        if (!back.empty()) {
            const PitchMark& outer = back.back();
            // The covered stretch goes half a period beyond the outermost new mark, so an unvoiced
            // mark sitting right beside it is removed too instead of competing with it for the
            // same sound.
            covered.push_back({outer.position - outer.period / 2.0, marks[i].position});
            // The walk finds this mark again by exact comparison of positions, so the value is
            // stored unchanged. It is recorded only for a backward extension, when the run no
            // longer starts at its first detected mark.
            result.first_detected.push_back(marks[i].position);
            added.insert(added.end(), back.begin(), back.end());
        }
        if (!forward.empty()) {
            const PitchMark& outer = forward.back();
            covered.push_back({marks[end].position, outer.position + outer.period / 2.0});
            added.insert(added.end(), forward.begin(), forward.end());
        }
        previous_run_last = end;
        i = end + 1;
    }
    if (added.empty()) {
        result.marks.assign(marks.begin(), marks.end());
        return result;
    }
    result.extended = true;
    std::vector<PitchMark> kept;
    kept.reserve(marks.size());
    for (const PitchMark& m : marks) {
        bool inside = false;
        // Detected voiced marks are kept whatever the intervals say; only unvoiced ones can be
        // replaced by an extension.
        if (!m.voiced)
            for (const Interval& v : covered)
                if (m.position > v.from && m.position < v.to) inside = true;
        if (!inside) kept.push_back(m);
    }
    // Backward extensions were appended in falling order, and extensions of two neighbouring runs
    // can interleave in the gap between them. The merge below needs one rising sequence.
    std::stable_sort(added.begin(), added.end(),
                     [](const PitchMark& a, const PitchMark& b) { return a.position < b.position; });
    result.marks.resize(kept.size() + added.size());
    std::merge(kept.begin(), kept.end(), added.begin(), added.end(), result.marks.begin(),
               [](const PitchMark& a, const PitchMark& b) { return a.position < b.position; });
    std::sort(result.first_detected.begin(), result.first_detected.end());
    return result;
}

// ---- unvoiced helpers ------------------------------------------------------------

namespace {

/// The scores of `lanes` positions read together (each position's sums in its own order); a
/// fixed count, so that the sums stay in registers.
template <std::size_t lanes>
void lag_scores(const SampleWindow& window, std::int64_t shift, std::int64_t from, std::int64_t to,
                const Stretched& stretched, double* scores) {
    // Indices past the held ones are not written yet: weight 0.
    const std::int64_t held = static_cast<std::int64_t>(stretched.weight.size());
    // Reading several neighbouring lags in one pass loads and normalises each stretched value once
    // for all of them. a collects the products with the source and e the source energy, one pair
    // for each lane.
    double a[lanes] = {}, e[lanes] = {};
    for (std::int64_t p = from; p <= to; ++p) {
        // The arrays hold only what has not been handed on: element 0 is position origin + base.
        // With origin 98 and base 50, position 160 is at index 12.
        const std::int64_t i = p - stretched.origin - stretched.base;
        if (i >= held) break;
        const auto idx = static_cast<std::size_t>(i);
        const double w = stretched.weight[idx];
        if (!(w > weight_floor)) continue;
        // The sum holds window-weighted samples, so dividing by the weight gives the signal as it
        // would sound so far, independent of how many grains overlap there.
        const double v = stretched.sum[idx] / w;
#pragma GCC unroll 4
        for (std::size_t j = 0; j < lanes; ++j) {
            const double s = sample(window, shift + static_cast<std::int64_t>(j) + p);
            a[j] += v * s;
            e[j] += s * s;
        }
    }
    // The energy of the stretched signal is left out because it is the same for each lag compared,
    // so the ranking is unaffected. The scores are therefore not confined to -1 to 1 and should be
    // compared only with each other or with 0.
    for (std::size_t j = 0; j < lanes; ++j) scores[j] = e[j] > 0.0 ? a[j] / std::sqrt(e[j]) : 0.0;
}

}  // namespace

void unvoiced_lag_scores(const SampleWindow& window, std::int64_t k, std::span<double> scores, std::int64_t lo,
                         std::int64_t hi, const Stretched& stretched, double c) {
    const std::int64_t size = stretched.size();
    // Only positions inside the record can overlap with earlier grains. If lo and hi miss it
    // altogether, from exceeds to, no sample is read and the scores come out 0.
    const std::int64_t from = std::max(lo, stretched.origin);
    const std::int64_t to = std::min(hi, stretched.origin + size - 1);
    const std::int64_t first = from - stretched.origin - stretched.base;
    if (from <= to && first < 0) {
        // The overlap begins before the first position still held, so a comparison would rest on
        // part of the signal only. The record is marked lost, which makes going() end the walk,
        // and the scores are set to 0 so that no lag is preferred.
        stretched.lost = true;
        std::fill(scores.begin(), scores.end(), 0.0);
        return;
    }
    // A grain centred on synthesis position c and reading source position k at its centre reads p
    // + k - c at position p. Rounding c keeps the comparison on whole samples.
    const std::int64_t shift = k - round_i(c);
    std::size_t j = 0;
    for (; j + 4 <= scores.size(); j += 4)
        lag_scores<4>(window, shift + static_cast<std::int64_t>(j), from, to, stretched, scores.data() + j);
    for (; j < scores.size(); ++j)
        lag_scores<1>(window, shift + static_cast<std::int64_t>(j), from, to, stretched, scores.data() + j);
}

double unvoiced_lag_score(const SampleWindow& window, std::int64_t k, std::int64_t lo,
                          std::int64_t hi, const Stretched& stretched, double c) {
    double score = 0.0;
    unvoiced_lag_scores(window, k, std::span<double>(&score, 1), lo, hi, stretched, c);
    return score;
}

// Finds the whole-sample shift, within r of the rounded x, at which the source fits best to the
// signal already written between lo and hi. Call it before adding the grain itself, otherwise the
// grain would be matched against its own samples.
std::int64_t best_unvoiced_lag(double x, double c, const StretchPlan& plan, std::int64_t lo,
                               std::int64_t hi, std::int64_t r, const Stretched& stretched) {
    if (r < 0) r = 0;
    const std::int64_t centre = round_i(x);
    double best = -inf;
    std::int64_t best_k = 0;
    double scores[4];
    for (std::int64_t k0 = -r; k0 <= r; k0 += 4) {
        // The last batch may be short. For r = 5 the batches start at -5, -1 and 3 and hold 4, 4
        // and 3 lags, which makes the 11 lags from -5 to 5.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(4, r - k0 + 1));
        unvoiced_lag_scores(plan.window, centre + k0, std::span<double>(scores, n), lo, hi, stretched, c);
        for (std::size_t j = 0; j < n; ++j)
            if (scores[j] > best) {
                best = scores[j];
                best_k = k0 + static_cast<std::int64_t>(j);
            }
    }
    // No positive score means no overlap or no resemblance, and then the grain stays where it was
    // asked for. Among equal scores the most negative shift wins, since it is tried first.
    return best > 0.0 ? best_k : 0;
}

namespace {

/// Mean of the squared window samples over [first, first + count).
double mean_square(const SampleWindow& w, std::int64_t first, std::int64_t count) {
    if (count <= 0) return 0.0;
    double e = 0.0;
    for (std::int64_t n = 0; n < count; ++n) {
        const double v = sample(w, first + n);
        e += v * v;
    }
    return e / static_cast<double>(count);
}

// The small constant keeps silence finite: two silent windows give 0 dB, and a mean square of 1
// against silence gives about 120 dB. These are energies, so the factor is 10: a ratio of 4 is
// about 6 dB.
double level_ratio_db(double e_a, double e_b) { return 10.0 * std::log10((e_a + 1e-12) / (e_b + 1e-12)); }

}  // namespace

// Tells whether reading around source position p instead of q would bring in sound louder by more
// than the configured limit. Windows at the same offset from p and q are compared over the whole
// reach of a grain, and one exceeding pair is enough.
bool window_louder(double p, double q, double period, const StretchPlan& plan) {
    const ResampleConfig& cfg = plan.config;
    // A limit of zero or less switches the test off. The answer is then false, so the callers
    // leave their read positions as they are.
    if (!(cfg.hold_release_louder_db > 0.0)) return false;
    const std::int64_t rp = round_i(p), rq = round_i(q);
    if (rp == rq) return false;
    // In this mode a louder read counts only when it lies later than the mapped position, so sound
    // read from behind the map is left alone.
    if (cfg.hold_release_ahead_only && rp < rq) return false;
    // The window covers at least one period, so that the energy does not depend on where in the
    // cycle it starts, and at least two samples.
    const std::int64_t w = std::max<std::int64_t>(
        round_i(numeric::nan_max(cfg.hold_release_window_min_seconds * plan.rate, period)), 2);
    const std::int64_t pw = std::max<std::int64_t>(round_i(period), 2);
    const std::int64_t step = std::max<std::int64_t>(round_i(period) / 4, 1);
    // The offsets reach a grain half width to each side, plus half of what the window has beyond
    // one period. With w = 400, a period of 200 and a half width of 100, d is 200 and the step 50,
    // which gives 9 offsets from -200 to 200.
    const std::int64_t d = (w - pw) / 2 + std::max<std::int64_t>(round_i(plan.grain_half), 1);
    // The energy windows of successive offsets overlap: each slides on by `step` samples.
    auto square = [&](std::int64_t x) {
        const double v = sample(plan.window, x);
        return v * v;
    };
    auto block = [&](std::int64_t first, std::int64_t count) {
        double e = 0.0;
        for (std::int64_t n = 0; n < count; ++n) e += square(first + n);
        return e;
    };
    std::int64_t a_p = rp - d - w / 2, a_q = rq - d - w / 2;
    double sum_p = block(a_p, w), sum_q = block(a_q, w);
    const auto width = static_cast<double>(w);
    for (std::int64_t o = -d; o <= d; o += step) {
        // The running sums are corrected by subtraction and may fall slightly below zero through
        // rounding, which the logarithm must not see.
        if (level_ratio_db(std::max(sum_p, 0.0) / width, std::max(sum_q, 0.0) / width) > cfg.hold_release_louder_db)
            return true;
        sum_p += block(a_p + w, step) - block(a_p, step);
        sum_q += block(a_q + w, step) - block(a_q, step);
        a_p += step;
        a_q += step;
    }
    return false;
}

// ---- the walk -------------------------------------------------------------------

namespace {

/// The grain shapes written into the stretched signal.
struct FadedShape {
    // Infinite bounds leave the grain uncut on that side and also disable the fade there, because
    // faded_window applies a fade only to a finite bound.
    double a = -inf, b = inf;      // bounds
    double fade_out = 0.0, fade_in = 0.0;
};

// Lays grains along the stretched axis. run() alternates between voiced_run, one grain per pitch
// mark, and unvoiced_stretch, grains at a fixed hop, each returning the mark where the other takes
// over. Both move the synthesis position c_ and leave the last read offset, period and grain kind
// for the next, so that a read position can be held across the boundary. Grains add to sum and
// weight in st_; replaced reads go to correction. With a sink, hand_on passes finished positions
// out as c_ advances.
class Walk {
public:
    // The plan is copied because its window is exchanged later for the tail. The configuration,
    // the record, the sink and the marks are only referred to, so the caller must keep them alive
    // for as long as the walk.
    Walk(const StretchPlan& plan, Stretched& st, const StretchSink* sink)
        : plan_(plan), cfg_(plan.config), st_(st), sink_(sink), marks_(plan.marks) {
        // Without a finite tail start there is nothing to switch to, so the first window stays in
        // use throughout.
        if (!(plan_.tail_from < inf)) tail_settled_ = true;
        double longest = plan.grain_half;
        for (const PitchMark& m : marks_) longest = numeric::nan_max(longest, m.period);
        // Big enough for the largest grain, so that no grain allocates.
        const double cap = std::min(2.0 * longest + 4.0, static_cast<double>(st.size()) + 4.0);
        values_.reserve(static_cast<std::size_t>(std::max(cap, 16.0)));
        other_.reserve(values_.capacity());
        g_ = plan.grain_half;
        unvoiced_step_ = g_ / 2.0 >= 1.0 ? g_ / 2.0 : 1.0;  // grain hop held to one sample
        // The protected spans (one per note of the take) by start, each with the furthest end
        // of those up to it: a position is protected when a span starting at or before it
        // reaches past it.
        std::vector<zandrel_vocrest_model::SampleSpan> spans(plan.protected_spans.begin(), plan.protected_spans.end());
        std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        protected_starts_.reserve(spans.size());
        protected_reach_.reserve(spans.size());
        for (const auto& span : spans) {
            protected_starts_.push_back(span.start);
            // Storing the running maximum lets one binary search answer for nested spans. Spans 0
            // to 100 and 20 to 50 get reaches 100 and 100, so position 70 is still protected
            // although the nearest earlier start belongs to the short span.
            protected_reach_.push_back(protected_reach_.empty() ? span.end : std::max(protected_reach_.back(), span.end));
        }
    }

    void run(double u_first, double u_last, const WalkCheckpoint* resume);

private:
    // axes
    double to_stretched(double x) const {
        return plan_.axes != nullptr ? plan_.axes->to_stretched(x) : interp_axis(x, plan_.source_pos, plan_.intermediate);
    }
    double to_source(double u) const {
        return plan_.axes != nullptr ? plan_.axes->to_source(u) : interp_axis(u, plan_.intermediate, plan_.source_pos);
    }
    // Checked before each grain: the walk stops once a needed position is no longer held, or the
    // sink wants nothing more.
    bool going() const { return !st_.lost && (sink_ == nullptr || !sink_->ended()); }
    void hand_on();
    WalkCheckpoint checkpoint(std::size_t mark) const;
    void restore(const WalkCheckpoint& at);

    std::size_t nearest_from(double s, std::size_t from) const;
    bool is_protected(double position) const;
    // Matches exact values, so the list must be sorted and hold the very positions stored in the
    // marks.
    bool is_first_detected(double position) const {
        return std::binary_search(plan_.first_detected.begin(), plan_.first_detected.end(), position);
    }

    // grains
    struct Span {
        // The default is an empty range. Users test lo > hi before calling hold(), which assumes
        // at least one position.
        std::int64_t lo = 0, hi = -1;
    };
    Span clip(std::int64_t lo, std::int64_t hi) const {
        const std::int64_t size = st_.size();
        return Span{std::max(lo, st_.origin), std::min(hi, st_.origin + size - 1)};
    }
    /// Makes positions s.lo ... s.hi writable; false (and the record lost) when s.lo was handed on.
    bool hold(Span s) {
        // The index is relative to what is still held. It is negative for a position already
        // passed to the sink, where a grain can no longer be added.
        const std::int64_t first = s.lo - st_.origin - st_.base;
        if (first < 0) {
            st_.lost = true;
            return false;
        }
        const auto need = static_cast<std::size_t>(s.hi - st_.origin - st_.base + 1);
        // The three arrays grow together and only upward, with zeros, so that a position not
        // reached by a grain has weight 0 and is ignored by the lag scores.
        if (st_.sum.size() < need) {
            st_.sum.resize(need, 0.0);
            st_.weight.resize(need, 0.0);
            st_.correction.resize(need, 0.0);
        }
        return true;
    }
    // Valid only after hold() has succeeded for a range containing p, since nothing is checked
    // here.
    std::size_t index(std::int64_t p) const { return static_cast<std::size_t>(p - st_.origin - st_.base); }
    void read_values(double t0, std::size_t count, std::vector<double>& out) {
        out.resize(count);
        read_sinc_run(plan_.window.samples, plan_.kernel, t0 - static_cast<double>(plan_.window.start), out);
    }
    // A raised cosine, 1 at the centre and 0 at a distance of half. With half equal to the period,
    // two grains one period apart add up to a weight of 1 between their centres: at a quarter
    // period the values are about 0.854 and 0.146.
    double voiced_window(double d, double half) const { return 0.5 + 0.5 * std::cos(pi * d / half); }
    double faded_window(double p, double c, double half, const FadedShape& f) const;
    void add_voiced(double c, double half, double x);
    void correct_voiced(double c, double half, double x_new, double x_old);
    void add_faded(double c, const FadedShape& f, double x, std::int64_t lag);
    void correct_faded(double c, const FadedShape& f, double x_new, double x_old);

    // placement pieces
    double voiced_release(std::size_t cur, double c);
    bool local_read(double p, double q, double c, double period, const FadedShape& f, double& moved);
    bool source_is_periodic(double x) const;
    bool onset(std::size_t idx) const;
    std::int64_t unvoiced_search_range(double x) const;
    std::size_t voiced_run(std::size_t idx, bool continuing);
    std::size_t unvoiced_stretch(std::size_t idx);
    double hold_start_position(const PitchMark& mark, double read_offset, double period, bool& held) const;

    StretchPlan plan_;  // its window becomes the tail once the walk gets there
    bool tail_settled_ = false;
    const ResampleConfig& cfg_;
    Stretched& st_;
    const StretchSink* sink_ = nullptr;
    double top_ = -inf;               // the furthest synthesis position yet
    // Measured as an offset from the origin, like base. It makes hand_on wait until at least a
    // step of new positions is finished.
    std::int64_t next_take_ = 0;      // the least end of the next take
    std::span<const PitchMark> marks_;
    std::vector<double> values_, other_;
    std::vector<std::int64_t> protected_starts_, protected_reach_;  // see the constructor
    double g_ = 0.0;
    double unvoiced_step_ = 1.0;
    double u_end_ = 0.0;
    double c_ = 0.0;
    double next_checkpoint_ = -inf;  // the least synthesis position of the next checkpoint

    // what the previous run left
    bool have_run_ = false;
    double run_last_c_ = -inf;
    double run_last_period_ = 0.0;
    double run_last_read_ = 0.0;

    // the last grain
    enum class Last { none, voiced, held, copy, placed };
    Last last_ = Last::none;
    bool last_unsearched_ = false;  // the last unvoiced grain was held or placed without search
    // While this stays constant the source is read straight on, without a jump between grains.
    // Holding means choosing the next read position as c_ plus this offset.
    double read_offset_ = 0.0;      // read position minus synthesis position
    // The period of the last voiced grain, or the lag found by the last strong periodicity
    // measurement in an unvoiced stretch. It is the unit for moves while the current sound is too
    // weakly periodic to measure anew.
    double held_period_ = 0.0;
    double last_move_ = 0.0;        // sign of the last change of the read offset; 0 after voiced

    // the event state of the current run
    double bias_ = 0.0;
    // Counts the marks by which the pending single-cycle event has been put off; cleared as soon
    // as an event happens or the drift is back within the threshold.
    std::int64_t postponed_ = 0;
    // The length in cycles of a jump already chosen but not yet due. It has meaning only while
    // waiting_ is set, and lets the choice stay the same from mark to mark if configured so.
    std::size_t kept_multiple_ = 1;
    bool waiting_ = false;
    bool run_held_ = false;
};

std::size_t Walk::nearest_from(double s, std::size_t from) const {
    // Searching from `from` on means the result is never an earlier mark, so unvoiced stretches
    // cannot move backward through the source.
    const auto after = std::upper_bound(marks_.begin() + static_cast<std::ptrdiff_t>(from), marks_.end(), s,
                                        [](double v, const PitchMark& m) { return v < m.position; });
    auto i = static_cast<std::size_t>(after - marks_.begin());
    if (i == from) return from;
    if (i == marks_.size()) return marks_.size() - 1;
    // Exactly halfway the earlier mark wins, because the later one must be strictly nearer. For
    // marks at 100 and 200, s = 150 gives the mark at 100.
    return (marks_[i].position - s) < (s - marks_[i - 1].position) ? i : i - 1;
}

bool Walk::is_protected(double position) const {
    const std::int64_t p = numeric::floor_to<std::int64_t>(position);
    const auto up_to = std::upper_bound(protected_starts_.begin(), protected_starts_.end(), p) - protected_starts_.begin();
    // The last span starting at or before p carries the furthest end so far; the end itself is no
    // longer protected.
    return up_to > 0 && protected_reach_[static_cast<std::size_t>(up_to - 1)] > p;
}

double Walk::faded_window(double p, double c, double half, const FadedShape& f) const {
    const double h = 0.5 + 0.5 * std::cos(pi * (p - c) / half);
    double f_out = 1.0, f_in = 1.0;
    // The fade falls to zero exactly at b, on top of the grain's own window. With b = 1000 and a
    // fade of 100, position 950 gets a factor of 0.5. The fade-in at a mirrors it.
    if (std::isfinite(f.b) && f.fade_out > 0.0 && p > f.b - f.fade_out)
        f_out = 0.5 + 0.5 * std::cos(pi * std::min(1.0, (p - (f.b - f.fade_out)) / f.fade_out));
    if (std::isfinite(f.a) && f.fade_in > 0.0 && p < f.a + f.fade_in)
        f_in = 0.5 - 0.5 * std::cos(pi * std::max(0.0, (p - f.a) / f.fade_in));
    return h * f_out * f_in;
}

void Walk::add_voiced(double c, double half, double x) {
    if (!(half > 0.0)) return;
    const Span s = clip(numeric::ceil_to<std::int64_t>(c - half), numeric::floor_to<std::int64_t>(c + half));
    if (s.lo > s.hi || !hold(s)) return;
    // Position p of the grain reads source position x + (p - c). The first position is a whole
    // number while c usually is not, so the read starts at a fractional source position and goes
    // through the interpolation kernel.
    read_values(x + (static_cast<double>(s.lo) - c), static_cast<std::size_t>(s.hi - s.lo + 1), values_);
    for (std::int64_t p = s.lo; p <= s.hi; ++p) {
        const double w = voiced_window(static_cast<double>(p) - c, half);
        const auto idx = index(p);
        st_.sum[idx] += values_[static_cast<std::size_t>(p - s.lo)] * w;
        st_.weight[idx] += w;
    }
}

// Records the difference between reading at x_new and at x_old without touching sum or weight.
// Later lag searches, which look at sum alone, therefore still see the signal as first placed, and
// the replacement takes effect only when correction is added. It needs the same c and half as the
// grain it corrects.
void Walk::correct_voiced(double c, double half, double x_new, double x_old) {
    if (!(half > 0.0)) return;
    const Span s = clip(numeric::ceil_to<std::int64_t>(c - half), numeric::floor_to<std::int64_t>(c + half));
    if (s.lo > s.hi || !hold(s)) return;
    const auto n = static_cast<std::size_t>(s.hi - s.lo + 1);
    read_values(x_new + (static_cast<double>(s.lo) - c), n, values_);
    read_values(x_old + (static_cast<double>(s.lo) - c), n, other_);
    for (std::int64_t p = s.lo; p <= s.hi; ++p) {
        const double w = voiced_window(static_cast<double>(p) - c, half);
        const auto k = static_cast<std::size_t>(p - s.lo);
        st_.correction[index(p)] += values_[k] * w - other_[k] * w;
    }
}

void Walk::add_faded(double c, const FadedShape& f, double x, std::int64_t lag) {
    if (!(g_ > 0.0)) return;
    // The range is the grain's reach cut to the bounds of the shape, so nothing is written before
    // a or after b even when no fade is set.
    const Span s = clip(numeric::ceil_to<std::int64_t>(numeric::nan_max(f.a, c - g_)),
                        numeric::floor_to<std::int64_t>(numeric::nan_min(f.b, c + g_)));
    if (s.lo > s.hi || !hold(s)) return;
    read_values(static_cast<double>(lag) + (static_cast<double>(s.lo) - c) + x,
                static_cast<std::size_t>(s.hi - s.lo + 1), values_);
    for (std::int64_t p = s.lo; p <= s.hi; ++p) {
        const double w = faded_window(static_cast<double>(p), c, g_, f);
        const auto idx = index(p);
        st_.sum[idx] += values_[static_cast<std::size_t>(p - s.lo)] * w;
        st_.weight[idx] += w;
    }
}

// The counterpart of correct_voiced for cut and faded grains. The shape must be the one passed to
// add_faded, or the old read would not cancel fully.
void Walk::correct_faded(double c, const FadedShape& f, double x_new, double x_old) {
    if (!(g_ > 0.0)) return;
    const Span s = clip(numeric::ceil_to<std::int64_t>(numeric::nan_max(f.a, c - g_)),
                        numeric::floor_to<std::int64_t>(numeric::nan_min(f.b, c + g_)));
    if (s.lo > s.hi || !hold(s)) return;
    const auto n = static_cast<std::size_t>(s.hi - s.lo + 1);
    read_values(x_new + (static_cast<double>(s.lo) - c), n, values_);
    read_values(x_old + (static_cast<double>(s.lo) - c), n, other_);
    for (std::int64_t p = s.lo; p <= s.hi; ++p) {
        const double w = faded_window(static_cast<double>(p), c, g_, f);
        const auto k = static_cast<std::size_t>(p - s.lo);
        st_.correction[index(p)] += values_[k] * w - other_[k] * w;
    }
}

bool Walk::onset(std::size_t idx) const {
    const double db = cfg_.onset_resync_db;
    if (!(db > 0.0) || !marks_[idx].voiced || is_protected(marks_[idx].position)) return false;
    // A mark whose cycle still resembles the next one well is no onset, however much louder it is:
    // a steady tone that merely swells is left to the normal event logic.
    if (idx < plan_.corr.size() && !(plan_.corr[idx] < cfg_.onset_resync_max_correlation)) return false;
    // The loudest half millisecond within half a period of the mark against the four periods
    // before that.
    const double period = std::max(marks_[idx].period, 1.0);
    const std::int64_t w = std::max<std::int64_t>(round_i(0.0005 * plan_.rate), 2);
    const std::int64_t from = round_i(marks_[idx].position - period / 2.0);
    const std::int64_t to = round_i(marks_[idx].position + period / 2.0);
    double loudest = 0.0;
    // The short windows overlap by half, so a brief attack is not split evenly between two of
    // them. At 48000 Hz a window has 24 samples and moves by 12.
    for (std::int64_t x = from; x + w <= to; x += w / 2) loudest = std::max(loudest, mean_square(plan_.window, x, w));
    const std::int64_t before = round_i(4.0 * period);
    // The reference ends where the search range begins, so the attack itself does not raise it.
    // For a period of 200 it covers the 800 samples before that point.
    return level_ratio_db(loudest, mean_square(plan_.window, from - before, before)) > db;
}

bool Walk::source_is_periodic(double x) const {
    const std::int64_t r1 = round_i(cfg_.unvoiced_search_seconds * plan_.rate);
    const std::int64_t hi = round_i(cfg_.unvoiced_wide_max_period_seconds * plan_.rate);
    const std::int64_t half = round_i(g_);
    const std::int64_t centre = round_i(x);
    // Lags are tried one at a time so that the search can stop at the first good one. They start
    // where the ordinary search range ends, because shorter periods are already covered by it.
    for (std::int64_t l = std::max<std::int64_t>(r1, 1); l <= hi; ++l) {
        const LagScore s = source_period(plan_.window, centre, half, l, l);
        if (s.score >= cfg_.unvoiced_wide_min_correlation) return true;
    }
    return false;
}

std::int64_t Walk::unvoiced_search_range(double x) const {
    const std::int64_t r1 = round_i(cfg_.unvoiced_search_seconds * plan_.rate);
    const std::int64_t r2 = round_i(cfg_.unvoiced_wide_search_seconds * plan_.rate);
    // Only periodic sound gets the wider range, which must reach a whole cycle to find the
    // matching phase. Noise keeps the narrow one and is spared the measurement when the wide range
    // is no larger.
    if (r1 < r2 && source_is_periodic(x)) return r2;
    return r1;
}

double Walk::hold_start_position(const PitchMark& mark, double read_offset, double period, bool& held) const {
    // At this synthesis position the mark is read with the offset already in force, so the run
    // begins without a jump in the read position.
    const double c_h = mark.position - read_offset;
    const double s = to_source(c_h);
    held = true;
    if (cfg_.hold_start_max_cycles > 0.0 && std::abs(s - mark.position) > cfg_.hold_max_drift_periods * period) {
        // The hold has moved too far from the map, so the start is shifted by whole cycles, which
        // keeps the phase. With the mark at 1000, a period of 100 and s = 1230, k is 2 and the run
        // starts where source position 1030 maps. If more cycles than allowed are needed, the hold
        // is given up and the mark starts at its mapped place.
        const double k = numeric::round_half_away((s - mark.position) / period);
        if (std::abs(k) <= cfg_.hold_start_max_cycles) return to_stretched(s - k * period);
        held = false;
        return to_stretched(mark.position);
    }
    return c_h;
}

// Returns the source position to read for the grain at c: the mark's own position, unless that is
// louder than the mapped position s. In that case marks are searched from the current one toward s
// and just beyond for one that is not. It must run before the grain is added, since the refinement
// compares with the signal written so far.
double Walk::voiced_release(std::size_t cur, double c) {
    const PitchMark& mark = marks_[cur];
    const double s = to_source(c);
    const double x0 = mark.position;
    const double period = mark.period;
    if (!(period >= 1.0) || !window_louder(x0, s, period, plan_)) return x0;
    const double dir = s > x0 ? 1.0 : -1.0;
    std::optional<double> found;
    for (std::ptrdiff_t j = static_cast<std::ptrdiff_t>(cur); j >= 0 && j < static_cast<std::ptrdiff_t>(marks_.size());
         j += static_cast<std::ptrdiff_t>(dir)) {
        const PitchMark& m = marks_[static_cast<std::size_t>(j)];
        if (dir > 0 ? m.position >= s + 2.0 * period : m.position <= s - 2.0 * period) break;
        // The replacement has to lie at or beyond s as seen from the current mark. Together with
        // the distance test this limits it to less than one period past s.
        const bool far_side = dir > 0 ? m.position >= s : m.position <= s;
        if (m.voiced && std::abs(m.position - s) < std::max(period, m.period) && far_side &&
            !window_louder(m.position, s, m.period, plan_)) {
            found = m.position;
            break;
        }
    }
    // No quieter mark in reach: the louder read is kept, since it at least continues the cycles in
    // order.
    if (!found) return x0;
    if (!cfg_.hold_release_local_voiced_align) return *found;
    const double cycle = std::max(period, cfg_.hold_release_local_voiced_max_cycle_seconds * plan_.rate);
    const std::int64_t h = round_i(cycle / 2.0);
    const double sigma = sign_of(s - x0);
    const std::int64_t lo = numeric::ceil_to<std::int64_t>(c - cycle);
    const std::int64_t hi = numeric::floor_to<std::int64_t>(c + period);
    double refined = *found;
    bool have = false;
    if (cfg_.hold_release_local_voiced_whole_periods) {
        const std::int64_t r = round_i(cfg_.run_edge_extend_search_share * period);
        double best = 0.0;
        // The fewest whole periods that carry the read from x0 to s or past it. With x0 = 1000, s
        // = 1230 and a period of 100, k0 is 3 and the first candidate 1300. If that distance
        // already exceeds cycle, nothing is tried and the mark found above is used.
        const double k0 = std::max(std::ceil(std::abs(s - x0) / period), 1.0);
        for (double k = k0; k * period <= cycle; k += 1.0) {
            const double candidate = x0 + sigma * k * period;
            double scores[4];
            for (std::int64_t l0 = -r; l0 <= r; l0 += 4) {
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(4, r - l0 + 1));
                unvoiced_lag_scores(plan_.window, round_i(candidate) + l0, std::span<double>(scores, n), lo, hi, st_, c);
                for (std::size_t j = 0; j < n; ++j)
                    if (scores[j] > best) {
                        best = scores[j];
                        refined = candidate + static_cast<double>(l0 + static_cast<std::int64_t>(j));
                        have = true;
                    }
            }
        }
    } else {
        // The search centre is placed h + 1 samples beyond s, so that a shift of up to h in either
        // direction keeps the result on the far side, away from the loud part.
        const double x1 = s + sigma * static_cast<double>(h + 1);
        refined = x1 + static_cast<double>(best_unvoiced_lag(x1, c, plan_, lo, hi, h, st_));
        have = true;
    }
    // The aligned position is checked again, as the shift may have brought it back into loud
    // sound; then the unaligned mark is taken instead.
    if (have && !window_louder(refined, s, period, plan_)) return refined;
    return *found;
}

bool Walk::local_read(double p, double q, double c, double period, const FadedShape& f, double& moved) {
    if (!(period >= 1.0) || !cfg_.hold_release_local || !window_louder(p, q, period, plan_)) return false;
    // Moves the read by whole periods from p until it reaches or passes q, at least one. For p =
    // 1250, q = 1000 and a period of 100, n is 3 and p2 is 950. The small search afterwards
    // corrects for a period that is not exact.
    const double n = std::max(std::ceil(std::abs(p - q) / period), 1.0);
    const double p2 = p - sign_of(p - q) * n * period;
    const std::int64_t lo = numeric::ceil_to<std::int64_t>(numeric::nan_max(f.a, c - g_));
    const std::int64_t hi = numeric::floor_to<std::int64_t>(numeric::nan_min(f.b, c + g_));
    const std::int64_t lag = best_unvoiced_lag(p2, c, plan_, lo, hi,
                                               round_i(cfg_.run_edge_extend_search_share * period), st_);
    const double candidate = p2 + static_cast<double>(lag);
    // The move is worth making only if the new place is not too loud as well. On false, moved is
    // left untouched, so the caller must look at the result first.
    if (window_louder(candidate, q, period, plan_)) return false;
    moved = candidate;
    return true;
}

// One voiced run from mark `idx`; returns the index of the unvoiced mark that follows, or the
// mark count when the walk ends.
std::size_t Walk::voiced_run(std::size_t idx, bool continuing) {
    const std::size_t count = marks_.size();
    if (!continuing) {
        const PitchMark& m = marks_[idx];
        // The event state starts afresh with each run. Checkpoints are taken just before this
        // point, which is why they need not contain it.
        bias_ = 0.0;
        postponed_ = 0;
        waiting_ = false;
        kept_multiple_ = 1;
        run_held_ = false;
        // The preceding unvoiced grain was read without a search, so its offset is a deliberate
        // one and the run is started to continue it. After a searched grain the offset is
        // arbitrary, and the mark starts where the map puts it.
        if (cfg_.unvoiced_hold && last_unsearched_ && (last_ == Last::held || last_ == Last::copy || last_ == Last::placed)) {
            double period = std::max(m.period, 1.0);
            if (last_ == Last::held) period = std::max(period, held_period_);
            bool held = false;
            c_ = hold_start_position(m, read_offset_, period, held);
            run_held_ = held;
            // The difference between the map and the mark at this start is accepted as the run's
            // own offset, so that the first drift measurement does not undo the hold.
            if (held && cfg_.hold_schedule_bias) bias_ = to_source(c_) - m.position;
        } else {
            c_ = to_stretched(m.position);
        }
    }
    bool first = !continuing;
    while (idx < count && c_ < u_end_ && going()) {
        hand_on();
        const PitchMark& cur = marks_[idx];
        // The run has passed from the marks added in front of it to its first detected one.
        // Depending on the settings, the offset collected on the way is kept as bias, dropped, or
        // removed by moving the grain to its mapped place. A run's very first grain is exempt, as
        // its position has just been set.
        if (!first && is_first_detected(cur.position)) {
            if (cfg_.run_edge_extend_origin_as_bias || (cfg_.run_edge_extend_keep_origin && run_held_)) {
                if (cfg_.hold_schedule_bias) {
                    bias_ = to_source(c_) - cur.position;
                    // Whole cycles are taken out so that only the phase difference remains and the
                    // drift in full cycles can still be made up. A bias of 230 with a period of
                    // 100 becomes 30.
                    if (cfg_.hold_origin_bias_whole_periods && cur.period > 0.0 && run_held_)
                        bias_ -= numeric::round_half_away(bias_ / cur.period) * cur.period;
                } else {
                    bias_ = 0.0;
                }
            } else if (cfg_.run_edge_extend_keep_origin) {
                c_ = to_stretched(cur.position);
            }
            postponed_ = 0;
        }
        first = false;

        // The grain, possibly read from a quieter mark nearby.
        const double read = cfg_.hold_release_local_voiced ? voiced_release(idx, c_) : cur.position;
        // The grain is written with the mark's own read even when a quieter one was chosen, and
        // the difference goes to correction. The half width is one period, so neighbouring grains
        // overlap fully.
        add_voiced(c_, cur.period, cur.position);
        if (read != cur.position) correct_voiced(c_, cur.period, read, cur.position);
        have_run_ = true;
        run_last_c_ = c_;
        run_last_period_ = cur.period;
        run_last_read_ = read;
        last_ = Last::voiced;
        last_unsearched_ = false;
        read_offset_ = read - c_;
        held_period_ = cur.period;
        last_move_ = 0.0;

        const std::size_t t = idx + 1;
        if (t >= count) return count;
        const PitchMark& next = marks_[t];
        if (!next.voiced) {
            // Leaving voiced sound, one more period is stepped before looking up the map. If the
            // nearest mark there is voiced again, the unvoiced gap was short enough to pass over
            // and the same run goes on with its state intact.
            c_ += cur.period >= 1.0 ? cur.period : 1.0;
            const std::size_t j = nearest_from(to_source(c_), t);
            if (!marks_[j].voiced) return j;
            idx = j;
            continue;
        }
        // Marks at most a sample apart (an extension mark beside a detected one) still move on.
        const double step = next.position - cur.position;
        // Grains keep the distance their marks have in the source, which preserves the pitch; the
        // change of length comes solely from repeating or skipping marks below. The least step of
        // one sample guarantees progress.
        c_ += step >= 1.0 ? step : 1.0;
        // Drift in periods between where the map wants to read and the next mark. With the map at
        // 1180, the next mark at 1100, a period of 100 and no bias, d is 0.8 and cycles must be
        // skipped; a negative value means cycles must be repeated.
        const double d = (to_source(c_) - next.position - bias_) / std::max(next.period, 1.0);
        const double threshold = cfg_.event_threshold_periods;
        if (d != 0.0 && onset(t)) {
            // Moved to where the map puts the onset, if the grains still overlap there.
            const double at = to_stretched(next.position + bias_);
            const double spacing = at - run_last_c_;
            // Grains reach one period to each side, so within this spacing the onset still
            // overlaps the previous grain without piling onto it. Outside it the drift is left to
            // the event logic.
            if (spacing >= 0.25 * cur.period && spacing <= 1.75 * cur.period) {
                c_ = at;
                idx = t;
                postponed_ = 0;
                waiting_ = false;
                continue;
            }
        }
        // Within a protected span no cycle is repeated or skipped; the drift is allowed to build
        // up and is dealt with after the span.
        if (is_protected(cur.position) || std::abs(d) <= threshold) {
            idx = t;
            postponed_ = 0;
            waiting_ = false;
            continue;
        }

        // Multi-cycle events: repeat or skip several cycles at once where a longer span
        // correlates clearly better than one cycle.
        const std::uint64_t most = cfg_.jump_period_max_multiple;
        if (most >= 2) {
            const double p = cur.period;
            const double share = cfg_.jump_period_search_share;
            // A jump of m cycles may cross voiced marks only and must stay within the list. For
            // idx = 10, t = 11 and m = 2, a repeat needs marks 9 and 10 voiced and a skip needs 11
            // to 13. Checking m > t first keeps the unsigned subtraction from wrapping.
            auto admissible = [&](std::size_t m) {
                if (d < 0.0) {
                    if (m > t) return false;
                    for (std::size_t j = t - m; j <= idx; ++j)
                        if (!marks_[j].voiced) return false;
                    return true;
                }
                if (t + m >= count) return false;
                for (std::size_t j = t; j <= t + m; ++j)
                    if (!marks_[j].voiced) return false;
                return true;
            };
            // Compares the m cycles ending at the current mark with the sound about one span
            // later. With the mark at 1000, a period of 100, m = 2 and a share of 0.1, the window
            // 800 to 1000 is tried at lags 180 to 220.
            auto score = [&](std::size_t m) {
                const double span = static_cast<double>(m) * p;
                return source_period(plan_.window, round_i(cur.position - span / 2.0), round_i(span / 2.0),
                                     numeric::floor_to<std::int64_t>(span * (1.0 - share)),
                                     numeric::ceil_to<std::int64_t>(span * (1.0 + share)))
                    .score;
            };
            std::size_t chosen = 1;
            const std::size_t top = static_cast<std::size_t>(std::min<std::uint64_t>(most, count));
            if (cfg_.jump_keep_waiting_length && waiting_ && kept_multiple_ > 1 && admissible(kept_multiple_)) {
                chosen = kept_multiple_;
            } else {
                const double single = score(1);
                // Either the best-scoring multiple is taken, or the largest one that beats a
                // single cycle by the required gain. In both cases a longer jump has to earn its
                // place, otherwise chosen stays 1.
                if (cfg_.jump_best_multiple) {
                    double best = -inf;
                    std::size_t best_m = 1;
                    for (std::size_t m = 2; m <= top; ++m) {
                        if (!admissible(m)) continue;
                        const double s = score(m);
                        if (s > best) {
                            best = s;
                            best_m = m;
                        }
                    }
                    if (best_m > 1 && best >= single + cfg_.jump_period_min_gain) chosen = best_m;
                } else {
                    for (std::size_t m = top; m >= 2; --m)
                        if (admissible(m) && score(m) >= single + cfg_.jump_period_min_gain) {
                            chosen = m;
                            break;
                        }
                }
            }
            if (chosen > 1) {
                // A long jump is held back until the drift per cycle exceeds the threshold, since
                // it would overshoot the map. With three cycles and a threshold of 0.5, a drift of
                // 1.2 waits and one of 1.8 jumps.
                if (std::abs(d) / static_cast<double>(chosen) <= threshold) {
                    idx = t;
                    waiting_ = true;
                    kept_multiple_ = chosen;
                } else {
                    // Index t would be the normal next mark. Going back by chosen from it plays
                    // that many cycles again; going forward leaves out as many marks.
                    idx = d < 0.0 ? t - chosen : t + chosen;
                    postponed_ = 0;
                    waiting_ = false;
                }
                continue;
            }
            waiting_ = false;
        }

        // Single-cycle events, postponed to a better-correlated cycle within N marks.
        const std::int64_t n = plan_.look_ahead;
        // A large drift forces the event whatever the correlation. The count of postponements does
        // so only when weak events are not deferred; otherwise a weak cycle may be put off for
        // longer than n marks.
        const bool forced = std::abs(d) >= cfg_.max_drift_periods || (!cfg_.defer_weak_events && postponed_ >= n);
        // The correlation that matters is at the joint: the current cycle when it is repeated, the
        // next one when it is skipped.
        const std::size_t a = d < 0.0 ? idx : t;
        double best = -inf;
        const std::size_t reach = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(count)));
        for (std::size_t j = a + 1; j <= std::min(a + reach, count - 1); ++j)
            if (marks_[j].voiced) best = std::max(best, plan_.corr[j]);
        const double here = plan_.corr[a];
        bool postpone = false;
        if (!cfg_.defer_weak_events)
            postpone = !forced && best > here && std::max(best, here) >= cfg_.event_min_correlation;
        else
            postpone = !forced && (here < cfg_.event_min_correlation || (best > here && postponed_ < n));
        if (postpone) {
            idx = t;
            ++postponed_;
        } else if (d < 0.0) {
            postponed_ = 0;  // the current cycle is copied again
        } else {
            // One mark is left out. If the mark after the skipped one is not voiced, the skip is
            // given up so that the run still ends on its last voiced mark.
            idx = (t + 1 < count && marks_[t + 1].voiced) ? t + 1 : t;
            postponed_ = 0;
        }
    }
    return count;
}

// One unvoiced stretch from mark `idx`; returns the voiced mark where the next run starts, or the
// mark count when the walk ends.
std::size_t Walk::unvoiced_stretch(std::size_t idx) {
    const std::size_t count = marks_.size();
    const double a = have_run_ ? run_last_c_ : -inf;
    const double p_prev = have_run_ ? run_last_period_ : 0.0;
    // Directly after a run, the first grain goes one period past its last one. After other
    // unvoiced grains c_ already stands at the next hop, and only at the very start of the walk
    // does it come from the map.
    if (have_run_ && last_ == Last::voiced) c_ = a + p_prev;
    else if (last_ == Last::none) c_ = to_stretched(marks_[idx].position);
    // The next voiced mark ahead is remembered so that the nearest-mark lookup at the end of the
    // loop cannot pass over a short run.
    std::optional<std::size_t> landing;
    if (cfg_.land_on_voiced_mark)
        for (std::size_t j = idx + 1; j < count; ++j)
            if (marks_[j].voiced) {
                landing = j;
                break;
            }
    const double copy_periods = cfg_.run_edge_copy_periods;
    const double search_share = cfg_.run_edge_extend_search_share;

    while (c_ < u_end_ && going()) {
        hand_on();
        const double mapped = to_source(c_);
        // The next voiced mark within a grain's reach bounds the grain.
        double b = inf;
        double p_next = 0.0;
        std::optional<std::size_t> next_voiced;
        for (std::size_t j = idx + 1; j < count; ++j) {
            // Marks rise, so the search can end at the first one out of the grain's reach. Without
            // a voiced mark before that, b stays infinite and the grain is not cut.
            if (marks_[j].position >= mapped + g_) break;
            if (marks_[j].voiced) {
                b = to_stretched(marks_[j].position);
                p_next = marks_[j].period;
                next_voiced = j;
                break;
            }
        }

        double x = mapped;
        bool search = false;
        Last kind = Last::placed;
        bool copy_of_previous = false;
        if (copy_periods > 0.0 && have_run_ && c_ - a <= copy_periods * p_prev) {
            // Close behind the run the source is simply read on with the run's last offset, which
            // lets its final cycles ring out without a jump.
            x = run_last_read_ + (c_ - a);
            kind = Last::copy;
            copy_of_previous = true;
        } else if (copy_periods > 0.0 && next_voiced && b - c_ <= copy_periods * p_next) {
            // Reads with the offset the coming run will have at its start. For c_ = 1950, b = 2000
            // and the mark at 1000, x is 950, so grain and run agree where they overlap.
            x = marks_[*next_voiced].position - (b - c_);
            kind = Last::copy;
        }

        FadedShape shape;
        shape.a = a;
        shape.fade_out = cfg_.taper_unvoiced ? cfg_.unvoiced_taper_periods * p_next : 0.0;
        shape.fade_in = (copy_periods > 0.0 && have_run_) ? cfg_.unvoiced_taper_periods * p_prev : 0.0;

        const bool hold_in_place = last_ == Last::voiced || last_ == Last::held || last_ == Last::copy;
        const bool first_grain = last_ == Last::none;
        std::optional<double> local_move;
        // Copied grains already have a fixed read position and the first grain has no offset to
        // hold, so both skip the hold logic.
        if (kind == Last::placed && cfg_.unvoiced_hold && !first_grain) {
            // Hold mode: keep reading straight on through periodic sound and move the read
            // position only by whole periods.
            const double held = read_offset_ + c_;
            const LagScore periodic = source_period(
                plan_.window, round_i(mapped), round_i(g_),
                std::max<std::int64_t>(round_i(cfg_.unvoiced_search_seconds * plan_.rate), 1),
                round_i(cfg_.unvoiced_wide_max_period_seconds * plan_.rate));
            const double drift = mapped - held;
            const std::int64_t lo = numeric::ceil_to<std::int64_t>(numeric::nan_max(a, c_ - g_));
            const std::int64_t hi_b = numeric::floor_to<std::int64_t>(numeric::nan_min(b, c_ + g_));
            bool holds = false;
            // Strong periodicity: the measured period is adopted and the read goes straight on.
            // Once it has drifted too far from the map, it moves one period toward it and is
            // aligned by a small search, so at most about one cycle is made up per grain.
            if (periodic.score >= cfg_.unvoiced_wide_min_correlation) {
                const double period = static_cast<double>(periodic.lag);
                held_period_ = period;
                holds = true;
                x = held;
                if (std::abs(drift) > cfg_.hold_max_drift_periods * period) {
                    const double moved = held + sign_of(drift) * period;
                    x = moved + static_cast<double>(best_unvoiced_lag(moved, c_, plan_, lo, hi_b,
                                                                      round_i(search_share * period), st_));
                }
            } else if (hold_in_place && periodic.score >= cfg_.hold_keep_min_correlation) {
                const double period = held_period_;
                double margin = cfg_.hold_keep_move_margin_periods;
                // The extra margin applies only to a move against the direction of the last one,
                // so the read does not hop back and forth. With a limit of 1 period, a margin of
                // 0.5 and a period of 100, reversing needs more than 150 samples of drift,
                // continuing only more than 100.
                if (cfg_.hold_keep_move_margin_opposite_only && !(last_move_ != 0.0 && sign_of(drift) == -last_move_))
                    margin = 0.0;
                if (std::abs(drift) <= (cfg_.hold_max_drift_periods + margin) * period) {
                    holds = true;
                    x = held;
                } else if (cfg_.hold_keep_moves) {
                    holds = true;
                    const double moved = held + sign_of(drift) * period;
                    x = moved;
                    if (periodic.score >= cfg_.hold_keep_align_min_correlation)
                        x += static_cast<double>(best_unvoiced_lag(moved, c_, plan_, lo, hi_b,
                                                                   round_i(search_share * period), st_));
                }
            }
            if (holds && cfg_.hold_release_louder_db > 0.0 && round_i(x) != round_i(mapped) &&
                !(cfg_.hold_release_ahead_only && x < mapped)) {
                if (!cfg_.hold_release_local) {
                    const std::int64_t g = round_i(x), f = round_i(mapped);
                    const std::int64_t h = std::max<std::int64_t>(round_i(g_), 1);
                    const double e_map = mean_square(plan_.window, f - h, 2 * h + 1);
                    // Measures only what the held read brings in from outside the mapped window.
                    // With g = 1000, f = 1050 and h = 100, that is 900 to 949. Sound common to
                    // both would hide a loud event at the edge.
                    const double e_held = g < f ? mean_square(plan_.window, g - h, f - g)
                                                : mean_square(plan_.window, f + h + 1, g - f);
                    if (level_ratio_db(e_held, e_map) > cfg_.hold_release_louder_db) holds = false;
                } else {
                    // The shape's end is not set until later, so a copy with the current bound
                    // limits the alignment. The hold itself stays in force here; only the read is
                    // replaced afterwards through correction.
                    FadedShape bounds = shape;
                    bounds.b = b;
                    double moved = 0.0;
                    if (local_read(x, mapped, c_, held_period_, bounds, moved)) local_move = moved;
                }
            }
            if (holds) {
                kind = Last::held;
            } else {
                x = mapped;
            }
        }
        if (kind == Last::placed) {
            // Where the map advances one source sample per output sample, the grains already
            // follow each other exactly and a search could only disturb them. Elsewhere
            // neighbouring grains read different places and have to be aligned.
            search = std::abs(to_source(c_ + 1.0) - (mapped + 1.0)) > 1e-9;
        }

        // A grain placed without a search ends where the next run will start by the hold-start rule.
        if (cfg_.unvoiced_hold && cfg_.hold_start_max_cycles > 0.0 && !search && next_voiced) {
            const PitchMark& m = marks_[*next_voiced];
            double period = std::max(m.period, 1.0);
            if (kind == Last::held) period = std::max(period, held_period_);
            bool held = false;
            // The coming run will apply the same rule to this grain's offset, so the end computed
            // here is where its first grain will sit if this is the last unvoiced one. Cutting at
            // the mapped position instead would leave a gap or a double.
            b = hold_start_position(m, x - c_, period, held);
        }
        shape.b = b;

        // Run-edge copy grains next to the previous run may still be released while the hold is in place.
        if (kind == Last::copy && copy_of_previous && cfg_.unvoiced_hold && hold_in_place &&
            cfg_.hold_release_louder_db > 0.0) {
            double moved = 0.0;
            if (local_read(x, mapped, c_, held_period_, shape, moved)) local_move = moved;
        }

        std::int64_t lag = 0;
        if (search) {
            const std::int64_t lo = numeric::ceil_to<std::int64_t>(numeric::nan_max(a, c_ - g_));
            const std::int64_t hi = numeric::floor_to<std::int64_t>(numeric::nan_min(b, c_ + g_));
            lag = best_unvoiced_lag(x, c_, plan_, lo, hi, unvoiced_search_range(x), st_);
        }
        // Written after the search and before the correction: the search must not see this grain,
        // while the following ones must, in its original form.
        add_faded(c_, shape, x, lag);
        double final_read = x + static_cast<double>(lag);
        if (local_move) {
            correct_faded(c_, shape, *local_move, x);
            final_read = *local_move;
        }
        const double offset = final_read - c_;
        // Keeps the direction of the last real change of offset; a grain read straight on leaves
        // it as it was, so the margin rule remembers the last move across a long hold.
        if (offset != read_offset_) last_move_ = sign_of(offset - read_offset_);
        read_offset_ = offset;
        last_ = kind;
        last_unsearched_ = !search;

        c_ += unvoiced_step_;
        std::size_t j = nearest_from(to_source(c_), idx);
        if (landing) j = std::min(j, *landing);
        idx = j;
        if (marks_[idx].voiced) return idx;
    }
    return count;
}

void Walk::run(double u_first, double u_last, const WalkCheckpoint* resume) {
    const std::size_t count = marks_.size();
    if (count == 0) return;
    // A grain centred up to one half width after the last position still reaches back into the
    // requested range, so the walk goes on that far.
    u_end_ = u_last + g_;
    std::size_t idx = 0;
    if (resume != nullptr) {
        restore(*resume);
        idx = resume->mark;
    } else {
        // Start one mark before the first whose mapped position reaches two periods before u_first.
        // Axes held in blocks rise: a mark at or after the source position of u_first maps at
        // or after it, which is answered without scanning the axes out to the mark.
        const double source_first = plan_.axes != nullptr ? to_source(u_first) : inf;
        const auto first_in = std::partition_point(marks_.begin(), marks_.end(), [&](const PitchMark& m) {
            // The answers must change from true to false only once along the marks for the binary
            // search to hold, so the mapped positions have to rise.
            if (m.position >= source_first) return false;
            return to_stretched(m.position) < u_first - 2.0 * m.period;
        });
        const auto p = static_cast<std::size_t>(first_in - marks_.begin());
        idx = p > 0 ? p - 1 : 0;
        // The first usable mark already maps past the end, so no grain is laid and the record
        // stays as it is.
        if (to_stretched(marks_[idx].position) >= u_end_) return;
        c_ = to_stretched(marks_[idx].position);
    }
    const bool checkpoints = sink_ != nullptr && sink_->checkpoint;
    bool continuing = false;
    while (idx < count && c_ < u_end_ && going()) {
        if (marks_[idx].voiced) {
            // Taken only at the start of a voiced run, where voiced_run resets its event state and
            // the remaining fields describe the walk completely. The one exception is the spacing
            // of further checkpoints, which restore sets anew.
            if (checkpoints && c_ >= next_checkpoint_) {
                sink_->checkpoint(checkpoint(idx));
                next_checkpoint_ = c_ + sink_->checkpoint_every;
            }
            idx = voiced_run(idx, continuing);
            continuing = false;
        } else {
            idx = unvoiced_stretch(idx);
        }
    }
}

WalkCheckpoint Walk::checkpoint(std::size_t mark) const {
    WalkCheckpoint at;
    at.mark = mark;
    at.c = c_;
    at.top = top_;
    at.next_take = next_take_;
    at.tail_settled = tail_settled_;
    at.have_run = have_run_;
    at.run_last_c = run_last_c_;
    at.run_last_period = run_last_period_;
    at.run_last_read = run_last_read_;
    at.last = static_cast<int>(last_);
    at.last_unsearched = last_unsearched_;
    at.read_offset = read_offset_;
    at.held_period = held_period_;
    at.last_move = last_move_;
    // Copies the sums, weights and corrections still held, so that a resumed walk can go on adding
    // to grains that were only partly finished.
    at.held = st_;
    return at;
}

void Walk::restore(const WalkCheckpoint& at) {
    c_ = at.c;
    top_ = at.top;
    next_take_ = at.next_take;
    // The mapped position may already be past the tail start, so the switch is repeated here; with
    // tail_settled set, hand_on would not do it.
    if (at.tail_settled && !tail_settled_) plan_.window = plan_.tail;
    tail_settled_ = at.tail_settled;
    have_run_ = at.have_run;
    run_last_c_ = at.run_last_c;
    run_last_period_ = at.run_last_period;
    run_last_read_ = at.run_last_read;
    last_ = static_cast<Last>(at.last);
    last_unsearched_ = at.last_unsearched;
    read_offset_ = at.read_offset;
    held_period_ = at.held_period;
    last_move_ = at.last_move;
    // Counts from the resumed position, so the checkpoint just restored is not handed out again at
    // once.
    next_checkpoint_ = sink_ != nullptr ? c_ + sink_->checkpoint_every : inf;
}

void Walk::hand_on() {
    // The window is exchanged once, when the map first reaches the tail start. This happens before
    // the next grain is read and also without a sink.
    if (!tail_settled_ && to_source(c_) >= plan_.tail_from) {
        plan_.window = plan_.tail;
        tail_settled_ = true;
    }
    if (sink_ == nullptr || sink_->ended()) return;
    // c_ can step back when a run is moved to its mapped place, so the furthest position reached
    // decides what is finished.
    top_ = numeric::nan_max(top_, c_);
    if (!(top_ < inf)) return;
    namespace model = zandrel_vocrest_model;
    // Positions more than keep behind the furthest one count as finished. keep has to cover the
    // reach of grains and lag searches still to come; a grain that reaches further back marks the
    // record as lost and ends the walk.
    const std::int64_t end = std::min(
        model::subtract_positions(model::subtract_positions(numeric::floor_to<std::int64_t>(top_), st_.origin),
                                  sink_->keep),
        st_.size());
    // Waits until a full step has gathered, and skips the call when nothing new is available.
    if (end < next_take_ || end <= st_.base) return;
    // What the walk has not reached yet is zero: hand it on as such.
    const auto need = static_cast<std::size_t>(end - st_.base);
    if (st_.sum.size() < need) {
        st_.sum.resize(need, 0.0);
        st_.weight.resize(need, 0.0);
        st_.correction.resize(need, 0.0);
    }
    sink_->take(st_, end);
    next_take_ = end + std::max<std::int64_t>(sink_->step, 1);
}

}  // namespace

Stretched stretch(double u_first, double u_last, const StretchPlan& plan, const StretchSink* sink,
                  const WalkCheckpoint* resume) {
    Stretched st;
    std::int64_t length = 0;
    // The record reaches 4 past the last position from 2 before the first.
    const auto record_length = [&] {
        // Reads st.origin, so the origin must be set first. For u_first = 100.5 and u_last = 200.2
        // the origin is 98 and the length 201 - 98 + 4 = 107. A range that ends before it starts
        // gives 0.
        const std::int64_t top = numeric::ceil_to<std::int64_t>(u_last);
        return std::max<std::int64_t>(
            0, zandrel_vocrest_model::add_positions(zandrel_vocrest_model::subtract_positions(top, st.origin), 4));
    };
    // A checkpoint is used only together with a sink; without one the walk starts from the
    // beginning.
    if (sink != nullptr && resume != nullptr) {
        // Its held part is the walk's from the same first position; the length is this walk's.
        st = resume->held;
        length = record_length();
        st.length = length;
        // A checkpoint whose mark lies beyond this plan's marks has nothing to continue, so only
        // the held part and the zeros after it are handed on below.
        if (!plan.marks.empty() && length > 0 && resume->mark < plan.marks.size()) {
            Walk walk(plan, st, sink);
            walk.run(u_first, u_last, resume);
        }
    } else {
        st.origin = std::isnan(u_first) ? -2 : zandrel_vocrest_model::subtract_positions(
                                                   numeric::floor_to<std::int64_t>(u_first), 2);
        length = record_length();
        st.length = length;
        if (sink != nullptr && !plan.marks.empty() && length > 0) {
            Walk walk(plan, st, sink);
            walk.run(u_first, u_last, nullptr);
        }
    }
    if (sink != nullptr) {
        // The rest is handed on a step at a time too, however early the walk ended.
        const std::int64_t step = std::max<std::int64_t>(sink->step, 1);
        // Ends only when take moves st.base on, the sink ends or the record is lost, so a sink
        // must do one of these on each call. Comparing the remaining length with step, instead of
        // adding first, avoids overflow for a very large step.
        while (!st.lost && !sink->ended() && st.base < length) {
            const std::int64_t end = length - st.base > step ? st.base + step : length;
            const auto need = static_cast<std::size_t>(end - st.base);
            if (st.sum.size() < need) {
                st.sum.resize(need, 0.0);
                st.weight.resize(need, 0.0);
                st.correction.resize(need, 0.0);
            }
            sink->take(st, end);
        }
        // The signal has gone out through the sink, corrections separately from the sums, so only
        // the record's position, length and state are returned.
        st.sum = {};
        st.weight = {};
        st.correction = {};
        return st;
    }
    // Without a sink nothing is handed on, so the full record is allocated at once and hold()
    // never has to grow it.
    st.sum.assign(static_cast<std::size_t>(length), 0.0);
    st.weight.assign(static_cast<std::size_t>(length), 0.0);
    st.correction.assign(static_cast<std::size_t>(length), 0.0);
    if (!plan.marks.empty() && length > 0) {
        Walk walk(plan, st, nullptr);
        walk.run(u_first, u_last, nullptr);
    }
    // The replaced reads are merged only now, after the last lag search. Weights are unchanged
    // because a correction uses the same window as the grain it replaces. Dividing sum by weight
    // is left to the caller.
    for (std::size_t i = 0; i < st.sum.size(); ++i) st.sum[i] += st.correction[i];
    st.correction.clear();
    st.correction.shrink_to_fit();
    return st;
}

}  // namespace zandrel_vocrest_render::resample
