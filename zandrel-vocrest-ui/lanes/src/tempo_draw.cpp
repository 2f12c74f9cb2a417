// The tempo lane's drawing: the fitted tempo range, the tempo scale, the beat grid, the stepped
// curve, the bar strip and the region band. Every loop over beats, bars or labels is bounded,
// whatever view or map a remote command has set.
#include "tempo_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_ui::tempo_pane {
namespace {

/// Most bar lines the strip lists besides the signature changes.
constexpr std::int64_t max_bars = 1000;

}  // namespace

// Takes the lowest and highest tempo of the map, widens the range to at least min_span around its
// middle, then adds margin, a fraction of that width, at either end. Levels 100 and 140 with
// margin 0.1 and min_span 20 give w = 40, so bottom = 120 - 20 - 4 = 96 and span = 1.2 * 40 = 48.
BpmView BpmView::fit(const TempoMap& map, double margin, double min_span, double max_bpm) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    auto take = [&](double bpm) {
        // A non-finite tempo would stretch the range without bound, so it takes no part.
        if (!std::isfinite(bpm)) return;
        bpm = numeric::nan_min(bpm, max_bpm);
        lo = std::min(lo, bpm);
        hi = std::max(hi, bpm);
    };
    const auto& points = map.points;
    // Each segment is sampled at its middle, clear of the points where the tempo steps. Starting
    // at 1 keeps i - 1 valid and runs no turn for an empty list.
    for (std::size_t i = 1; i < points.size(); ++i) take(map.bpm_at((points[i - 1].sample + points[i].sample) * 0.5));
    if (!points.empty()) take(map.bpm_at(points.front().sample));
    // With no finite sample lo is still +infinity and hi -infinity; the view then centres on half
    // of max_bpm.
    if (!(lo <= hi)) lo = hi = max_bpm / 2.0;
    double w = hi - lo;
    if (!(w >= min_span)) w = min_span;
    return {(lo + hi) / 2.0 - w / 2.0 - w * margin, (2.0 * margin + 1.0) * w};
}

// Picks the smallest listed step whose labels lie at least spacing points apart. Span 48 over
// height 200 with spacing 30 gives raw = 7.2, so the step is 10 and labels fall about 42 points
// apart.
double scale_step(double span, double height, double spacing) {
    const double raw = spacing * span / std::max(height, 1.0);
    if (!std::isfinite(raw)) return 1000.0;
    static constexpr double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500};
    for (const double s : steps)
        if (s >= raw) return s;
    // Past 500 the step is the next power of ten: raw = 1200 gives 10000.
    return std::pow(10.0, std::ceil(std::log10(raw)));
}

void bpm_scale(const toolkit::Painter& p, Rect rect, const lanes::LaneColours& colours, double bottom, double span,
               float spacing) {
    p.fill_rect(rect, 0.0f, colours.ruler_background);
    const double h = rect.height();
    if (!(h > 0.0) || !(span > 0.0)) return;
    const double step = scale_step(span, h, spacing);
    // Labels are whole multiples of the step inside the view: bottom 96, span 48 and step 10 give
    // first = 10 and last = 14, that is 100 to 140.
    const double first = std::ceil(bottom / step), last = std::floor((bottom + span) / step);
    if (!(first <= last)) return;
    // The step keeps labels `spacing` apart, so a column holds few of them; the cap guards
    // against spans the step rule cannot follow.
    const auto count = static_cast<std::int64_t>(std::min(last - first + 1.0, 512.0));
    for (std::int64_t k = 0; k < count; ++k) {
        // Multiplied out anew for each label, so rounding errors do not add up along the column.
        const double v = (first + static_cast<double>(k)) * step;
        const float y = static_cast<float>(rect.max.y - (v - bottom) / span * h);
        p.line({rect.max.x - 5.0f, y}, {rect.max.x, y}, 1.0f, colours.ruler_text);
        char text[48];
        if (step < 1.0)
            std::snprintf(text, sizeof text, "%.1f", v);
        else
            std::snprintf(text, sizeof text, "%.0f", v);
        p.text({rect.max.x - 7.0f, y}, Anchor::right_centre, {Family::proportional, 9.0f}, colours.ruler_text, text);
    }
}

