/*
 * Builds and queries a piecewise linear map between source and output sample positions, held as a
 * list of anchors with the source position in column 0 and the output position in column 1.
 * build_with_frames turns each note's timing and attack-speed edits into raw anchors, sorts them
 * by source position and drops those that would break strict growth in either column. The lookups
 * depend on that order, and treat the ranges outside the end anchors as plain shifts at unit
 * speed. An empty list is the identity map, which is the result when no note has a timing edit or
 * a large enough attack edit.
 */
#include "zandrel_vocrest_render/timemap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/contract.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::timemap {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

namespace {

// The largest move of a note edge or time handle the map takes, either way: a minute at the
// source's rate. A stored delta beyond it is rendered at it, so that no project makes the
// output (and the time and memory to render it) grow without bound.
constexpr std::int64_t max_delta_seconds = 60;

std::int64_t held_delta(std::int64_t delta, std::uint32_t sample_rate) {
    // A rate of 0 counts as 1, so the bound never shrinks to nothing. At 48000 the limit is
    // 2,880,000 samples either way.
    const std::int64_t bound = max_delta_seconds * std::max<std::int64_t>(sample_rate, 1);
    return std::clamp(delta, -bound, bound);
}

// A source position moved by an edit delta, the delta held to the bound.
std::int64_t edited_position(std::int64_t position, std::int64_t delta, std::uint32_t sample_rate) {
    return zandrel_vocrest_model::add_positions(position, held_delta(delta, sample_rate));
}

// Finite ends for the open ranges in changed_spans. At 2^61 even the distance between the two
// still fits in 64 bits.
constexpr std::int64_t far_before = -(std::int64_t{1} << 61);
constexpr std::int64_t far_after = (std::int64_t{1} << 61) - 1;

// The attack speed is not counted here; build_with_frames tests it separately through attack_warp.
bool has_timing_edit(const Note& note) {
    return !note.edits.time.handles.empty() || note.edits.time.start_delta != 0 || note.edits.time.end_delta != 0;
}

/// The value of the attack end-shift table at a speed: end values outside, linear between.
double end_shift_at(const std::vector<std::pair<double, double>>& table, double speed_pct) {
    if (table.empty()) return 0.0;
    // The table may come in any order, so a copy is sorted.
    std::vector<std::pair<double, double>> rows = table;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return numeric::total_cmp(a.first, b.first) < 0; });
    // Written as a negated test so that a NaN speed also takes the first row.
    if (!(speed_pct > rows.front().first)) return rows.front().second;
    if (speed_pct > rows.back().first) return rows.back().second;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (speed_pct <= rows[i].first) {
            const auto& [x0, y0] = rows[i - 1];
            const auto& [x1, y1] = rows[i];
            // The previous row lies below the speed and this one at or above it. With rows (30,
            // 0.01) and (60, 0.03), a speed of 45 gives 0.02.
            const double gap = std::max(x1 - x0, 1e-9);
            return y0 + (y1 - y0) * (speed_pct - x0) / gap;
        }
    }
    return rows.back().second;
}

double lerp_at_60(double first, double at_60, double t) { return first + t * (at_60 - first); }

}  // namespace

// Column 0 maps source to output and column 1 maps back. With anchors (0, 0) and (100, 200), x =
// 50 gives 100 by column 0 and 25 by column 1, and x = 150 by column 0 gives 250, because past the
// last anchor only the shift is kept.
double interp(std::span<const Anchor> anchors, std::size_t column, double x) {
    ZANDREL_VOCREST_ASSERT(column <= 1, "time map column must be 0 or 1");
    if (anchors.empty()) return x;
    const std::size_t other = 1 - column;
    const Anchor& first = anchors.front();
    const Anchor& last = anchors.back();
    if (x <= first[column]) return x - first[column] + first[other];
    if (x >= last[column]) return x - last[column] + last[other];
    // The two returns above have dealt with the outer ranges, so for an x between the end anchors
    // there is an anchor on each side to read.
    const auto upper = std::upper_bound(anchors.begin(), anchors.end(), x,
                                        [column](double v, const Anchor& a) { return v < a[column]; });
    const Anchor& b = *upper;
    const Anchor& a = *(upper - 1);
    const double span = b[column] - a[column];
    if (!(span > 0.0)) return a[other];
    return a[other] + (x - a[column]) * (b[other] - a[other]) / span;
}

