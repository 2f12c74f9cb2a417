// Sections: margin and axes · quiet regions · the engine entry (per-sample helpers, the whole
// render, a long region streamed: axis blocks, read-out beside the walk)
#include "zandrel_vocrest_render/resample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/side_thread.h"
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

/// One element of the axes: the source position of output position `p` and the pitch ratio
/// there, faded out towards sibilants over `ramp` samples.
struct AxisFormula {
    const psola::SourceView& view;
    const timemap::TimeMap& time_map;
    const pitch::ShiftCurves& curves;
    double ramp = 0.0;

    void at(std::int64_t position, double& x, double& ratio) const {
        const double p = static_cast<double>(position);
        x = time_map.inverse(p);
        const double d = view.distance_to_excluded(x);
        double w = 1.0;
        if (d <= 0.0) w = 0.0;
        else if (d < ramp) w = 0.5 - 0.5 * std::cos(pi * d / ramp);
        const double cents = static_cast<double>(curves.pitch_at(view.frames(), x));
        ratio = std::exp2(w * cents / 1200.0);
    }
};

/// The mean cycle correlation of the voiced mark pairs (0 without any).
double mean_voiced_correlation(std::span<const psola::PitchMark> marks, std::span<const double> corr) {
    double total = 0.0;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i)
        if (marks[i].voiced && marks[i + 1].voiced) {
            total += corr[i];
            ++pairs;
        }
    return (marks.size() < 2 || pairs == 0) ? 0.0 : total / static_cast<double>(pairs);
}

/// The band-limited read-out's bandwidth scale at a pitch ratio.
double read_scale(double ratio) { return std::min(1.0, std::max(0.001, 1.0 / ratio)); }

/// A stretch of output samples k in [from, to) whose reads take the tabulated kernel of `scale`.
struct TabledSpan {
    std::size_t from = 0, to = 0;
    double scale = 1.0;
};

/// The band-limited reads of output samples k0 ... k1 - 1, handed to the readers in short runs
/// (which lets reads at changing scales share work): `at(k)` gives read k's position and scale,
/// `put(k, y)` takes its value. Reads inside `tabled` (in order) go to `tabled_reader`, the
/// others to `exact`.
template <typename At, typename Put>
void read_runs(BandLimitedReader& exact, BandLimitedReader& tabled_reader, std::span<const TabledSpan> tabled,
               std::span<const double> values, std::size_t k0, std::size_t k1, At at, Put put) {
    constexpr std::size_t run = 64;
    double t[run], a[run], y[run];
    auto span = std::partition_point(tabled.begin(), tabled.end(), [&](const TabledSpan& s) { return s.to <= k0; });
    for (std::size_t k = k0; k < k1;) {
        while (span != tabled.end() && span->to <= k) ++span;
        const bool inside = span != tabled.end() && span->from <= k;
        const std::size_t stop = inside ? std::min(k1, span->to) : std::min(k1, span != tabled.end() ? span->from : k1);
        BandLimitedReader& reader = inside ? tabled_reader : exact;
        for (; k < stop; k += std::min(run, stop - k)) {
            const std::size_t n = std::min(run, stop - k);
            for (std::size_t i = 0; i < n; ++i) std::tie(t[i], a[i]) = at(k + i);
            reader.read(values, std::span<const double>(t, n), std::span<const double>(a, n), std::span<double>(y, n));
            for (std::size_t i = 0; i < n; ++i) put(k + i, y[i]);
        }
    }
}