// Chooses every stride-th beat so that lines stay about min_dist apart; line k stands on beat
// (first + k) * stride. With w = 4 and min_dist = 10 the stride is 3, and beats 7 to 20 give first
// = 3 and last = 6, so lines on 9, 12, 15 and 18.
BeatLines beat_lines(const TimeAxis& axis, const TempoMap& map, float min_dist) {
    const double first_sample = axis.start, last_sample = axis.start + axis.length;
    const std::int64_t b0 = numeric::floor_to<std::int64_t>(map.sample_to_beat(first_sample));
    const std::int64_t b1 = numeric::ceil_to<std::int64_t>(map.sample_to_beat(last_sample));
    if (b1 < b0) return {};
    // The width of beat 0 to 1 stands for the whole map, so lines come closer or wider where the
    // tempo differs. The floor of 0.01 keeps min_dist / w from dividing by zero.
    const double w = std::max(std::abs(static_cast<double>(axis.x_of(map.beat_to_sample(1.0)) -
                                                           axis.x_of(map.beat_to_sample(0.0)))),
                              0.01);
    std::int64_t stride = w >= min_dist ? 1 : numeric::ceil_to<std::int64_t>(min_dist / w);
    const double beats = static_cast<double>(b1) - static_cast<double>(b0);
    // A view of 10000 beats forces a stride of at least 5, however wide a beat measures.
    stride = std::max(stride, numeric::saturating_cast<std::int64_t>(std::floor(beats / 2000.0)));
    if (stride < 2) stride = 1;
    // Counting in multiples of the stride from beat 0, not from the view's left edge, keeps the
    // same beats marked while the view scrolls.
    const std::int64_t first = numeric::ceil_to<std::int64_t>(static_cast<double>(b0) / static_cast<double>(stride));
    const std::int64_t last = numeric::floor_to<std::int64_t>(static_cast<double>(b1) / static_cast<double>(stride));
    if (last < first) return {};
    // At most 4000 lines whatever the strides give.
    const auto count =
        static_cast<std::int64_t>(std::min(static_cast<double>(last) - static_cast<double>(first) + 1.0, 4000.0));
    return {first, count, stride};
}

void beat_grid(const toolkit::Painter& p, Rect rect, const TimeAxis& axis, const TempoMap& map, std::uint32_t bar_length,
               const lanes::LaneColours& colours, float min_dist) {
    const BeatLines lines = beat_lines(axis, map, min_dist);
    // A bar length of 0 or 1 marks each line as a downbeat and keeps the divisor of the remainder
    // above zero.
    const std::int64_t per_bar = bar_length >= 2 ? bar_length : 1;
    for (std::int64_t k = 0; k < lines.count; ++k) {
        const std::int64_t b = (lines.first + k) * lines.stride;
        const float x = axis.x_of(map.beat_to_sample(static_cast<double>(b)));
        // The Euclidean remainder also holds before beat 0: in bars of 4, beat -4 gives 0 and beat
        // -3 gives 1.
        const bool downbeat = numeric::euclid_rem(b, per_bar) == 0;
        p.line({x, rect.min.y}, {x, rect.max.y}, 1.0f, downbeat ? colours.ruler_line : colours.grid_line);
    }
}

// Cuts the range at the tempo points inside it and gives each piece the tempo at its middle.
// Points at 0, 1000 and 2000 with a range of 500 to 1500 give the spans 500 to 1000 and 1000 to
// 1500.
std::vector<CurveSpan> curve_spans(const TempoMap& map, double first, double last) {
    std::vector<double> cuts{first};
    const auto& points = map.points;
    // Only the points in view: the list is sorted by sample.
    auto from = std::upper_bound(points.begin(), points.end(), first,
                                 [](double s, const zandrel_vocrest_model::TempoPoint& q) { return s < q.sample; });
    for (auto it = from; it != points.end() && it->sample < last; ++it) cuts.push_back(it->sample);
    cuts.push_back(last);
    std::vector<CurveSpan> spans;
    // Points on the same sample, or a range with last at or below first, leave pieces without
    // width, which are dropped.
    for (std::size_t i = 1; i < cuts.size(); ++i)
        if (cuts[i] > cuts[i - 1]) spans.push_back({cuts[i - 1], cuts[i], map.bpm_at((cuts[i - 1] + cuts[i]) * 0.5)});
    return spans;
}

void draw_curve(const toolkit::Painter& p, Rect rect, const TimeAxis& axis, const TempoMap& map, Colour colour,
                double bottom, double span) {
    if (!(rect.min.y <= rect.max.y) || !(span > 0.0)) return;
    const double h = rect.height();
    std::optional<float> previous;
    // One level per segment in view: at most one per point of width, or the spans cut there
    // would be thinner than a pixel.
    const auto spans = curve_spans(map, axis.start, axis.start + axis.length);
    const std::size_t limit = 16384;
    for (std::size_t i = 0; i < spans.size() && i < limit; ++i) {
        const CurveSpan& s = spans[i];
        // A level outside the view runs along the nearer edge instead of vanishing; the check at
        // the top ensures that the clamp's bounds are in order.
        const float y = numeric::clamp(static_cast<float>(rect.max.y - (s.bpm - bottom) / span * h), rect.min.y,
                                       rect.max.y);
        const float xa = axis.x_of(s.first), xb = axis.x_of(s.last);
        // The vertical riser joins two levels; the first span has no level before it and so gets
        // none.
        if (previous) p.line({xa, *previous}, {xa, y}, 1.5f, colour);
        p.line({xa, y}, {xb, y}, 2.0f, colour);
        previous = y;
    }
}