std::int64_t TimeMap::forward_index(double x) const { return numeric::round_to<std::int64_t>(forward(x)); }

// Gives output samples per source sample, so 2 means the sound lasts twice as long. At an anchor
// it reports the segment that starts there.
double TimeMap::slope_at(double x) const {
    if (anchors.size() < 2) return 1.0;
    // Outside the anchors interp only shifts, hence a slope of 1. The last anchor counts as
    // outside, since no segment starts at it.
    if (x < anchors.front()[0] || x >= anchors.back()[0]) return 1.0;
    const auto upper = std::upper_bound(anchors.begin(), anchors.end(), x,
                                        [](double v, const Anchor& a) { return v < a[0]; });
    std::size_t i = static_cast<std::size_t>(upper - anchors.begin());
    i = i == 0 ? 0 : i - 1;
    i = std::min(i, anchors.size() - 2);
    const double ds = anchors[i + 1][0] - anchors[i][0];
    if (!(ds != 0.0)) return 1.0;
    return (anchors[i + 1][1] - anchors[i][1]) / ds;
}

// Checking the anchors is enough: the map is linear between them and a pure shift outside, so
// nothing moves if none of them does. An empty list passes too.
bool TimeMap::is_identity() const {
    return std::all_of(anchors.begin(), anchors.end(), [](const Anchor& a) { return a[0] == a[1]; });
}

// Returns the slice from the last anchor before a to the first one after b, so that interpolating
// source positions within a to b gives the same result as the full list. With source positions 0,
// 10, 20, 30 and the range 12 to 18, it returns the anchors at 10 and 20.
std::vector<Anchor> TimeMap::anchors_near(double a, double b) const {
    if (anchors.empty()) return {};
    std::size_t from = 0;
    for (std::size_t i = 0; i < anchors.size(); ++i)
        if (anchors[i][0] < a) from = i;
    std::size_t to = anchors.size() - 1;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        if (anchors[i][0] > b) {
            to = i;
            break;
        }
    }
    // When b lies well below a, the end index can land before the start index; the slice then
    // holds a single anchor.
    if (to < from) to = from;
    return std::vector<Anchor>(anchors.begin() + static_cast<std::ptrdiff_t>(from),
                               anchors.begin() + static_cast<std::ptrdiff_t>(to) + 1);
}

// Lists the source ranges whose output position differs from the source. A segment counts if
// either end has moved, and bounds are rounded outwards to cover partly affected samples. Anchors
// (0, 0), (100, 150), (200, 200) give the single span 0 to 200.
std::vector<SampleSpan> TimeMap::changed_spans() const {
    std::vector<SampleSpan> spans;
    auto add = [&spans](std::int64_t start, std::int64_t end) {
        const SampleSpan span = SampleSpan::make(start, end);
        // Spans arrive in ascending order, so comparing with the last one is enough to merge those
        // that touch or overlap.
        if (!spans.empty() && span.start <= spans.back().end) {
            spans.back().end = std::max(spans.back().end, span.end);
            return;
        }
        spans.push_back(span);
    };
    auto moved = [](const Anchor& a) { return a[0] != a[1]; };
    if (anchors.empty()) return spans;
    // A moved end anchor shifts everything beyond it, so the change runs on to the far limit.
    if (moved(anchors.front())) add(far_before, numeric::ceil_to<std::int64_t>(anchors.front()[0]));
    for (std::size_t i = 0; i + 1 < anchors.size(); ++i) {
        if (moved(anchors[i]) || moved(anchors[i + 1]))
            add(numeric::floor_to<std::int64_t>(anchors[i][0]), numeric::ceil_to<std::int64_t>(anchors[i + 1][0]));
    }
    if (moved(anchors.back())) add(numeric::floor_to<std::int64_t>(anchors.back()[0]), far_after);
    return spans;
}