/// The window from element `from` on, followed by X mirrored samples (back and forth about
/// its last sample).
std::vector<float> mirrored(std::span<const float> window, std::size_t extra, std::size_t from = 0) {
    std::vector<float> out(window.begin() + static_cast<std::ptrdiff_t>(from), window.end());
    const std::size_t l = window.size();
    const std::size_t period = 2 * (l - 1);
    out.reserve(l - from + extra);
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
    const AxisFormula formula{view, time_map, curves, config.sibilant_ramp_seconds * view.sample_rate()};
    for (std::size_t j = 0; j < e; ++j)
        formula.at(axes.first + static_cast<std::int64_t>(j), axes.source_pos[j], axes.ratio[j]);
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
    return mean_voiced_correlation(marks, corr) < config.quiet_bypass_periodicity;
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

struct StreamCheckpoint {
    WalkCheckpoint walk;
    // What the render was held as: a checkpoint serves only a render cut the same way.
    std::size_t axis_block = 0;
    double keep_seconds = 0.0;
    // The axes' scan: the blocks' heads so far and where it goes on.
    std::vector<double> head_x, head_u;
    double last_u = 0.0, x_before = 0.0, u_before = 0.0, u_next = 0.0;
    // The read-out: the signal from `signal_base` on, every output sample before `next` done.
    std::vector<double> signal;
    std::int64_t signal_base = 0;
    std::size_t next = 0;
    double origin = 0.0;
    bool lead = false;
    double lead_at = 0.0;
    bool bypass = false, quiet_axes = false;
    // Where the walk turned to the source's continuation (+inf: never, -inf: from the start).
    double tail_from = 0.0;
    // The walk's mark, by its place among the marks (the first at or after `mark_position`, and
    // `mark_rank` more), and where a render resumed here may start its mark search (NaN: at the
    // region's start).
    double mark_position = 0.0;
    std::size_t mark_rank = 0;
    double marks_from = std::numeric_limits<double>::quiet_NaN();
};

double checkpoint_marks_from(const StreamCheckpoint& checkpoint) { return checkpoint.marks_from; }

std::uint64_t checkpoint_next(const StreamCheckpoint& checkpoint) { return checkpoint.next; }

struct StreamInputs {
    const float* samples = nullptr;
    std::size_t samples_size = 0;
    const float* window = nullptr;
    std::size_t window_size = 0;
    std::int64_t window_start = 0;
    std::vector<float> f0;  // of the view's frames: all the view reads of them besides their hop
    std::uint32_t hop = 0, rate = 0;
    std::vector<SampleSpan> excluded, protected_spans;  // each in order of start, then end
    std::vector<timemap::Anchor> anchors;
    std::vector<float> pitch;
    std::uint64_t start_frame = 0;
    std::int64_t start = 0;
    std::uint64_t length = 0;
    psola::PsolaConfig psola;
    ResampleConfig config;
};

namespace {

std::vector<SampleSpan> in_order(std::span<const SampleSpan> spans) {
    std::vector<SampleSpan> out(spans.begin(), spans.end());
    std::sort(out.begin(), out.end(),
              [](const SampleSpan& a, const SampleSpan& b) { return std::tie(a.start, a.end) < std::tie(b.start, b.end); });
    return out;
}

/// Records `r`'s inputs in `held`, in place when no one else holds it (the lists of a long
/// region's pitch track and curves are copied into the memory they had, not into fresh pages).
void hold_inputs(std::shared_ptr<StreamInputs>& held, const ContentRequest& r) {
    if (!held || held.use_count() != 1) held = std::make_shared<StreamInputs>();
    StreamInputs& in = *held;
    const auto& frames = r.view.frames();
    in.samples = r.samples.data();
    in.samples_size = r.samples.size();
    in.window = r.window.samples.data();
    in.window_size = r.window.samples.size();
    in.window_start = r.window.start;
    in.f0.assign(frames.f0_hz.begin(), frames.f0_hz.end());
    in.hop = frames.hop;
    in.rate = frames.sample_rate;
    in.excluded = in_order(r.view.excluded());
    in.protected_spans = in_order(r.protected_spans);
    in.anchors.assign(r.time_map.anchors.begin(), r.time_map.anchors.end());
    in.pitch.assign(r.curves.pitch.begin(), r.curves.pitch.end());
    in.start_frame = r.curves.start_frame;
    in.start = r.start;
    in.length = r.length;
    in.psola = r.psola;
    in.config = r.config;
}

/// The first index at which two lists differ (their shorter length where one begins the
/// other); nothing when they are equal.
template <typename T, typename Same>
std::optional<std::size_t> first_difference(std::span<const T> a, std::span<const T> b, Same same) {
    const auto [at, unused] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(), same);
    if (at == a.end() && a.size() == b.size()) return std::nullopt;
    return static_cast<std::size_t>(at - a.begin());
}

constexpr std::int64_t no_change = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t all_changed = std::numeric_limits<std::int64_t>::min();

/// Where two sets of a region's inputs may first differ, as output positions: `axes`, the
/// first whose axis element may differ (its source position or pitch ratio); `reads`, the first
/// about whose source position the walk's reads of the marks and of what lies near them may
/// differ. Each is `no_change` when none may, `all_changed` when any may.
struct Change {
    std::int64_t axes = no_change, reads = no_change;
};

Change first_change(const StreamInputs& held, const ContentRequest& r) {
    const auto& frames = r.view.frames();
    if (held.samples != r.samples.data() || held.samples_size != r.samples.size() ||
        held.window != r.window.samples.data() || held.window_size != r.window.samples.size() ||
        held.window_start != r.window.start || held.hop != frames.hop || held.rate != frames.sample_rate ||
        held.start_frame != r.curves.start_frame || held.start != r.start || !(held.psola == r.psola) ||
        !(held.config == r.config))
        return {all_changed, all_changed};
    Change at;
    // The maps agree on every output position before the anchor before their first difference.
    const auto& anchors = r.time_map.anchors;
    if (const auto i = first_difference<timemap::Anchor>(held.anchors, anchors, [](const auto& a, const auto& b) {
            return numeric::same_value(a[0], b[0]) && numeric::same_value(a[1], b[1]);
        })) {
        if (*i == 0) return {all_changed, all_changed};
        at.axes = numeric::floor_to<std::int64_t>(anchors[*i - 1][1]);
    }
    // What differs from source position x on: from the earlier output position either map puts it.
    const auto from_source = [&](double x, std::int64_t& into) {
        const double y = std::min(timemap::interp(held.anchors, 0, x), r.time_map.forward(x));
        into = std::min(into, std::isnan(y) ? all_changed : numeric::floor_to<std::int64_t>(y));
    };
    const double hop = frames.hop == 0 ? 1.0 : static_cast<double>(frames.hop);
    const double rate = r.view.sample_rate();
    // A shift is read between two frames.
    if (const auto f = numeric::first_different_value(held.pitch, r.curves.pitch))
        from_source((static_cast<double>(held.start_frame) + static_cast<double>(*f) - 1.0) * hop, at.axes);
    // Marks follow one another from the frames about them: a second before the frames differ.
    if (const auto g = numeric::first_different_value(held.f0, frames.f0_hz))
        from_source((static_cast<double>(*g) - 2.0) * hop - rate, at.reads);
    const auto spans = [&](std::span<const SampleSpan> was, std::span<const SampleSpan> now, double before) {
        const std::vector<SampleSpan> ordered = in_order(now);
        const auto e = first_difference<SampleSpan>(was, ordered, [](const SampleSpan& a, const SampleSpan& b) {
            return a.start == b.start && a.end == b.end;
        });
        if (!e) return;
        double x = std::numeric_limits<double>::infinity();
        if (*e < was.size()) x = static_cast<double>(was[*e].start);
        if (*e < ordered.size()) x = std::min(x, static_cast<double>(ordered[*e].start));
        from_source(x - before, at.reads);
    };
    // Near a sibilant the shift fades out and no mark is voiced; the walk keeps protected cycles.
    spans(held.excluded, r.view.excluded(), r.config.sibilant_ramp_seconds * rate + rate);
    spans(held.protected_spans, r.protected_spans, rate);
    if (held.length != r.length)
        at.reads = std::min(at.reads, r.start + static_cast<std::int64_t>(std::min(held.length, r.length)));
    return at;
}

/// Lets go of kept checkpoints so that a store over a long region holds a number that grows
/// with the log of its length, not with its length (each holds a few MB of the walk's record):
/// every checkpoint within `dense` output samples of `at` stays; beyond that, on either side,
/// the spans [`dense` 2^(b-1), `dense` 2^b) keep one each, the one farthest from `at`, so that
/// as `at` moves on each kept one passes to the next span out.
void thin_out(std::vector<std::shared_ptr<const StreamCheckpoint>>& kept, std::size_t at, double dense) {
    if (!(dense > 0.0) || kept.size() < 2) return;
    const auto span_of = [&](const StreamCheckpoint& c) {
        const double d = std::abs(static_cast<double>(c.next) - static_cast<double>(at));
        if (d < dense) return 0;
        const int b = numeric::floor_to<int>(std::log2(d / dense)) + 1;
        return c.next < at ? -b : b;
    };
    // The kept list is in order of `next`: the farthest of a span behind `at` comes first in
    // it, the farthest of a span ahead last.
    std::vector<bool> drop(kept.size(), false);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const int b = span_of(*kept[i]);
        if (b < 0 && i > 0 && span_of(*kept[i - 1]) == b) drop[i] = true;
        if (b > 0 && i + 1 < kept.size() && span_of(*kept[i + 1]) == b) drop[i] = true;
    }
    std::size_t i = 0;
    std::erase_if(kept, [&](const auto&) { return drop[i++]; });
}

/// Before a streamed render of `request` with `store`: lets go the checkpoints whose state may
/// have read an input that differs from those they were kept for, and records the request's.
/// A checkpoint read the axes no further than the blocks its scan had reached (all it knows of
/// the shift and the time map is in them), and the marks and the source no further than a
/// second past where those map (far beyond any grain, search or cycle).
void keep_for(StreamCheckpoints& store, const ContentRequest& request, std::int64_t m) {
    if (store.inputs) {
        const Change at = first_change(*store.inputs, request);
        if (at.axes == no_change && at.reads == no_change) return;
        const double spare = request.view.sample_rate() + 8.0 * static_cast<double>(m);
        const auto first = static_cast<double>(request.start - m);
        const std::size_t before = store.kept.size();
        std::erase_if(store.kept, [&](const std::shared_ptr<const StreamCheckpoint>& c) {
            const double scanned = first + static_cast<double>(c->head_x.size()) *
                                               static_cast<double>(std::max<std::size_t>(c->axis_block, 2));
            const bool axes_same = at.axes != all_changed && scanned <= static_cast<double>(at.axes);
            const bool reads_same = at.reads != all_changed && scanned + spare <= static_cast<double>(at.reads);
            return !axes_same || !reads_same;
        });
        store.let_go += before - store.kept.size();
        if (!store.kept.empty()) store.recheck = true;
    }
    hold_inputs(store.inputs, request);
}

}  // namespace

namespace {

/// A plain read of the source window at a fractional source position; with a `tail` (the
/// window's last part with its continuation), reads that reach the window's end read that.
struct SourceReader {
    const SampleWindow& window;
    const SincKernel& kernel;
    const SampleWindow* tail = nullptr;
    double operator()(double x) const {
        const SampleWindow& w =
            tail != nullptr && x >= static_cast<double>(window.start + static_cast<std::int64_t>(window.samples.size()) -
                                                        kernel.half_width())
                ? *tail
                : window;
        return read_sinc(w.samples, kernel, x - static_cast<double>(w.start));
    }
};

/// Output sample `y` at source position `x` before the first voiced mark `p`: the source,
/// faded towards the stretched signal over the last `f` samples before `p`.
float with_unvoiced_lead(float y, double x, double p, double f, const SourceReader& read_source) {
    const double w = (f > 0.0 && p - x < f) ? 0.5 - 0.5 * std::cos(pi * (p - x) / f) : 1.0;
    return static_cast<float>(w * read_source(x) + (1.0 - w) * static_cast<double>(y));
}

/// The sibilant spans that source positions `lo` ... `hi` may fall in, in order.
class Sibilants {
public:
    Sibilants(std::span<const SampleSpan> excluded, double lo, double hi) {
        for (const SampleSpan& s : excluded)
            if (static_cast<double>(s.end) > lo && static_cast<double>(s.start) <= hi) near_.push_back(s);
        for (std::size_t i = 0; i + 1 < near_.size(); ++i)
            if (!(near_[i].start <= near_[i].end && near_[i].end <= near_[i + 1].start)) disjoint_ = false;
    }
    bool empty() const { return near_.empty(); }

