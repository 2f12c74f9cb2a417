/*
 * Computes one gain factor per output sample from the notes' edits: level, muting, fades and
 * sibilant balance. Note positions are first carried to output time through the time map. The
 * level pass then writes absolute factors, and the later passes for silenced notes, fades and
 * balance multiply onto them, so the level pass has to come first. Each pass works out its ramps
 * from positions in the whole output and clips only its loops to the requested window, which lets
 * a long output be computed piece by piece.
 */
#include "zandrel_vocrest_render/gain.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_math/window.h"
#include "zandrel_vocrest_render/regions.h"

namespace zandrel_vocrest_render::gain {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::units::db_to_gain;
using zandrel_vocrest_math::window::raised_cosine;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

namespace {

std::int64_t samples_of(double seconds, double rate) { return numeric::saturating_cast<std::int64_t>(seconds * rate); }

double rc(double x) { return raised_cosine(static_cast<float>(x)); }

// Notes that are not active are treated like muted ones.
bool silenced(const Note& note) { return note.edits.muted || !is_active(note); }

float level_of(const Note& note) { return db_to_gain(note.edits.gain_db); }

// Stretches or shortens a level ramp by powers of two: a steepness of 50 halves it, -50 doubles
// it, and 0 or no edit leaves it alone.
double transition_scale(const Note& note) {
    return note.edits.amplitude_transition ? std::exp2(-note.edits.amplitude_transition->steepness_pct / 50.0) : 1.0;
}

// Exponent for the fade's power curve. Curve 0 or NaN gives a straight line; otherwise the
// configured power is approached geometrically, so with a maximum power of 4 a curve of 0.5 gives
// 4^0.5 = 2. Negative curves use the other setting in the same way.
double fade_exponent(float curve, const GainConfig& config) {
    const double c = numeric::clamp(static_cast<double>(curve), -1.0, 1.0);
    if (c != c || c == 0.0) return 1.0;
    return c > 0.0 ? std::pow(config.fade_power_at_curve_max, c) : std::pow(config.fade_power_at_curve_min, -c);
}

}  // namespace

SampleSpan out_span(const Note& note, const TimeMap& time_map) {
    return SampleSpan{time_map.forward_index(static_cast<double>(note.span.start)),
                      time_map.forward_index(static_cast<double>(note.span.end))};
}

std::optional<std::vector<float>> gain_curve(std::span<const Note> notes, const TimeMap& time_map, std::int64_t length,
                                             std::uint32_t sample_rate, const GainConfig& config) {
    return gain_curve(notes, time_map, length, sample_rate, config, SampleSpan{0, length});
}

std::optional<std::vector<float>> gain_curve(std::span<const Note> notes, const TimeMap& time_map, std::int64_t length,
                                             std::uint32_t sample_rate, const GainConfig& config, SampleSpan window) {
    // Without a single edit that affects gain no curve is built, and the caller gets an empty
    // result instead of a row of ones.
    const bool needed = std::any_of(notes.begin(), notes.end(), [](const Note& note) {
        return silenced(note) || level_of(note) != 1.0f || note.edits.fade_in || note.edits.fade_out ||
               note.edits.sibilant_balance_pct != 0.0f;
    });
    if (!needed || length < 0) return std::nullopt;
    const double rate = sample_rate;
    // Every pass below visits the positions [from, to) of the whole curve; only those inside the
    // window are kept, so each window's factors are the whole curve's.
    const std::int64_t w0 = std::clamp<std::int64_t>(window.start, 0, length);
    // The end is clamped from w0 upwards, so a reversed or outlying window gives an empty curve
    // rather than a negative size.
    const std::int64_t w1 = std::clamp<std::int64_t>(window.end, w0, length);
    std::vector<float> factor(static_cast<std::size_t>(w1 - w0), 1.0f);
    auto lo = [&](std::int64_t from) { return std::max(from, w0); };
    auto hi = [&](std::int64_t to) { return std::min(to, w1); };
    const std::size_t count = notes.size();
    std::vector<SampleSpan> out(count);
    std::vector<std::int64_t> anchor(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = out_span(notes[i], time_map);
        // Level changes are centred on the analysed start point where there is one, otherwise on
        // the start of the span.
        const std::int64_t point = notes[i].analysed.start_point ? *notes[i].analysed.start_point : notes[i].span.start;
        anchor[i] = time_map.forward_index(static_cast<double>(point));
    }
    auto set = [&](std::int64_t k, double v) { factor[static_cast<std::size_t>(k - w0)] = static_cast<float>(v); };
    auto scale = [&](std::int64_t k, double v) {
        float& f = factor[static_cast<std::size_t>(k - w0)];
        f = static_cast<float>(f * v);
    };

    // Level ramps, in the order of the notes' start points.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Ramps follow one another in anchor order, which need not be the order of the notes; equal
    // anchors keep their given order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return anchor[x] < anchor[y]; });
    // Half the length of the ramp into the note at this place in the order. The ramp counts as
    // manual if the level on either side of it was set by hand. The result is at least 1, since
    // the ramp formula divides by twice this value.
    auto half_of = [&](std::size_t position) {
        const Note& note = notes[order[position]];
        double ramp = config.first_ramp_seconds;
        if (position > 0) {
            const bool manual = note.edits.gain_manual || notes[order[position - 1]].edits.gain_manual;
            ramp = transition_scale(note) * (manual ? config.manual_ramp_seconds : config.level_ramp_seconds);
        }
        return std::max<std::int64_t>(samples_of(ramp, rate) / 2, 1);
    };
    double previous = 1.0;
    for (std::size_t position = 0; position < count; ++position) {
        const std::size_t i = order[position];
        const double level = level_of(notes[i]);
        const std::int64_t a = anchor[i];
        const std::int64_t half = half_of(position);
        const bool last = position + 1 == count;
        // Start of the next note's ramp, up to which this note's level is held.
        const std::int64_t next_lo = last ? length : anchor[order[position + 1]] - half_of(position + 1);
        const std::int64_t from = std::max<std::int64_t>(a - half, 0);
        const std::int64_t to = std::min(std::max(a + half, next_lo), length);
        // Linear ramp centred on the anchor, then a hold. With a = 1000, half = 100, previous 1.0
        // and level 0.5, the factor is 1.0 at 900, 0.75 at 1000 and 0.5 from 1100 on.
        for (std::int64_t k = lo(from); k < hi(to); ++k)
            set(k, previous + (level - previous) * std::min(static_cast<double>(k - (a - half)) / (2.0 * half), 1.0));
        previous = level;
        const std::int64_t e = out[i].end;
        const std::int64_t next_a = last ? length : anchor[order[position + 1]];
        // Before a long enough pause the level eases back to 1 from the note's end, so that the
        // edit does not colour the pause.
        if (level != 1.0 && config.pause_return && next_a - e > samples_of(config.pause_seconds, rate)) {
            const double p = static_cast<double>(std::max<std::int64_t>(samples_of(config.pause_ramp_seconds, rate), 1));
            for (std::int64_t k = lo(std::max<std::int64_t>(e, 0)); k < hi(std::min(next_lo, length)); ++k)
                set(k, level + (1.0 - level) * std::min(static_cast<double>(k - e) / p, 1.0));
            // The next ramp has to start from the level reached in the pause, not from that of
            // this note.
            previous = 1.0;
        }
    }

    // Silenced notes fade out and back in, across a touching neighbour's boundary.
    const std::int64_t h = samples_of(config.transition_seconds, rate) / 2;
    const std::int64_t d = samples_of(config.edge_seconds, rate);
    // Neighbours are looked up by index, so this relies on the notes being in time order.
    // Overlapping notes count as touching.
    auto touches_previous = [&](std::size_t i) { return i > 0 && out[i - 1].end >= out[i].start; };
    auto touches_next = [&](std::size_t i) { return i + 1 < count && out[i + 1].start <= out[i].end; };
    for (std::size_t i = 0; i < count; ++i) {
        if (!silenced(notes[i])) continue;
        const std::int64_t s = out[i].start, e = out[i].end;
        const bool in_touch = touches_previous(i), out_touch = touches_next(i);
        // Level on the far side of the boundary: 0 if the touching neighbour is silenced as well,
        // so that no sound rises between two silenced notes.
        const double level_in = in_touch ? (silenced(notes[i - 1]) ? 0.0 : 1.0) : 1.0;
        const double level_out = out_touch ? (silenced(notes[i + 1]) ? 0.0 : 1.0) : 1.0;
        const std::int64_t in_start = in_touch ? s - h : s;
        const std::int64_t in_length = in_touch ? 2 * h : d;
        const std::int64_t out_end = out_touch ? e - 1 + h : e - 1;
        const std::int64_t out_length = out_touch ? 2 * h : d;
        for (std::int64_t k = lo(std::max<std::int64_t>(s, 0)); k < hi(std::min(e, length)); ++k) {
            double fade_a = 0.0, fade_b = 0.0;
            // A ramp length of 0 skips the division and leaves this side's fade at 0, a hard cut.
            if (in_length >= 1) {
                const double x = static_cast<double>(k - in_start) / static_cast<double>(in_length);
                if (x < 1.0) fade_a = level_in * (1.0 - rc(x));
            }
            if (out_length >= 1) {
                const double y = static_cast<double>(out_end - k) / static_cast<double>(out_length);
                if (y < 1.0) fade_b = level_out * (1.0 - rc(y));
            }
            // Samples beyond the reach of both ramps get 0 + 0 and are fully silent.
            scale(k, fade_a + fade_b);
        }
    }

    // Fades over the note and its tail, and the balance of its sibilant and tonal parts.
    const std::int64_t tail = samples_of(config.tail_max_seconds, rate);
    const std::int64_t edge = samples_of(config.sibilant_edge_seconds, rate);
    for (std::size_t i = 0; i < count; ++i) {
        const Note& note = notes[i];
        const std::int64_t s = out[i].start, e = out[i].end;
        if (note.edits.fade_in || note.edits.fade_out) {
            // Fades run on into the tail, but stop at the next note's start point. For a note
            // ending at 10000 with a tail of 2000 and the next anchor at 11000, the fade ends at
            // 11000.
            std::int64_t f_end = i + 1 < count ? std::min(zandrel_vocrest_model::add_positions(e, tail), anchor[i + 1])
                                               : std::min(zandrel_vocrest_model::add_positions(e, tail), length);
            // The next anchor may lie before this note's end when notes overlap; the fade still
            // covers the whole note.
            f_end = std::max(f_end, e);
            // A fade-in counts from the start point, held within the note's range; samples before
            // it clamp to 0 and stay silent for any positive exponent.
            const std::int64_t p0 = std::clamp(anchor[i], s, std::max(s, f_end));
            const double span = static_cast<double>(f_end - p0);
            for (std::int64_t k = lo(std::max<std::int64_t>(s, 0)); k < hi(std::min(f_end, length)); ++k) {
                double g_in = 1.0, g_out = 1.0;
                if (note.edits.fade_in) {
                    // The fade length is a share of the distance from p0 to f_end: 0.25 of 8000
                    // samples is 2000. The minimum of one sample prevents a division by zero.
                    const double len = std::max(numeric::clamp(static_cast<double>(note.edits.fade_in->length), 0.0, 1.0) * span, 1.0);
                    g_in = std::pow(numeric::clamp(static_cast<double>(k - p0) / len, 0.0, 1.0),
                                    fade_exponent(note.edits.fade_in->curve, config));
                }
                if (note.edits.fade_out) {
                    const double len = std::max(numeric::clamp(static_cast<double>(note.edits.fade_out->length), 0.0, 1.0) * span, 1.0);
                    // Counted back from the last sample, f_end - 1, which therefore gets the base
                    // value 0.
                    g_out = std::pow(numeric::clamp(static_cast<double>(f_end - 1 - k) / len, 0.0, 1.0),
                                     fade_exponent(note.edits.fade_out->curve, config));
                }
                scale(k, g_in * g_out);
            }
        }
        const double p = numeric::clamp(static_cast<double>(note.edits.sibilant_balance_pct), -100.0, 100.0) / 100.0;
        // The self-comparison rejects NaN.
        if (p != 0.0 && p == p) {
            // Balance only ever lowers one part: +40 gives tonal 0.6 and sibilant 1, while -40
            // gives tonal 1 and sibilant 0.6.
            const double tonal = p > 0.0 ? 1.0 - p : 1.0;
            const double sibilant = p < 0.0 ? 1.0 + p : 1.0;
            const auto& ranges = note.edits.assignment.sibilant_ranges;
            std::vector<SampleSpan> spans;
            // Ranges assigned in the edits replace the analysed ones altogether; the two are not
            // merged.
            for (const SampleSpan& sp : ranges ? *ranges : note.analysed.sibilants)
                spans.push_back(SampleSpan{time_map.forward_index(static_cast<double>(sp.start)),
                                           time_map.forward_index(static_cast<double>(sp.end))});
            const double e_len = static_cast<double>(edge);
            // The balance is eased in and out only at free edges. Next to a touching note it
            // applies in full right up to the boundary.
            const bool ramp_in = edge >= 1 && !touches_previous(i);
            const bool ramp_out = edge >= 1 && !touches_next(i);
            for (std::int64_t k = lo(std::max<std::int64_t>(s, 0)); k < hi(std::min(e, length)); ++k) {
                // Share of the sibilant at this sample, from 0 to 1. Overlapping ranges take the
                // larger share instead of adding up, so it cannot exceed 1.
                double m = 0.0;
                for (const SampleSpan& sp : spans) {
                    if (!(sp.start <= k && k < sp.end)) continue;
                    const double v = edge < 1 ? 1.0
                                              : rc(std::min(static_cast<double>(k - sp.start) / e_len, 1.0)) *
                                                    rc(std::min(static_cast<double>(sp.end - 1 - k) / e_len, 1.0));
                    m = std::max(m, v);
                }
                double r_in = 1.0, r_out = 1.0;
                if (ramp_in) {
                    const double x = static_cast<double>(k - s) / e_len;
                    if (x < 1.0) r_in = rc(x);
                }
                if (ramp_out) {
                    const double y = static_cast<double>(e - 1 - k) / e_len;
                    if (y < 1.0) r_out = rc(y);
                }
                // Blends from the tonal to the sibilant factor by m, then scales the distance from
                // 1 by the edge ramps. With tonal 0.6, sibilant 1 and m = 0.5 the factor is 0.8
                // inside the note, and 0.9 where one edge ramp stands at 0.5.
                scale(k, 1.0 + (tonal + m * (sibilant - tonal) - 1.0) * r_in * r_out);
            }
        }
    }
    return factor;
}

}  // namespace zandrel_vocrest_render::gain