double shift_cents(const Note& note) {
    // A forced pitch replaces the analysed centre, and the offset is added on top: offset 10,
    // forced 6000 and centre 5970 give a shift of 40 cents.
    double shift = note.edits.pitch_offset_cents;
    if (note.edits.assignment.forced_pitch_cents)
        shift += static_cast<double>(*note.edits.assignment.forced_pitch_cents) - note.analysed.centre_cents;
    // The bound the engines hold shifts to (pitch.h): a larger stored shift renders as it.
    constexpr double bound = zandrel_vocrest_model::max_pitch_shift_cents;
    return numeric::clamp(shift, -bound, bound);
}

// The ratio of the new pitch period to the old one: 1200 cents up gives 0.5, 1200 down gives 2.
double warp_factor(const Note& note) {
    const double shift = shift_cents(note);
    if (!std::isfinite(shift)) return 1.0;
    return std::exp2(-shift / 1200.0);
}

// Output length over source length for the attack: a speed of 50 gives 0.5 and -50 gives 2. The
// clamp to 99 either way keeps the divisor above zero and the factor between 0.01 and 100.
double attack_warp(const Note& note) {
    const double p = numeric::clamp(static_cast<double>(note.edits.time.attack_speed_pct), -99.0, 99.0) / 100.0;
    if (p != p) return 1.0;
    return p > 0.0 ? 1.0 - p : 1.0 / (1.0 + p);
}

// Finds the source position up to which a stretched note's beginning should play at its own speed.
double protect_end(const Note& note, const TimeMapConfig& config, std::uint32_t sample_rate) {
    const double rate = sample_rate;
    const double start = static_cast<double>(note.span.start);
    const double end = static_cast<double>(note.span.end);
    const double lim = start + std::max(config.sibilant_start_seconds * rate, 1.0);
    // NaN marks that no early sibilant was found; the isfinite test below then falls back to the
    // start point, or to the note start.
    double sibilant_end = std::numeric_limits<double>::quiet_NaN();
    for (const SampleSpan& s : note.analysed.sibilants) {
        if (static_cast<double>(s.start) <= lim) sibilant_end = numeric::nan_max(sibilant_end, static_cast<double>(s.end));
    }
    double base = 0.0;
    if (std::isfinite(sibilant_end) && sibilant_end < end) {
        base = sibilant_end;
    } else if (note.analysed.start_point) {
        base = std::max(start, static_cast<double>(*note.analysed.start_point));
    } else {
        base = start;
    }
    const double low = std::max(base + config.protect_after_start_point_seconds * rate,
                                start + config.transient_seconds * rate);
    // Leaves room for the stretch: with start 0, end 1000, a share of 0.5 and a transient of 100
    // samples, the cap is min(500, 800) = 500. On a very short note it can fall before the start,
    // which is why stretch_protect_anchor clamps the result.
    const double cap = std::min(start + config.protect_max_note_share * (end - start),
                                end - 2.0 * config.transient_seconds * rate);
    return std::min(low, cap);
}

SampleSpan protected_start_span(const Note& note, std::uint32_t sample_rate, const TimeMapConfig& config) {
    const auto& time = note.edits.time;
    // A note with no timing or attack edit gets an empty span at its start, unless the
    // configuration asks for protection anyway.
    if (time.handles.empty() && time.start_delta == 0 && time.end_delta == 0 && time.attack_speed_pct == 0.0f &&
        !config.protect_shifted_starts)
        return SampleSpan{note.span.start, note.span.start};
    return SampleSpan::make(note.span.start,
                            numeric::ceil_to<std::int64_t>(protect_end(note, config, sample_rate)));
}