    /// Output sample `y` at source position `x` with the time-mapped source inside every span
    /// that holds `x`, faded in from each span edge over `f` samples. Spans in order without
    /// overlaps hold x at most once: that one is found by its start.
    float apply(float y, double x, double f, const SourceReader& read_source) const {
        std::span<const SampleSpan> spans = near_;
        if (disjoint_) {
            const auto after = std::upper_bound(near_.begin(), near_.end(), x, [](double v, const SampleSpan& s) {
                return v < static_cast<double>(s.start);
            });
            if (after == near_.begin()) return y;
            spans = std::span<const SampleSpan>(&*(after - 1), 1);
        }
        for (const SampleSpan& s : spans) {
            const auto start = static_cast<double>(s.start), stop = static_cast<double>(s.end);
            if (!(start <= x && x < stop)) continue;
            const double d = std::min(x - start, stop - x);
            const double w = (f > 0.0 && d < f) ? 0.5 - 0.5 * std::cos(pi * d / f) : 1.0;
            y = static_cast<float>(w * read_source(x) + (1.0 - w) * static_cast<double>(y));
        }
        return y;
    }

private:
    std::vector<SampleSpan> near_;
    bool disjoint_ = true;
};

/// How many samples of mirrored continuation the window needs where the axes read past its
/// end (`last` is the last source position of the axes); 0 when none.
std::size_t source_end_extension(const SampleWindow& window, double last, std::int64_t m, double rate,
                                 const ResampleConfig& config) {
    const std::uint64_t extra_wanted = numeric::round_to<std::uint64_t>(config.extend_source_end_seconds * rate);
    const double window_end = static_cast<double>(window.start) + static_cast<double>(window.samples.size());
    if (extra_wanted > 0 && window.samples.size() >= 2 && last + static_cast<double>(extra_wanted) > window_end) {
        // Reads never reach further than the span plus its margins past the window's end.
        const double reach = last - window_end + static_cast<double>(4 * m) + rate;
        return static_cast<std::size_t>(std::min<double>(static_cast<double>(extra_wanted), std::max(reach, 0.0)));
    }
    return 0;
}

/// Which reads of the read-out take a tabulated kernel: those whose bandwidth scale holds over
/// a run of at least `steady_run` reads (a note's steady shift). Whether a read is tabulated
/// follows from the scales within a run's length of it, so a render of part of a region reads
/// as the whole render does.
constexpr std::size_t steady_run = 4096;

/// The spans of output samples k0 ... k1 - 1 that are tabulated, from the scales of samples
/// a ... a + scales.size() - 1, which reach `steady_run` - 1 samples past k0 and k1 on each
/// side or to the region's ends: a run cut off by either end of them is at least that long
/// where it meets k0 ... k1 - 1.
std::vector<TabledSpan> steady_spans(std::span<const double> scales, std::size_t a, std::size_t k0, std::size_t k1) {
    std::vector<TabledSpan> out;
    for (std::size_t i = 0; i < scales.size();) {
        std::size_t j = i + 1;
        while (j < scales.size() && scales[j] == scales[i]) ++j;
        const std::size_t from = std::max(a + i, k0), to = std::min(a + j, k1);
        if (j - i >= steady_run && from < to) out.push_back(TabledSpan{from, to, scales[i]});
        i = j;
    }
    return out;
}

/// The tables of the scales that spans need, each made once while it is needed from one
/// read-out to the next (a table depends on its scale alone).
class SteadyTables {
public:
    std::vector<BandLimitedReader::Table> of(std::span<const TabledSpan> spans, const SincKernel& kernel) {
        std::vector<BandLimitedReader::Table> out;
        for (const TabledSpan& s : spans) {
            if (std::any_of(out.begin(), out.end(), [&](const auto& t) { return t.scale == s.scale; })) continue;
            const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const auto& t) { return t.scale == s.scale; });
            out.push_back(kept != kept_.end() ? *kept : BandLimitedReader::tabulate(kernel, s.scale));
        }
        kept_ = out;
        return out;
    }

private:
    std::vector<BandLimitedReader::Table> kept_;
};

/// Where the settings ask, the marks' runs extended at their edges (and their correlations
/// made again); the first detected mark of each extended run, or nothing.
std::vector<double> extend_run_edges(std::span<const float> samples, const ResampleConfig& config,
                                     std::vector<psola::PitchMark>& marks, std::vector<double>& corr) {
    if (!(config.run_edge_extend_min_correlation > 0.0)) return {};
    ExtendedRuns runs = extend_runs(samples, marks, config);
    if (!runs.extended) return {};
    marks = std::move(runs.marks);
    corr = cycle_correlation(samples, marks);
    return std::move(runs.first_detected);
}

/// How many periods ahead the stretch searches for events, as whole periods.
std::int64_t stretch_look_ahead(const ResampleConfig& config) {
    return std::max<std::int64_t>(numeric::ceil_to<std::int64_t>(config.event_search_periods), 0);
}

/// What both renders hand the stretch besides its axes: the marks' runs extended at their edges
/// (which may replace `marks` and `corr`), the sinc kernel and the look-ahead.
struct StretchInputs {
    std::vector<double> first_detected;
    SincKernel kernel;
    std::int64_t look_ahead = 0;

    StretchInputs(const ContentRequest& request, std::vector<psola::PitchMark>& marks, std::vector<double>& corr)
        : first_detected(extend_run_edges(request.samples, request.config, marks, corr)),
          kernel(SincKernel::of(request.config)),
          look_ahead(stretch_look_ahead(request.config)) {}

    /// The plan over `window`, `marks` and `corr`, without axes or tail (the caller sets them).
    StretchPlan plan(const SampleWindow& window, const std::vector<psola::PitchMark>& marks,
                     const std::vector<double>& corr, const ContentRequest& request) const {
        const ResampleConfig& config = request.config;
        const double rate = request.view.sample_rate();
        return StretchPlan{window, marks, corr, {}, {}, request.protected_spans, kernel, config, first_detected,
                           config.unvoiced_grain_seconds * rate, rate, look_ahead};
    }
};