// Lists every stride-th bar in view plus the bars with a signature change, sorted and without
// duplicates. It works on the document's own tempo, not on a file's, and strip_input takes the
// same list for its hit tests.
std::vector<VisibleBar> visible_bars(const Session& session, const TimeAxis& axis, float min_dist) {
    const auto& document = session.document;
    const auto& map = document.tempo;
    const auto& signatures = document.time_signatures;
    const std::int32_t first = signatures.beat_to_bar(map.sample_to_beat(axis.start)).bar;
    const std::int32_t last = signatures.beat_to_bar(map.sample_to_beat(axis.start + axis.length)).bar;
    auto x_of_bar = [&](std::int32_t bar) { return axis.x_of(map.beat_to_sample(signatures.bar_to_beat(bar))); };
    // Adding 1 to the largest bar number would overflow; the width is then 0 and the floor below
    // takes over.
    const std::int32_t next = first == std::numeric_limits<std::int32_t>::max() ? first : first + 1;
    const double w = std::max(std::abs(static_cast<double>(x_of_bar(next) - x_of_bar(first))), 0.01);
    std::int64_t stride = w >= min_dist ? 1 : numeric::saturating_cast<std::int32_t>(std::ceil(min_dist / w));
    stride = std::max(stride, (std::int64_t{last} - first) / max_bars);
    if (stride < 2) stride = 1;
    std::vector<VisibleBar> bars;
    std::vector<std::int32_t> listed;
    if (last >= first) {
        // Rounds first up to a multiple of the stride. With stride 4, bar 7 gives 8 and bar -6
        // gives -4, where a division truncating towards zero would give 0 and skip -4.
        const std::int64_t from = numeric::euclid_div(std::int64_t{first} + stride - 1, stride) * stride;
        // The counter has 64 bits, so stepping past a last bar near the 32-bit limit cannot
        // overflow.
        for (std::int64_t b = from; b <= last && static_cast<std::int64_t>(listed.size()) <= max_bars + 1; b += stride)
            listed.push_back(static_cast<std::int32_t>(b));
    }
    // Changes are listed whatever the stride, so thinning out the bars does not hide a signature.
    for (const auto& change : signatures.changes)
        if (change.bar >= first && change.bar <= last) listed.push_back(change.bar);
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    bars.reserve(listed.size());
    for (const std::int32_t bar : listed) bars.push_back({bar, x_of_bar(bar)});
    return bars;
}

void draw_strip(const toolkit::Painter& p, Rect rect, const std::vector<VisibleBar>& bars, const Session& session,
                const lanes::LaneColours& colours) {
    p.fill_rect(rect, 0.0f, colours.ruler_background);
    const auto& changes = session.document.time_signatures.changes;
    for (const VisibleBar& bar : bars) {
        const auto c = std::find_if(changes.begin(), changes.end(), [&](const auto& s) { return s.bar == bar.bar; });
        const bool has = c != changes.end();
        p.line({bar.x, rect.min.y}, {bar.x, rect.max.y}, has ? 2.0f : 1.0f, has ? colours.highlight : colours.ruler_text);
        char text[48];
        const toolkit::Vec2 at{bar.x + 3.0f, rect.centre().y};
        if (has) {
            std::snprintf(text, sizeof text, "%u/%u", c->numerator, c->denominator);
            p.text(at, Anchor::left_centre, {Family::proportional, 10.0f},
                   c->is_auto ? Colour{120, 120, 120, 255} : colours.label_text, text);
        } else {
            // Bars count from 0 and are shown from 1; widening before the addition avoids overflow
            // at the largest bar.
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(bar.bar) + 1);
            p.text(at, Anchor::left_centre, {Family::proportional, 9.0f}, colours.ruler_text, text);
        }
    }
}

// Region starts are samples of the file, and origin moves them onto the timeline. Region 0 is left
// out, as no region lies before it to form a boundary.
std::vector<std::pair<std::size_t, float>> region_handles(const TimeAxis& axis, const FileTempo& file, double origin) {
    std::vector<std::pair<std::size_t, float>> handles;
    for (std::size_t i = 1; i < file.regions.size(); ++i)
        handles.emplace_back(i, axis.x_of(file.regions[i].start + origin));
    return handles;
}

void draw_regions(const toolkit::Painter& p, Rect rect, const TimeAxis& axis, const FileTempo& file,
                  const lanes::LaneColours& colours, double origin) {
    p.fill_rect(rect, 0.0f, colours.ruler_background);
    for (const auto& [index, x] : region_handles(axis, file, origin)) {
        // A handle reaches 3 points to each side of x, so it is skipped only once it lies wholly
        // outside the band.
        if (x < rect.min.x - 3.0f || x > rect.max.x + 3.0f) continue;
        p.fill_rect({{x - 3.0f, rect.min.y + 1.0f}, {x + 3.0f, rect.max.y - 1.0f}}, 1.0f, Colour{0, 0, 0, 255});
    }
}

}  // namespace zandrel_vocrest_ui::tempo_pane