// The protected part keeps its length, so all of the stretch falls after it. A start of 1000
// edited to 1200, with protection up to 1300, gives the anchor (1300, 1500).
Anchor stretch_protect_anchor(const Note& note, const TimeMapConfig& config, std::uint32_t sample_rate,
                              double start, double end, double edited_start) {
    const double p = numeric::clamp(protect_end(note, config, sample_rate), start, end);
    return Anchor{p, edited_start + (p - start)};
}

// Measures the time from the scan start to the first frame whose level comes within attack_peak_db
// of the note's peak. Gives nothing when the frames don't cover the note or no frame qualifies,
// and the caller then uses configured lengths.
std::optional<double> attack_rise_seconds(const Note& note, const Frames& frames, const TimeMapConfig& config) {
    const std::int64_t hop = frames.hop == 0 ? 1 : frames.hop;
    const std::vector<float>& level = frames.rms;
    const std::size_t count = level.size();
    const std::size_t first = static_cast<std::size_t>(std::max<std::int64_t>(note.span.start, 0) / hop);
    if (first > count) return std::nullopt;
    const std::size_t last = std::min(count, static_cast<std::size_t>(std::max<std::int64_t>(note.span.end, 0) / hop));
    const std::size_t range_end = std::max(first, last);
    float peak = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = first; i < range_end; ++i) peak = numeric::nan_max(peak, level[i]);
    if (peak != peak) return std::nullopt;
    // Decibels to an amplitude ratio: 20 dB below the peak is a tenth of it. The peak is taken
    // over the whole note, even if the scan starts later.
    const double threshold = static_cast<double>(peak) * std::pow(10.0, -config.attack_peak_db / 20.0);
    std::size_t scan = first;
    if (note.analysed.start_point) {
        const std::int64_t d = zandrel_vocrest_model::subtract_positions(*note.analysed.start_point, note.span.start);
        // A start point less than one hop after the note start, or before it, leaves the scan at
        // the first frame.
        if (d >= 1 && d >= hop) {
            scan = first + static_cast<std::size_t>(d / hop);
            if (scan >= range_end) return std::nullopt;
        }
    }
    // Seconds of k frames: k hops over the sample rate (a rate of 0 counts as 1).
    const double rate = frames.sample_rate == 0 ? 1.0 : static_cast<double>(frames.sample_rate);
    for (std::size_t i = scan; i < range_end; ++i) {
        const float v = level[i];
        // Without the test for a positive level, a silent note would have a threshold of 0 and
        // report an instant rise.
        if (v > 0.0f && static_cast<double>(v) >= threshold)
            return static_cast<double>(i - scan) * static_cast<double>(hop) / rate;
    }
    return std::nullopt;
}

// With no frames the attack rise can't be measured, so attack edits use the configured default
// lengths.
TimeMap build(std::span<const Note> notes, std::uint32_t sample_rate, const TimeMapConfig& config) {
    return build_with_frames(notes, sample_rate, config, nullptr);
}