/// Everything after the margin, with the axes held whole.
std::vector<float> render_whole(const ContentRequest& request, std::int64_t m) {
    const auto len = static_cast<std::size_t>(request.length);
    const ResampleConfig& config = request.config;
    const psola::SourceView& view = request.view;
    const double rate = view.sample_rate();
    SampleWindow window = request.window;

    const Axes axes = intermediate_axis(view, request.time_map, request.curves, request.start, request.length, m, config);
    const std::size_t e = axes.source_pos.size();
    const auto body = std::span<const double>(axes.source_pos).subspan(static_cast<std::size_t>(m), len);

    // Source end extension: a mirrored continuation where the map reads past the window.
    std::vector<float> extended;
    if (const std::size_t extra = source_end_extension(window, axes.source_pos.back(), m, rate, config); extra > 0) {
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

    const StretchInputs inputs(request, marks, corr);
    const SincKernel& kernel = inputs.kernel;
    StretchPlan plan = inputs.plan(window, marks, corr, request);
    plan.source_pos = axes.source_pos;
    plan.intermediate = axes.intermediate;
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
    std::vector<double> scales(len);
    for (std::size_t k = 0; k < len; ++k) scales[k] = read_scale(axes.ratio[static_cast<std::size_t>(m) + k]);
    const std::vector<TabledSpan> tabled = steady_spans(scales, 0, 0, len);
    scales = {};
    SteadyTables steady;
    // A chunk of pieces at a time, with the tables of the steady scales inside it.
    constexpr std::size_t chunk = 16;
    for (std::size_t c0 = 0; c0 < pieces; c0 += chunk) {
        const std::size_t k0 = c0 * read_out_piece, k1 = std::min(len, (c0 + chunk) * read_out_piece);
        const auto first = std::partition_point(tabled.begin(), tabled.end(), [&](const TabledSpan& t) { return t.to <= k0; });
        const auto last = std::partition_point(first, tabled.end(), [&](const TabledSpan& t) { return t.from < k1; });
        const std::span<const TabledSpan> here(first, last);
        const std::vector<BandLimitedReader::Table> tables = steady.of(here, kernel);
        pool::parallel_for(std::min(chunk, pieces - c0), [&](std::size_t i) {
            BandLimitedReader exact(kernel), tabled_reader(kernel, tables);
            const std::size_t piece = c0 + i;
            const std::size_t end = std::min(len, (piece + 1) * read_out_piece);
            read_runs(
                exact, tabled_reader, here, signal, piece * read_out_piece, end,
                [&](std::size_t k) {
                    const std::size_t j = static_cast<std::size_t>(m) + k;
                    return std::pair{axes.intermediate[j] - origin, read_scale(axes.ratio[j])};
                },
                [&](std::size_t k, double y) { out[k] = static_cast<float>(y); });
        });
    }

    const SourceReader read_source{window, kernel};
    if (config.copy_unvoiced_lead) {
        const auto first_voiced = std::find_if(marks.begin(), marks.end(), [](const psola::PitchMark& mk) { return mk.voiced; });
        if (first_voiced != marks.end()) {
            const double p = first_voiced->position;
            const double f = config.copy_unvoiced_lead_fade_seconds * rate;
            for (std::size_t k = 0; k < len && body[k] < p; ++k) out[k] = with_unvoiced_lead(out[k], body[k], p, f, read_source);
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
        const Sibilants near(excluded, lo, hi);
        if (!near.empty()) {
            const double f = config.sibilant_copy_fade_seconds * rate;
            pool::parallel_for(pieces, [&](std::size_t piece) {
                const std::size_t end = std::min(len, (piece + 1) * read_out_piece);
                for (std::size_t k = piece * read_out_piece; k < end; ++k)
                    out[k] = near.apply(out[k], body[k], f, read_source);
            });
        }
    }
    return out;
}

// ---- a long region streamed -------------------------------------------------------

// A long region's axes are made a block at a time and its stretched signal is read out while
// the walk goes on (see `Streaming`); every value is the one the whole render computes.

/// The axes of a region, `block` elements at a time, the most recently used kept. The blocks'
/// heads (where each starts on both axes) are found in order by a scan, as far as it has been
/// asked to go or as far as a read needs; a read never needs the heads past the block after it.
class AxisBlocks final : public AxisMap {
public:
    struct Block {
        std::vector<double> source_pos, ratio, intermediate;
    };

    AxisBlocks(const AxisFormula& formula, std::int64_t first, std::size_t count, std::size_t block)
        : formula_(formula), first_(first), count_(count), block_(std::max<std::size_t>(block, 2)),
          blocks_((count + block_ - 1) / block_) {
        double ratio = 0.0;
        if (count_ > 0) formula_.at(first_ + static_cast<std::int64_t>(count_ - 1), last_x_, ratio);
    }

    std::size_t block_size() const { return block_; }
    double first_source() const { return head_x_.front(); }
    double last_source() const { return last_x_; }
    double first_stretched() const { return head_u_.front(); }
    /// The last element's stretched position; only once every block is scanned.
    double last_stretched() const { return last_u_; }
    bool scanned_all() const { return head_u_.size() == blocks_; }
    /// False once a scan met an axis that does not rise (or holds NaN): the block search needs
    /// both to be ordered.
    bool ordered() const { return ordered_; }

    /// Scans on in order, handing each block to `visit(j0, block)`, until `done()` says so
    /// after a group of blocks, or every block is scanned. False when an axis does not rise.
    template <typename Visit, typename Done>
    bool scan(Visit&& visit, Done&& done) const {
        constexpr std::size_t group = 8;
        std::vector<Block> made;
        while (ordered_ && !scanned_all()) {
            const std::size_t b0 = head_u_.size();
            const std::size_t n = std::min(group, blocks_ - b0);
            made.resize(n);
            pool::parallel_for(n, [&](std::size_t i) { points(b0 + i, made[i]); });
            for (std::size_t i = 0; i < n && ordered_; ++i) {
                Block& blk = made[i];
                const std::size_t b = b0 + i;
                sum(blk, b == 0 ? blk.source_pos[0] : u_next_);
                const std::size_t size = blk.ratio.size();
                for (std::size_t k = 0; k < size; ++k) {
                    if (!(blk.source_pos[k] >= x_before_) || !(blk.intermediate[k] >= u_before_)) {
                        ordered_ = false;
                        break;
                    }
                    x_before_ = blk.source_pos[k];
                    u_before_ = blk.intermediate[k];
                }
                if (!ordered_) break;
                head_x_.push_back(blk.source_pos[0]);
                head_u_.push_back(blk.intermediate[0]);
                u_next_ = blk.intermediate[size - 1] + blk.ratio[size - 1];
                visit(b * block_, static_cast<const Block&>(blk));
            }
            if (scanned_all()) last_u_ = u_before_;
            if (done()) break;
        }
        return ordered_ && !head_x_.empty();
    }
    /// Scans every block.
    template <typename Visit>
    bool scan(Visit&& visit) const {
        return scan(visit, [] { return false; });
    }

    /// The scan into `at` as far as any value read so far needed it (a later read scans on
    /// from there as this scan did), and back from it (a scan that met no falling axis).
    void save(StreamCheckpoint& at) const {
        const std::size_t n = std::clamp<std::size_t>(used_, 1, head_u_.size());
        if (n == head_u_.size()) {
            std::tie(at.head_x, at.head_u, at.last_u, at.x_before, at.u_before, at.u_next) =
                std::tie(head_x_, head_u_, last_u_, x_before_, u_before_, u_next_);
            return;
        }
        // Where the scan stood after block n - 1.
        Block last;
        points(n - 1, last);
        sum(last, head_u_[n - 1]);
        at.head_x.assign(head_x_.begin(), head_x_.begin() + static_cast<std::ptrdiff_t>(n));
        at.head_u.assign(head_u_.begin(), head_u_.begin() + static_cast<std::ptrdiff_t>(n));
        at.last_u = 0.0;
        at.x_before = last.source_pos.back();
        at.u_before = last.intermediate.back();
        at.u_next = head_u_[n];
    }
    void restore(const StreamCheckpoint& at) const {
        std::tie(head_x_, head_u_, last_u_, x_before_, u_before_, u_next_) =
            std::tie(at.head_x, at.head_u, at.last_u, at.x_before, at.u_before, at.u_next);
        ordered_ = true;
        used_ = head_u_.size();
        cache_.clear();
    }

    /// Block `b`, its head scanned first when not yet.
    std::shared_ptr<const Block> block(std::size_t b) const {
        for (std::size_t i = 0; i < cache_.size(); ++i)
            if (cache_[i].first == b) {
                used_ = std::max(used_, b + 1);
                auto found = cache_[i];
                cache_.erase(cache_.begin() + static_cast<std::ptrdiff_t>(i));
                cache_.push_back(found);
                return found.second;
            }
        scan_heads([&] { return head_u_.size() > b; });
        used_ = std::max(used_, b + 1);
        auto made = std::make_shared<Block>();
        points(b, *made);
        sum(*made, b < head_u_.size() ? head_u_[b] : u_before_);
        // Eight blocks of the usual size, whatever the size: the walk, its read-out and what it
        // keeps behind itself read across a few seconds of them.
        const std::size_t kept = std::max<std::size_t>(8, 8 * 32768 / block_);
        if (cache_.size() >= kept) cache_.erase(cache_.begin());
        cache_.emplace_back(b, made);
        return made;
    }

    double to_stretched(double x) const override { return interp(x, true); }
    double to_source(double u) const override { return interp(u, false); }

private:
    void points(std::size_t b, Block& out) const {
        const std::size_t j0 = b * block_;
        const std::size_t n = std::min(block_, count_ - j0);
        out.source_pos.resize(n);
        out.ratio.resize(n);
        out.intermediate.resize(n);
        constexpr std::size_t piece = 1024;
        pool::parallel_for((n + piece - 1) / piece, [&](std::size_t p) {
            const std::size_t end = std::min(n, (p + 1) * piece);
            for (std::size_t i = p * piece; i < end; ++i)
                formula_.at(first_ + static_cast<std::int64_t>(j0 + i), out.source_pos[i], out.ratio[i]);
        });
    }
    /// The running sum of the ratios from the block's first stretched position `u0`.
    static void sum(Block& blk, double u0) {
        blk.intermediate[0] = u0;
        for (std::size_t i = 1; i < blk.ratio.size(); ++i) blk.intermediate[i] = blk.intermediate[i - 1] + blk.ratio[i - 1];
    }

    /// `interp_axis` over the whole axes, from the source axis or from the stretched one.
    double interp(double x, bool from_source) const {
        const std::vector<double>& heads_from = from_source ? head_x_ : head_u_;
        const std::vector<double>& heads_to = from_source ? head_u_ : head_x_;
        // The heads as far as the first one above x, or all of them (the last stretched
        // position is known only once the scan has met it, maybe in this very call).
        scan_heads([&] { return heads_from.back() > x; });
        const double last_from = from_source ? last_x_ : last_u_;
        const double last_to = from_source ? last_u_ : last_x_;
        used_ = std::max<std::size_t>(used_, 1);
        if (x <= heads_from[0]) return x - heads_from[0] + heads_to[0];
        if (scanned_all() && x >= last_from) {
            used_ = blocks_;
            return x - last_from + last_to;
        }
        // The first element above x lies after the head of the last block whose head is not.
        const auto c = static_cast<std::size_t>(std::upper_bound(heads_from.begin(), heads_from.end(), x) -
                                                heads_from.begin());
        used_ = std::max(used_, std::min(c + 1, heads_from.size()));
        const std::shared_ptr<const Block> blk = block(c - 1);
        const std::vector<double>& from = from_source ? blk->source_pos : blk->intermediate;
        const std::vector<double>& to = from_source ? blk->intermediate : blk->source_pos;
        const auto b = static_cast<std::size_t>(std::upper_bound(from.begin() + 1, from.end(), x) - from.begin());
        const double f0 = from[b - 1], t0 = to[b - 1];
        double f1 = 0.0, t1 = 0.0;
        if (b < from.size()) {
            f1 = from[b];
            t1 = to[b];
        } else if (c < heads_from.size()) {
            f1 = heads_from[c];
            t1 = heads_to[c];
        } else {
            return t0;
        }
        const double span = f1 - f0;
        if (span > 0.0) return t0 + (x - f0) * (t1 - t0) / span;
        return t0;
    }

    /// Scans on, handing the blocks to nobody, until `done()` or every block is scanned.
    template <typename Done>
    void scan_heads(Done&& done) const {
        if (!head_u_.empty() && done()) return;
        scan([](std::size_t, const Block&) {}, done);
    }

    const AxisFormula& formula_;
    std::int64_t first_ = 0;
    std::size_t count_ = 0;
    std::size_t block_ = 2;
    std::size_t blocks_ = 0;
    double last_x_ = 0.0;
    // The scan so far.
    mutable std::vector<double> head_x_, head_u_;
    mutable double last_u_ = 0.0;
    mutable double x_before_ = -std::numeric_limits<double>::infinity(), u_before_ = x_before_;
    mutable double u_next_ = 0.0;
    mutable bool ordered_ = true;
    mutable std::size_t used_ = 0;  // blocks whose heads or values a read needed
    mutable std::vector<std::pair<std::size_t, std::shared_ptr<const Block>>> cache_;  // most recent last
};

/// Where a streamed region's samples go: straight into the whole output, or into a held part
/// that is handed on to a sink once it is final.
class StreamOutput {
public:
    explicit StreamOutput(std::span<float> whole) : whole_(whole), into_whole_(true) {}
    explicit StreamOutput(const PartSink& sink) : sink_(&sink) {}

    /// Makes samples before `end` writable; never moves the held samples while a read-out runs
    /// (the caller grows them only between read-outs).
    void reach(std::size_t end) {
        if (!into_whole_ && end > base_ + held_.size()) held_.resize(end - base_, 0.0f);
    }
    float& operator[](std::size_t k) { return into_whole_ ? whole_[k] : held_[k - base_]; }
    /// Hands on every sample before `end` not yet handed on.
    void pass(std::size_t end) {
        if (into_whole_ || end <= base_) return;
        const std::size_t n = std::min(end - base_, held_.size());
        (*sink_)(base_, std::span<const float>(held_).first(n));
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
        base_ += n;
    }
    /// Hands on nothing before `k` (a render resumed there).
    void start_at(std::size_t k) {
        if (into_whole_) return;
        held_.clear();
        base_ = k;
    }
    /// How many samples were handed on.
    std::size_t passed() const { return base_; }

    /// `count` samples from `k0`, written by `at(k)` and handed on a block at a time.
    template <typename At>
    void fill(std::size_t k0, std::size_t count, std::size_t block, At&& at) {
        for (std::size_t from = k0; from < k0 + count;) {
            const std::size_t to = std::min(k0 + count, from + std::max<std::size_t>(block, 1));
            reach(to);
            for (std::size_t k = from; k < to; ++k) (*this)[k] = at(k);
            pass(to);
            from = to;
        }
    }

private:
    std::span<float> whole_;
    bool into_whole_ = false;
    const PartSink* sink_ = nullptr;
    std::vector<float> held_;
    std::size_t base_ = 0;
};

/// Index of the first of `marks` (in position order) at or after `position`.
std::size_t mark_at_or_after(std::span<const psola::PitchMark> marks, double position) {
    return static_cast<std::size_t>(
        std::partition_point(marks.begin(), marks.end(), [&](const psola::PitchMark& m) { return m.position < position; }) -
        marks.begin());
}

/// The voiced mark `rank` places after the first at or after `position`, when it is there.
std::optional<std::size_t> mark_at(std::span<const psola::PitchMark> marks, double position, std::size_t rank) {
    const std::size_t i = mark_at_or_after(marks, position) + rank;
    if (i >= marks.size() || marks[i].position != position || !marks[i].voiced) return std::nullopt;
    return i;
}

/// Where a mark search may start so that the marks it finds past a later position are those
/// the search from the region's start finds. The search goes on from an unvoiced mark as it
/// would from the region's start (it carries nothing past one), so it may start at any
/// unvoiced mark found; but the edges of runs are extended (and unvoiced marks they cover
/// dropped) looking at the runs beside them, so the marks of the first run after the start,
/// and before it, may differ. A start is taken at the unvoiced mark before a run, with three
/// runs between it and the position and at least a second of source, far beyond any mark the
/// walk reads behind itself.
class MarkSearchStarts {
public:
    MarkSearchStarts() = default;
    /// From the marks as found, before their runs are extended.
    explicit MarkSearchStarts(std::span<const psola::PitchMark> found) {
        for (std::size_t i = 0; i + 1 < found.size(); ++i)
            if (!found[i].voiced && found[i + 1].voiced) starts_.push_back(found[i].position);
    }
    /// The latest start for a walk that goes on at `position`; NaN when there is none.
    double before(double position, double rate) const {
        constexpr std::ptrdiff_t runs = 3;
        const auto below = std::lower_bound(starts_.begin(), starts_.end(), position) - starts_.begin();
        const auto far = std::upper_bound(starts_.begin(), starts_.end(), position - rate) - starts_.begin();
        const std::ptrdiff_t k = std::min(below - runs, far - 1);
        return k >= 0 ? starts_[static_cast<std::size_t>(k)] : std::numeric_limits<double>::quiet_NaN();
    }

private:
    std::vector<double> starts_;
};

/// Everything after the margin, a long region streamed into `out` (`length` samples); false
/// when the walk reached back past what it had handed on or the axes are not ordered (the
/// caller renders whole, and passes on only what `out` had not yet handed on).
/// With `resume` it goes on from that checkpoint (kept from a render of the same region and
/// inputs, held the same way); with `keep` it keeps the checkpoints its walk hands.
bool render_streamed(const ContentRequest& request, std::int64_t m, const Streaming& streaming, StreamOutput& out,
                     const StreamCheckpoint* resume = nullptr, StreamCheckpoints* keep_at = nullptr) {
    // `resume` lies in `keep_at`, which the render may empty: the checkpoint is held meanwhile.
    std::shared_ptr<const StreamCheckpoint> holding;
    if (resume != nullptr && keep_at != nullptr)
        for (const auto& c : keep_at->kept)
            if (c.get() == resume) holding = c;
    const auto len = static_cast<std::size_t>(request.length);
    const ResampleConfig& config = request.config;
    const psola::SourceView& view = request.view;
    const double rate = view.sample_rate();
    SampleWindow window = request.window;
    const std::int64_t first = request.start - m;
    const auto mu = static_cast<std::size_t>(m);
    const AxisFormula formula{view, request.time_map, request.curves, config.sibilant_ramp_seconds * rate};
    AxisBlocks axes(formula, first, len + 2 * mu, streaming.axis_block);
    const std::size_t block = axes.block_size();

    // A caller that needs only the region's first `needed` samples (a window inside it) has
    // the walk end a little past them: the axes are scanned, and the pitch marks found, only as
    // far as the walk reaches, while every value is still the whole render's. The walk's reach
    // past the last needed sample is bounded in stretched positions (what it keeps behind
    // itself, a read-out's step, and a second, far beyond any grain, search or cycle it reads
    // around its position), so in output samples by the lowest pitch ratio; with finite curves both axes rise, as the scan of the
    // whole axes would find.
    double low_cents = 0.0, high_cents = 0.0;
    bool finite_curves = true;
    for (const float v : request.curves.pitch) {
        if (!std::isfinite(v)) finite_curves = false;
        low_cents = std::min(low_cents, static_cast<double>(v));
        high_cents = std::max(high_cents, static_cast<double>(v));
    }
    const double keep = std::max(streaming.keep_seconds, 0.0) * rate;
    const double reach = (keep + 2.0 * static_cast<double>(block) + rate + 8.0 * static_cast<double>(m)) /
                             std::exp2(low_cents / 1200.0) + 2.0 * static_cast<double>(m);
    const std::size_t count = len + 2 * mu;
    const double walk_end = static_cast<double>(mu) + static_cast<double>(request.needed) + reach;
    const bool prefix_allowed = finite_curves && request.needed < len && walk_end + 1.0 < static_cast<double>(count);

    // The first pass: what the whole render learns from the whole axes (in a prefix, what it
    // learns from the first blocks that tell a shifted, warped region).
    const double bypass_hi = std::exp2(config.bypass_cents / 1200.0), bypass_lo = std::exp2(-config.bypass_cents / 1200.0);
    const double quiet = std::exp2(config.quiet_bypass_cents / 1200.0);
    const double warp = rate * config.quiet_bypass_max_warp_seconds;
    bool bypass = true, quiet_axes = true;
    const auto visit = [&](std::size_t j0, const AxisBlocks::Block& blk) {
        for (std::size_t i = 0; i < blk.ratio.size(); ++i) {
            const double x = blk.source_pos[i], r = blk.ratio[i];
            const auto position = static_cast<double>(first + static_cast<std::int64_t>(j0 + i));
            if (!(r > bypass_lo && r < bypass_hi) || x != position) bypass = false;
            if (!(r < quiet && r > 1.0 / quiet) || !(std::abs(x - position) <= warp)) quiet_axes = false;
        }
    };
    // Checkpoints kept across a change of inputs serve only a render whose first pass decides
    // as theirs did, and that neither bypasses nor may be quiet (which reads all the marks).
    const bool recheck = resume != nullptr && keep_at != nullptr && keep_at->recheck;
    const auto let_all_go = [&] {
        if (keep_at != nullptr) {
            keep_at->let_go += keep_at->kept.size();
            keep_at->kept.clear();
        }
        resume = nullptr;
    };
    if (resume == nullptr || recheck) {
        const bool ordered =
            prefix_allowed ? axes.scan(visit, [&] { return !bypass && !quiet_axes; }) : axes.scan(visit);
        if (!ordered) return false;
    }
    if (recheck) {
        keep_at->recheck = false;
        if (bypass || quiet_axes || resume->bypass || resume->quiet_axes) let_all_go();
    }
    if (resume != nullptr) {
        axes.restore(*resume);
        bypass = resume->bypass;
        quiet_axes = resume->quiet_axes;
        // A render of all the region scans the rest of its axes, as one from the start does.
        if (!prefix_allowed && !axes.scan([](std::size_t, const AxisBlocks::Block&) {})) return false;
    }
    const bool prefix = prefix_allowed && !axes.scanned_all();
    // The axes rise: the body's source positions lie between its first and last.
    double body_lo = 0.0, body_hi = 0.0, unused_ratio = 0.0;
    formula.at(first + m, body_lo, unused_ratio);
    formula.at(first + m + static_cast<std::int64_t>(len) - 1, body_hi, unused_ratio);

    // Output sample k at element m + k, block by block, while `body` returns true.
    auto each_block = [&](std::size_t k0, std::size_t k1, auto&& body) {
        while (k0 < k1) {
            const std::size_t b = (mu + k0) / block;
            const std::shared_ptr<const AxisBlocks::Block> blk = axes.block(b);
            const std::size_t stop = std::min(k1, (b + 1) * block - mu);
            if (!body(blk, k0, stop, mu + k0 - b * block)) return;
            k0 = stop;
        }
    };

    // Source end extension: the walk reads the window's last part with its mirrored
    // continuation (`tail`) once it comes within the reach of the end, the tail reaching twice
    // that further back; a walk that starts inside the tail reads it from the start. The reach
    // is at least a second, far beyond any grain, search or cycle the walk reads around its
    // position. `at` reads either by whole positions.
    const std::size_t extra = source_end_extension(window, axes.last_source(), m, rate, config);
    std::vector<float> extended;
    SampleWindow tail = window;
    double tail_from = std::numeric_limits<double>::infinity();
    const std::int64_t window_end = window.start + static_cast<std::int64_t>(window.samples.size());
    if (extra > 0) {
        const double reach = std::max(streaming.keep_seconds, 1.0) * rate;
        const double switch_at = static_cast<double>(window_end) - reach;
        const double from = switch_at - 2.0 * reach;
        const std::int64_t first_kept = std::clamp<std::int64_t>(
            numeric::floor_to<std::int64_t>(from), window.start, window_end - 1);
        extended = mirrored(window.samples, extra, static_cast<std::size_t>(first_kept - window.start));
        tail = SampleWindow{extended, first_kept};
        const bool starts_inside = axes.first_source() - static_cast<double>(m) - reach >= from;
        tail_from = first_kept == window.start || starts_inside ? -std::numeric_limits<double>::infinity() : switch_at;
    }
    auto at = [&](std::int64_t x) { return x < window_end ? window.at(x) : tail.at(x); };
    // A walk goes on only where it turns to the continuation as it did.
    if (resume != nullptr && !numeric::same_value(resume->tail_from, tail_from)) let_all_go();

    auto copy_source = [&] {
        out.fill(0, len, block, [&](std::size_t k) { return at(request.start + static_cast<std::int64_t>(k)); });
    };
    if (bypass) {
        copy_source();
        return true;
    }

    psola::PsolaConfig marks_config = request.psola;
    marks_config.unvoiced_hop_seconds = config.unvoiced_mark_seconds;
    const double md = static_cast<double>(m);
    // The marks are found in order from the first: those up to the walk's end are the whole
    // render's. A prefix without a voiced mark finds them all (the first voiced one decides
    // the unvoiced lead).
    double marks_end = axes.last_source();
    if (prefix) formula.at(first + numeric::ceil_to<std::int64_t>(walk_end), marks_end, unused_ratio);
    const auto find_marks = [&](double from) {
        std::vector<psola::PitchMark> found =
            psola::matched_marks(view, request.samples, marks_config, from, marks_end + md);
        if (prefix && std::none_of(found.begin(), found.end(), [](const psola::PitchMark& mk) { return mk.voiced; }))
            found = psola::matched_marks(view, request.samples, marks_config, from, axes.last_source() + md);
        return found;
    };
    // A resumed render finds its marks from its checkpoint's search start, where it has one
    // (see `MarkSearchStarts`): from there on they are those found from the region's start.
    const double region_marks_from = axes.first_source() - md;
    const bool from_search_start = resume != nullptr && resume->marks_from > region_marks_from;
    std::vector<psola::PitchMark> marks = find_marks(from_search_start ? resume->marks_from : region_marks_from);
    if (marks.empty()) {
        each_block(0, len, [&](const auto& blk, std::size_t k0, std::size_t k1, std::size_t i0) {
            out.fill(k0, k1 - k0, k1 - k0, [&](std::size_t k) {
                return at(numeric::round_to<std::int64_t>(blk->source_pos[i0 + (k - k0)]));
            });
            return true;
        });
        return true;
    }

    std::vector<double> corr = cycle_correlation(request.samples, marks);
    // A resumed render goes on from a walk the render it resumes chose.
    if (resume == nullptr && config.quiet_bypass && quiet_axes &&
        mean_voiced_correlation(marks, corr) < config.quiet_bypass_periodicity) {
        copy_source();
        return true;
    }

    // Where the checkpoints this render keeps may have a later render start its mark search.
    MarkSearchStarts search_starts;
    if (keep_at != nullptr) search_starts = MarkSearchStarts(marks);
    std::optional<StretchInputs> inputs(std::in_place, request, marks, corr);
    // The walk goes on from the checkpoint's mark, found in these marks by its place.
    std::optional<WalkCheckpoint> walk_from;
    if (resume != nullptr) {
        std::optional<std::size_t> mark = mark_at(marks, resume->mark_position, resume->mark_rank);
        if (!mark && from_search_start) {
            // Not met where the search start promised: the marks from the region's start.
            marks = find_marks(region_marks_from);
            if (keep_at != nullptr) search_starts = MarkSearchStarts(marks);
            corr = cycle_correlation(request.samples, marks);
            inputs.emplace(request, marks, corr);
            mark = mark_at(marks, resume->mark_position, resume->mark_rank);
        }
        if (!mark) return false;
        walk_from = resume->walk;
        walk_from->mark = *mark;
    }
    const SincKernel& kernel = inputs->kernel;
    StretchPlan plan = inputs->plan(window, marks, corr, request);
    plan.axes = &axes;
    plan.tail = tail;
    plan.tail_from = tail_from;
    SteadyTables steady;
    const SourceReader read_source{window, kernel, extra > 0 ? &tail : nullptr};

    const auto first_voiced = std::find_if(marks.begin(), marks.end(), [](const psola::PitchMark& mk) { return mk.voiced; });
    bool lead = config.copy_unvoiced_lead && first_voiced != marks.end();
    double lead_at = lead ? first_voiced->position : 0.0;
    const double lead_fade = config.copy_unvoiced_lead_fade_seconds * rate;
    const Sibilants near(view.excluded(), body_lo, body_hi);
    const double sibilant_fade = config.sibilant_copy_fade_seconds * rate;
    const std::int64_t hw = kernel.half_width();

    // What one read-out reads: output samples k0 ... k1 - 1 of a block (element i0 of it for k0),
    // the first `lead_end` of them before the first voiced mark.
    struct Segment {
        std::shared_ptr<const AxisBlocks::Block> blk;
        std::size_t k0 = 0, k1 = 0, i0 = 0, lead_end = 0;
    };
    auto read_segments = [&](std::span<const Segment> segments, std::span<const TabledSpan> tabled,
                             std::span<const BandLimitedReader::Table> tables, std::span<const double> values,
                             double base, double at_origin) {
        for (const Segment& g : segments) {
            const AxisBlocks::Block& blk = *g.blk;
            const std::size_t pieces = (g.k1 - g.k0 + read_out_piece - 1) / read_out_piece;
            pool::parallel_for(pieces, [&](std::size_t piece) {
                BandLimitedReader exact(kernel), tabled_reader(kernel, tables);
                const std::size_t stop = std::min(g.k1, g.k0 + (piece + 1) * read_out_piece);
                read_runs(
                    exact, tabled_reader, tabled, values, g.k0 + piece * read_out_piece, stop,
                    [&](std::size_t k) {
                        const std::size_t i = g.i0 + (k - g.k0);
                        return std::pair{(blk.intermediate[i] - at_origin) - base, read_scale(blk.ratio[i])};
                    },
                    [&](std::size_t k, double read) {
                        const double x = blk.source_pos[g.i0 + (k - g.k0)];
                        float y = static_cast<float>(read);
                        if (k < g.lead_end) y = with_unvoiced_lead(y, x, lead_at, lead_fade, read_source);
                        if (!near.empty()) y = near.apply(y, x, sibilant_fade, read_source);
                        out[k] = y;
                    });
            });
        }
    };

    // The normalised signal from index `signal_base` on; output samples before `next` are
    // done or being read out. Each read-out runs beside the walk on a thread of its own with a
    // copy of the signal it reads, until the next one is ready.
    std::vector<double> signal;
    std::int64_t signal_base = 0;
    std::size_t next = 0;
    double origin = 0.0;
    std::optional<zandrel_vocrest_math::SideThread<void>> reading;
    auto finish_reading = [&] {
        if (!reading) return;
        auto done = reading->collect();
        reading.reset();
        (void)done;  // the read-out never stops early
    };

    auto read_out = [&](bool final) {
        const std::int64_t signal_end = signal_base + static_cast<std::int64_t>(signal.size());
        // A read takes 2 hw values around its position: those before the end, or all at the end.
        std::size_t end = next;
        double following = 0.0;
        bool more = false;
        each_block(next, len, [&](const auto& blk, std::size_t k0, std::size_t k1, std::size_t i0) {
            for (std::size_t k = k0; k < k1; ++k) {
                const double t = blk->intermediate[i0 + (k - k0)] - origin;
                if (!final && numeric::floor_to<std::int64_t>(t) + hw + 1 > signal_end) {
                    following = t;
                    more = true;
                    return false;
                }
                end = k + 1;
            }
            return true;
        });
        std::vector<Segment> segments;
        each_block(next, end, [&](const auto& blk, std::size_t k0, std::size_t k1, std::size_t i0) {
            // The source before the first voiced mark: up to the first sample at or after it.
            std::size_t lead_end = k0;
            if (lead) {
                while (lead_end < k1 && blk->source_pos[i0 + (lead_end - k0)] < lead_at) ++lead_end;
                if (lead_end < k1) lead = false;
            }
            segments.push_back(Segment{blk, k0, k1, i0, lead_end});
            return true;
        });
        // The scales a run's length around the samples read out tell which are tabulated.
        std::vector<TabledSpan> tabled;
        if (end > next) {
            const std::size_t a = next >= steady_run - 1 ? next - (steady_run - 1) : 0;
            const std::size_t b = std::min(len, end + steady_run - 1);
            std::vector<double> scales;
            scales.reserve(b - a);
            each_block(a, b, [&](const auto& blk, std::size_t k0, std::size_t k1, std::size_t i0) {
                for (std::size_t k = k0; k < k1; ++k) scales.push_back(read_scale(blk->ratio[i0 + (k - k0)]));
                return true;
            });
            tabled = steady_spans(scales, a, next, end);
        }
        std::vector<BandLimitedReader::Table> tables = steady.of(tabled, kernel);
        const std::size_t read = next;
        next = end;
        finish_reading();
        // What the finished read-outs wrote is final; the next one writes up to `end`.
        out.pass(read);
        out.reach(end);
        if (!segments.empty()) {
            reading.emplace([&read_segments, segments = std::move(segments), tabled = std::move(tabled),
                             tables = std::move(tables), values = signal, base = static_cast<double>(signal_base),
                             at_origin = origin] { read_segments(segments, tabled, tables, values, base, at_origin); },
                            "zv-read-out");
        }
        // Later reads start no earlier than the next one's first value.
        if (more) {
            const std::int64_t keep_from = std::min(
                std::max(numeric::floor_to<std::int64_t>(following) + 1 - hw, signal_base), signal_end);
            signal.erase(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(keep_from - signal_base));
            signal_base = keep_from;
        }
    };

    if (resume != nullptr) {
        signal = resume->signal;
        signal_base = resume->signal_base;
        next = resume->next;
        origin = resume->origin;
        lead = resume->lead;
        lead_at = resume->lead_at;
        out.start_at(next);
    }

    bool enough = false;
    StretchSink sink;
    if (keep_at != nullptr) {
        sink.checkpoint_every = std::max(keep_at->every_seconds, 0.0) * rate;
        sink.checkpoint = [&](const WalkCheckpoint& walk) {
            // What the running read-out writes is done once it ends.
            finish_reading();
            auto& kept = keep_at->kept;
            const auto place = std::partition_point(kept.begin(), kept.end(), [&](const auto& c) { return c->next < next; });
            if (place != kept.end() && (*place)->next == next) return;
            auto at = std::make_shared<StreamCheckpoint>();
            at->walk = walk;
            at->axis_block = streaming.axis_block;
            at->keep_seconds = streaming.keep_seconds;
            axes.save(*at);
            at->signal = signal;
            at->signal_base = signal_base;
            at->next = next;
            at->origin = origin;
            at->lead = lead;
            at->lead_at = lead_at;
            at->mark_position = marks[walk.mark].position;
            at->mark_rank = walk.mark - mark_at_or_after(marks, at->mark_position);
            at->marks_from = search_starts.before(at->mark_position, rate);
            if (std::isnan(at->marks_from) && resume != nullptr) at->marks_from = resume->marks_from;
            at->bypass = bypass;
            at->quiet_axes = quiet_axes;
            at->tail_from = tail_from;
            kept.insert(place, std::move(at));
            thin_out(kept, next, keep_at->dense_seconds * rate);
        };
    }
    sink.enough = &enough;
    sink.keep = std::max<std::int64_t>(numeric::ceil_to<std::int64_t>(streaming.keep_seconds * rate), 0);
    sink.step = static_cast<std::int64_t>(block);
    sink.take = [&](Stretched& st, std::int64_t end) {
        origin = static_cast<double>(st.origin);
        const auto n = static_cast<std::size_t>(end - st.base);
        signal.reserve(signal.size() + n);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = st.sum[i] + st.correction[i];
            signal.push_back(st.weight[i] > 1e-6 ? v / st.weight[i] : 0.0);
        }
        const auto gone = static_cast<std::ptrdiff_t>(n);
        st.sum.erase(st.sum.begin(), st.sum.begin() + gone);
        st.weight.erase(st.weight.begin(), st.weight.begin() + gone);
        st.correction.erase(st.correction.begin(), st.correction.begin() + gone);
        st.base = end;
        read_out(end == st.size());
        // Once the samples the caller needs are being read out, the walk goes no further.
        if (next >= request.needed) enough = true;
    };
    // A prefix's walk ends long before the last stretched position, which is not scanned: it is
    // given one past every position the axes can reach (the record's length only bounds writes
    // near the end).
    const double last_stretched =
        prefix ? axes.first_stretched() + static_cast<double>(count) * std::exp2(high_cents / 1200.0) * 1.001 + 1.0
               : axes.last_stretched();
    const Stretched st =
        stretch(axes.first_stretched(), last_stretched, plan, &sink, walk_from ? &*walk_from : nullptr);
    finish_reading();
    // A prefix's scan that met axes that do not rise (which finite curves and a monotone time
    // map never give) renders the rest whole, as a full scan would have rendered all of it.
    if (st.lost || !axes.ordered()) return false;
    out.pass(len);
    return true;
}

/// Whether `render_content_held` streams the request's region: the margin when it does.
std::optional<std::int64_t> streamed_margin(const ContentRequest& request, const Streaming& streaming) {
    const auto margin = margin_samples(request.view.sample_rate(), request.psola.min_f0);
    if (!margin || request.length == 0) return std::nullopt;
    const std::uint64_t e = request.length + 2 * static_cast<std::uint64_t>(*margin);
    if (streaming.axis_block == 0 || e < 2 * static_cast<std::uint64_t>(streaming.axis_block)) return std::nullopt;
    return margin;
}

}  // namespace