TimeMap build_with_frames(std::span<const Note> notes, std::uint32_t sample_rate, const TimeMapConfig& config,
                          const Frames* frames) {
    // A pitch shift alone never moves a note in time: only timing and attack-speed edits do.
    const bool needed = std::any_of(notes.begin(), notes.end(), [&](const Note& note) {
        return has_timing_edit(note) || std::fabs(attack_warp(note) - 1.0) >= config.min_warp;
    });
    if (!needed) return {};

    const double rate = sample_rate;
    std::vector<Anchor> raw;
    for (const Note& note : notes) {
        const double start = static_cast<double>(note.span.start);
        const double end = static_cast<double>(note.span.end);
        const double edited_start = static_cast<double>(edited_position(note.span.start, note.edits.time.start_delta, sample_rate));
        double edited_end = static_cast<double>(edited_position(note.span.end, note.edits.time.end_delta, sample_rate));

        // The next note by start: its edited start bounds how far this note's end may move.
        const Note* next = nullptr;
        // Notes may come in any order, so each one scans the whole list. Notes that share this
        // start are not taken as the next one.
        for (const Note& other : notes) {
            if (other.span.start > note.span.start && (next == nullptr || other.span.start < next->span.start))
                next = &other;
        }

        // Attack: length, anchor offset and hold from the measured rise and the speed edit.
        const double w = attack_warp(note);
        const bool attack_edited = std::fabs(w - 1.0) >= config.min_warp;
        double attack_length = 0.0, anchor_offset = 0.0, hold = 0.0;
        if (attack_edited) {
            const std::optional<double> rise =
                frames != nullptr ? attack_rise_seconds(note, *frames, config) : std::nullopt;
            // With no measured rise the hold stays 0, so the end shift below is skipped as well.
            if (!rise) {
                attack_length = config.attack_seconds;
                anchor_offset = config.attack_anchor_seconds;
            } else {
                const double r = *rise;
                anchor_offset = numeric::clamp(r, 0.0, config.attack_anchor_seconds);
                if (r < config.attack_tonal_rise_seconds) {
                    attack_length = numeric::clamp(r * config.attack_rise_factor, config.attack_min_seconds,
                                                   config.attack_seconds);
                } else if (w <= 1.0) {
                    // Recovers the speed percentage from the factor and places it between the 30
                    // and 60 settings: a speed of 45 gives w = 0.55, c = 45 and t = 0.5.
                    const double c = numeric::clamp((1.0 - w) * 100.0, 30.0, 60.0);
                    const double t = (c - 30.0) / 30.0;
                    attack_length = lerp_at_60(config.attack_fast_seconds, config.attack_fast_seconds_at_60, t);
                    hold = lerp_at_60(config.attack_hold_seconds, config.attack_hold_seconds_at_60, t);
                } else {
                    // The inverse of the slow branch of attack_warp: a speed of -50 gives w = 2, c
                    // = 50 and t = 2/3.
                    const double c = numeric::clamp((1.0 - 1.0 / w) * 100.0, 30.0, 60.0);
                    const double t = (c - 30.0) / 30.0;
                    // The configured slow lengths are in output time; dividing by w turns them
                    // into source time, which attack_length holds.
                    attack_length =
                        lerp_at_60(config.attack_slow_output_seconds, config.attack_slow_output_seconds_at_60, t) / w;
                    hold = config.attack_hold_seconds;
                }
            }
            if (hold > 0.0) {
                double shift = end_shift_at(config.attack_end_shift, note.edits.time.attack_speed_pct) * rate;
                if (shift > 0.0 && next != nullptr) {
                    const double next_start = static_cast<double>(
                        edited_position(next->span.start, next->edits.time.start_delta, sample_rate));
                    // A later end must stay a sample short of the next note's edited start: with
                    // an edited end of 1000 and the next start at 1101, a shift of 500 becomes
                    // 100. If there is no room the shift is 0, never negative.
                    shift = std::min(shift, std::max(next_start - edited_end - 1.0, 0.0));
                }
                edited_end += shift;
            }
        }

        raw.push_back({start, edited_start});
        raw.push_back({end, edited_end});

        // A sibilant near the start moves rigidly with the edited start, and one that reaches the
        // end moves with the edited end, so neither is stretched. For a start of 1000 edited to
        // 900, a sibilant ending at 1400 gets output 1300.
        const double lim = std::max(config.sibilant_start_seconds * rate, 1.0);
        for (const SampleSpan& s : note.analysed.sibilants) {
            const double s0 = static_cast<double>(s.start);
            const double s1 = static_cast<double>(s.end);
            if (s0 <= start + lim && s1 < end)
                raw.push_back({s1, edited_start + (s1 - start)});
            else if (s0 > start && s1 >= end - 1.0)
                raw.push_back({s0, edited_end - (end - s0)});
        }

        const double src = end - start;
        const double out = edited_end - edited_start;
        const double v = warp_factor(note);
        if (!attack_edited && has_timing_edit(note) && std::fabs(v - 1.0) >= config.min_warp) {
            // A pitch-shifted note whose timing is edited plays its first part at the period
            // ratio, not stretched; the part after it returns to the note's edited timing (over
            // max(v, 1) times its length). A note whose pitch alone changed keeps its timing.
            const double back = std::max(v, 1.0);
            // The two anchors reach y + back * y past the start, so the last two limits keep that
            // within both the source and the output length.
            const double y = std::min({config.protected_seconds * rate / back, src / (1.0 + back), out / (1.0 + back)});
            if (y > 1.0) {
                // For v = 2 and y = 100 the offsets from the start are (100, 200) and then (300,
                // 300): the first part plays at the period ratio and the second makes up the
                // difference.
                raw.push_back({start + y, edited_start + v * y});
                raw.push_back({start + y + back * y, edited_start + y + back * y});
            }
        } else if (!attack_edited) {
            const double transient = config.transient_seconds * rate;
            // Skipped when the length changes by no more than a sample, or when either length is
            // too short to hold a protected part.
            if (out > 2.0 * transient && std::fabs(out - src) > 1.0 && src > 4.0 * transient)
                raw.push_back(stretch_protect_anchor(note, config, sample_rate, start, end, edited_start));
        } else {
            const double origin = note.analysed.start_point ? static_cast<double>(*note.analysed.start_point) : start;
            const double a = numeric::clamp(origin + anchor_offset * rate, start, end);
            const double a_out = edited_start + (a - start);
            // The attack may use at most half of what remains after a, in the source and in the
            // output. The output half is divided by w to get source samples: 4000 output samples
            // left at w = 2 allow 1000.
            const double y = std::min({attack_length * rate, (end - a) / 2.0, ((edited_end - a_out) / 2.0) / w});
            if (y > 1.0) {
                // Up to a the note runs at unit speed from its start anchor, so a separate anchor
                // within a sample of it would add nothing.
                if (a > start + 1.0) raw.push_back({a, a_out});
                raw.push_back({a + y, a_out + w * y});
                // The hold after the attack plays at unit speed, limited to a share of what is
                // left on both sides so that the rest of the note can absorb the difference.
                const double h = std::min({hold * rate, (end - a - y) * config.attack_hold_max_fraction,
                                           (edited_end - a_out - w * y) * config.attack_hold_max_fraction});
                if (h > 1.0) raw.push_back({a + y + h, a_out + w * y + h});
            }
        }

        for (const auto& handle : note.edits.time.handles) {
            // Handles on or outside the note's edges are ignored; the edges move by the start and
            // end deltas alone.
            if (handle.position > note.span.start && handle.position < note.span.end) {
                const double position = static_cast<double>(handle.position);
                // A handle first goes where the overall stretch puts it, then moves by its own
                // delta: halfway through a note of 1000 stretched to 2000, a delta of 100 gives
                // output offset 1100.
                raw.push_back({position, edited_start + (position - start) * out / std::max(src, 1.0) +
                                             static_cast<double>(held_delta(handle.delta, sample_rate))});
            }
        }
    }

    // Later anchors win: an anchor removes kept ones that it does not strictly follow.
    std::stable_sort(raw.begin(), raw.end(),
                     [](const Anchor& a, const Anchor& b) { return numeric::total_cmp(a[0], b[0]) < 0; });
    TimeMap map;
    map.anchors.reserve(raw.size());
    for (const Anchor& anchor : raw) {
        // This leaves both columns strictly rising, which interp needs to search by either one.
        // With (100, 100) and (200, 300) kept, a new (250, 280) removes the second and stays. At
        // equal source positions the anchor pushed last survives, since the sort is stable.
        while (!map.anchors.empty() &&
               !(anchor[0] > map.anchors.back()[0] && anchor[1] > map.anchors.back()[1]))
            map.anchors.pop_back();
        map.anchors.push_back(anchor);
    }
    return map;
}

}  // namespace zandrel_vocrest_render::timemap