std::vector<float> render_content(const ContentRequest& request) { return render_content_held(request, Streaming{}); }

std::vector<float> render_content_held(const ContentRequest& request, const Streaming& streaming, bool* streamed) {
    if (streamed != nullptr) *streamed = false;
    const auto len = static_cast<std::size_t>(request.length);
    if (len == 0) return {};
    const auto margin = margin_samples(request.view.sample_rate(), request.psola.min_f0);
    if (!margin) {
        // No finite margin: the time-mapped window without pitch change.
        std::vector<double> positions(len);
        for (std::size_t k = 0; k < len; ++k)
            positions[k] = request.time_map.inverse(static_cast<double>(request.start + static_cast<std::int64_t>(k)));
        return warped_copy(request.window, positions);
    }
    if (streamed_margin(request, streaming)) {
        std::vector<float> samples(len, 0.0f);
        StreamOutput out{std::span<float>(samples)};
        if (render_streamed(request, *margin, streaming, out)) {
            if (streamed != nullptr) *streamed = true;
            return samples;
        }
    }
    return render_whole(request, *margin);
}

void render_content_into(const ContentRequest& request, std::span<float> out) {
    const auto len = static_cast<std::size_t>(request.length);
    if (len == 0 || out.empty()) return;
    const Streaming streaming;
    if (out.size() >= len) {
        if (const auto margin = streamed_margin(request, streaming)) {
            StreamOutput into{out.first(len)};
            if (render_streamed(request, *margin, streaming, into)) return;
        }
    }
    const std::vector<float> rendered = render_content(request);
    std::copy_n(rendered.begin(), std::min(rendered.size(), out.size()), out.begin());
}

void same_samples_at(StreamCheckpoints& store, std::span<const float> samples) {
    if (!store.inputs) return;
    if (store.inputs.use_count() != 1) store.inputs = std::make_shared<StreamInputs>(*store.inputs);
    StreamInputs& moved = *store.inputs;
    if (moved.window == moved.samples && moved.window_size == moved.samples_size && moved.window_start == 0) {
        moved.window = samples.data();
        moved.window_size = samples.size();
    }
    moved.samples = samples.data();
    moved.samples_size = samples.size();
}

void render_content_parts(const ContentRequest& request, const PartSink& sink, const Streaming& streaming) {
    if (request.length == 0) return;
    std::size_t passed = 0;
    if (const auto margin = streamed_margin(request, streaming)) {
        // The latest checkpoint that needs nothing before `from` and was held as this render is.
        const StreamCheckpoint* resume = nullptr;
        if (streaming.checkpoints != nullptr) keep_for(*streaming.checkpoints, request, *margin);
        if (streaming.checkpoints != nullptr)
            for (const auto& c : streaming.checkpoints->kept)
                if (c->next > 0 && c->next <= streaming.from && c->axis_block == streaming.axis_block &&
                    c->keep_seconds == streaming.keep_seconds)
                    resume = c.get();
        StreamOutput out{sink};
        if (render_streamed(request, *margin, streaming, out, resume, streaming.checkpoints)) return;
        passed = out.passed();
    }
    // Rendered whole. Up to where the stream reached back its walk was the whole render's step
    // for step, and a walk reaches back only a little past `keep`, short of what the read-outs
    // already handed on read; so what was handed on stands and the rest follows from the whole.
    const std::vector<float> whole = render_content_held(request, Streaming{0, streaming.keep_seconds});
    if (passed < whole.size()) sink(passed, std::span<const float>(whole).subspan(passed));
}

std::vector<float> render(std::span<const float> samples, const psola::SourceView& view,
                          const timemap::TimeMap& time_map, const pitch::ShiftCurves& curves,
                          std::span<const SampleSpan> protected_spans, std::int64_t start,
                          std::uint64_t length, const psola::PsolaConfig& psola, const ResampleConfig& config) {
    return render_content(ContentRequest{samples, SampleWindow{samples, 0}, view, time_map, curves, protected_spans,
                                         start, length, psola, config});
}

}  // namespace zandrel_vocrest_render::resample
