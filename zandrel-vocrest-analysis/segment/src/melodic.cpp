// Melodic segmentation: voiced stretches cut into pieces (lanes, events or scored
// boundaries, dip and onset splits, merging of short pieces), sibilant runs attached to the
// pieces or kept as unvoiced pieces, and the finishing that tidies the pieces and turns each
// into a note with its centre, curve, drift and levels.
// Sections: context · cutting · sibilants · finishing · notes
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "boundary_scores.h"
#include "measures.h"
#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_analysis::segment {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Separation;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

/// The working record of a future note: frames [start, end).
struct Piece {
    std::size_t start = 0;
    std::size_t end = 0;
    Separation separation = Separation::none;
    bool voiced = true;

    std::size_t length() const { return end > start ? end - start : 0; }
};

struct FrameRange {
    std::size_t start = 0;
    std::size_t end = 0;
};

std::size_t gap_between(const Piece& earlier, const Piece& later) {
    return later.start > earlier.end ? later.start - earlier.end : 0;
}

// ---- context ----------------------------------------------------------------

/// What every stage reads: the frame arrays at one length, the pitch in cents, and the
/// conversions of the settings' durations to frame counts.
struct Context {
    const Frames& frames;
    const SegmentConfig& config;
    std::span<const Event> onsets;
    std::size_t n = 0;
    std::vector<float> cents, level, flux, high;
    double rate = 1.0;
    std::int64_t hop = 1;
    float loudest = 0.0f;

    Context(const Frames& f, const SegmentConfig& c, std::span<const Event> o, double reference_hz)
        : frames(f), config(c), onsets(o), n(f.size()) {
        rate = detail::frame_rate(f);
        hop = f.hop;
        cents.resize(n);
        for (std::size_t i = 0; i < n; ++i) cents[i] = hz_to_cents(f.f0_hz[i], reference_hz);
        auto padded = [&](const std::vector<float>& source, float fill) {
            std::vector<float> out(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(std::min(source.size(), n)));
            out.resize(n, fill);
            return out;
        };
        level = padded(f.rms, 0.0f);
        flux = padded(f.flux, 0.0f);
        high = padded(f.high_band_share, 0.0f);
        for (float l : level) loudest = numeric::nan_max(loudest, l);
    }

    /// d·F truncated toward zero; negative and NaN give 0.
    std::size_t t(double seconds) const { return numeric::saturating_cast<std::size_t>(seconds * rate); }
    std::size_t t_plus(double seconds) const { return std::max<std::size_t>(t(seconds), 1); }
    std::size_t half(double seconds) const { return std::max<std::size_t>(t(seconds) / 2, 1); }
    /// The frame of an onset event; none before the recording.
    std::optional<std::size_t> onset_frame(const Event& e) const {
        if (e.sample < 0) return std::nullopt;
        return static_cast<std::size_t>(e.sample / hop);
    }
    double mean(const Piece& p) const { return mean_cents(cents, p.start, p.end); }
    float max_level(std::size_t from, std::size_t to) const {
        float best = 0.0f;
        for (std::size_t i = from; i < std::min(to, n); ++i) best = numeric::nan_max(best, level[i]);
        return best;
    }
    float max_flux(std::size_t from, std::size_t to) const {
        float best = 0.0f;
        for (std::size_t i = from; i < std::min(to, n); ++i) best = numeric::nan_max(best, flux[i]);
        return best;
    }
};

// ---- cutting ------------------------------------------------------------------

std::vector<FrameRange> voiced_stretches(const Context& c) {
    const std::size_t bridge = c.t(c.config.bridge_seconds);
    std::vector<FrameRange> stretches;
    for (std::size_t i = 0; i < c.n;) {
        if (std::isnan(c.cents[i])) {
            ++i;
            continue;
        }
        std::size_t b = i;
        while (b < c.n && !std::isnan(c.cents[b])) ++b;
        if (!stretches.empty() && i - stretches.back().end <= bridge) stretches.back().end = b;
        else stretches.push_back({i, b});
        i = b;
    }
    return stretches;
}

/// The stretch's pitch with gaps bridged (6000 cents throughout when it has none), smoothed.
std::vector<double> smoothed_pitch(const Context& c, std::size_t a, std::size_t b, std::size_t radius) {
    const auto filled = drift::fill_gaps(std::span<const float>(c.cents).subspan(a, b - a));
    return moving_average(filled ? *filled : std::vector<double>(b - a, 6000.0), radius);
}

/// The index in [lo, hi) with the largest step to its successor (ties: the later index).
std::size_t steepest(const std::vector<double>& curve, std::size_t lo, std::size_t hi) {
    std::size_t best = lo;
    double best_step = -std::numeric_limits<double>::infinity();
    for (std::size_t k = lo; k < hi; ++k) {
        const double step = std::fabs(curve[k + 1] - curve[k]);
        if (step >= best_step) {
            best = k;
            best_step = step;
        }
    }
    return best;
}

void push_bounds(std::vector<Piece>& out, std::size_t a, const std::vector<std::size_t>& bounds) {
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        out.push_back({a + bounds[i], a + bounds[i + 1], i == 0 ? Separation::none : Separation::soft, true});
}

void cut_events(const Context& c, std::size_t a, std::size_t b, std::vector<Piece>& out) {
    const std::size_t len = b - a;
    const std::size_t min_note = c.t(c.config.min_note_seconds);
    const std::size_t window = c.t_plus(c.config.jump_seconds);
    const auto smooth = smoothed_pitch(c, a, b, c.half(c.config.lane_smooth_seconds));
    std::vector<std::size_t> bounds{0};
    std::size_t anchor = 0, e = window;
    while (e < len) {
        if (std::fabs(smooth[e] - smooth[anchor]) <= c.config.jump_cents) {
            ++anchor;
            e = anchor + window;
            continue;
        }
        const std::size_t k = steepest(smooth, anchor, e);
        if (k >= min_note && k + min_note <= len && (bounds.size() == 1 || k >= bounds.back() + min_note) &&
            k > bounds.back())
            bounds.push_back(k);
        anchor = e;
        e = anchor + window;
    }
    bounds.push_back(len);
    push_bounds(out, a, bounds);
}

/// How a scored boundary at frame p begins its piece: soft when the mean pitch moves by at
/// least `soft_jump_cents` across it, otherwise hard.
Separation scored_separation(const Context& c, std::size_t p) {
    const std::size_t soft = c.t_plus(c.config.soft_jump_seconds);
    const double after = mean_cents(c.cents, p, p + soft);
    const double before = mean_cents(c.cents, p >= soft ? p - soft : 0, p);
    return std::fabs(after - before) >= c.config.soft_jump_cents ? Separation::soft : Separation::hard;
}

/// A glide between two held notes can score twice, at its two steep edges, when vibrato
/// flattens its middle: the short piece between the two boundaries is part of the glide, not
/// a note. A piece shorter than the longest glide, with a soft boundary on at least one side
/// (the middle of such a glide may move too little for the other to count as soft), whose
/// mean pitch lies between its neighbours' and within `merge_cents` of the nearer one joins
/// that one, so the glide keeps one boundary.
void join_glide_pieces(const Context& c, std::vector<Piece>& pieces) {
    constexpr double longest_glide_seconds = 0.25;
    const std::size_t limit = c.t(longest_glide_seconds);
    for (std::size_t i = 1; i + 1 < pieces.size();) {
        const Piece& piece = pieces[i];
        Piece& previous = pieces[i - 1];
        Piece& next = pieces[i + 1];
        const double m = c.mean(piece), before = c.mean(previous), after = c.mean(next);
        const bool between = (before < m && m < after) || (after < m && m < before);
        const bool into_previous = std::fabs(m - before) <= std::fabs(m - after);
        const double near = into_previous ? std::fabs(m - before) : std::fabs(m - after);
        const bool legato = piece.separation == Separation::soft || next.separation == Separation::soft;
        if (piece.length() >= limit || !legato || !between || !(near < c.config.merge_cents)) {
            ++i;
            continue;
        }
        if (into_previous) {
            previous.end = piece.end;
        } else {
            next.start = piece.start;
            next.separation = piece.separation;
        }
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

/// A legato step between two held notes under vibrato may score no boundary at all. D(k), the
/// mean pitch of the `edge_fragment_seconds` after frame k minus that of the same span before
/// it, averages the vibrato out; every run of frames where |D| reaches `jump_cents` (one sign)
/// is one step. A step with no boundary within two thirds of a window (100 ms by default) of
/// its run, and held pitch on both sides (|D| a window before and after its largest |D| below
/// three quarters of it, where a slide such as a speech intonation glide keeps D level), is
/// cut at its largest |D|, so no piece shorter than that is left.
void split_held_steps(const Context& c, std::vector<Piece>& pieces) {
    const std::size_t window = c.t(c.config.edge_fragment_seconds);
    if (window == 0 || pieces.empty()) return;
    const std::size_t first = pieces.front().start, last = pieces.back().end;
    if (last - first < 2 * window) return;
    const std::size_t reach = window * 2 / 3;
    // Prefix sums over the stretch of the voiced frames' cents and of their count.
    std::vector<double> sum(last - first + 1, 0.0);
    std::vector<std::size_t> count(last - first + 1, 0);
    for (std::size_t i = first; i < last; ++i) {
        const bool voiced = !std::isnan(c.cents[i]);
        sum[i - first + 1] = sum[i - first] + (voiced ? c.cents[i] : 0.0);
        count[i - first + 1] = count[i - first] + (voiced ? 1 : 0);
    }
    auto mean = [&](std::size_t from, std::size_t to) {
        const std::size_t k = count[to - first] - count[from - first];
        return k == 0 ? std::numeric_limits<double>::quiet_NaN()
                      : (sum[to - first] - sum[from - first]) / static_cast<double>(k);
    };
    auto step_at = [&](std::size_t k) { return mean(k, k + window) - mean(k - window, k); };
    auto rises = [&](double step) { return step >= c.config.jump_cents ? 1 : step <= -c.config.jump_cents ? -1 : 0; };
    std::vector<std::size_t> cuts;
    for (std::size_t k = first + window; k + window <= last;) {
        const int sign = rises(step_at(k));
        if (sign == 0) {
            ++k;
            continue;
        }
        const std::size_t run_start = k;
        std::size_t best = k;
        double best_step = 0.0;
        for (; k + window <= last && rises(step_at(k)) == sign; ++k) {
            if (std::fabs(step_at(k)) > best_step) {
                best = k;
                best_step = std::fabs(step_at(k));
            }
        }
        const std::size_t from = run_start >= first + reach ? run_start - reach : first;
        const std::size_t to = k + reach;
        const bool cut_already = std::any_of(pieces.begin() + 1, pieces.end(), [&](const Piece& p) {
            return p.start >= from && p.start < to;
        }) || (!cuts.empty() && cuts.back() >= from);
        auto held = [&](std::size_t probe) {
            probe = std::clamp(probe, first + window, last - window);
            return probe != best && std::fabs(step_at(probe)) < best_step * 0.75;
        };
        if (!cut_already && held(best >= window ? best - window : 0) && held(best + window)) cuts.push_back(best);
    }
    for (std::size_t cut : cuts) {
        auto at = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.start < cut && cut < p.end; });
        if (at == pieces.end()) continue;
        const Piece later{cut, at->end, scored_separation(c, cut), at->voiced};
        at->end = cut;
        pieces.insert(at + 1, later);
    }
}

void cut_scored(const Context& c, std::size_t a, std::size_t b, const std::vector<float>& scores,
                const BoundarySettings& boundary, std::vector<Piece>& out) {
    const std::size_t m1 = std::max<std::size_t>(c.t(c.config.min_note_seconds), 1);
    std::vector<std::size_t> picks;
    if (a + 2 * m1 < b)
        picks = detail::pick(scores, a + m1, b - m1, c.t_plus(boundary.min_gap_seconds), boundary.threshold);
    std::vector<Piece> pieces;
    std::size_t start = a;
    Separation separation = Separation::none;
    for (std::size_t k = 0; k <= picks.size(); ++k) {
        const std::size_t end = k < picks.size() ? picks[k] : b;
        pieces.push_back({start, end, separation, true});
        if (k == picks.size()) break;
        separation = scored_separation(c, end);
        start = end;
    }
    join_glide_pieces(c, pieces);
    split_held_steps(c, pieces);
    out.insert(out.end(), pieces.begin(), pieces.end());
}

void cut_lanes(const Context& c, std::size_t a, std::size_t b, std::vector<Piece>& out) {
    const std::size_t len = b - a;
    const std::size_t min_note = c.t(c.config.min_note_seconds);
    const auto smooth = smoothed_pitch(c, a, b, c.half(c.config.lane_smooth_seconds));
    double low = smooth[0], high = smooth[0];
    for (double v : smooth) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    const std::int64_t lo = numeric::floor_to<std::int32_t>(low / 100.0) - std::int64_t{1};
    std::int64_t hi = numeric::ceil_to<std::int32_t>(high / 100.0) + std::int64_t{1};
    hi = std::min(hi, lo + 65535);
    const std::size_t lanes = static_cast<std::size_t>(std::max<std::int64_t>(hi - lo + 1, 1));
    std::vector<double> cost(lanes, 0.0), next(lanes);
    std::vector<std::uint16_t> back(len * lanes);
    const double denominator = 2.0 * c.config.lane_sigma_cents * c.config.lane_sigma_cents;
    for (std::size_t t = 0; t < len; ++t) {
        std::size_t best_lane = 0;
        for (std::size_t j = 1; j < lanes; ++j)
            if (cost[j] < cost[best_lane]) best_lane = j;
        const double move = cost[best_lane] + c.config.lane_change_cost;
        for (std::size_t j = 0; j < lanes; ++j) {
            const double stay = cost[j];
            const double d = smooth[t] - static_cast<double>(lo + static_cast<std::int64_t>(j)) * 100.0;
            next[j] = d * d / denominator + std::min(stay, move);
            back[t * lanes + j] = static_cast<std::uint16_t>(move >= stay ? j : best_lane);
        }
        cost.swap(next);
    }
    std::vector<std::size_t> lane(len);
    std::size_t last = 0;
    for (std::size_t j = 1; j < lanes; ++j)
        if (cost[j] < cost[last]) last = j;
    lane[len - 1] = last;
    for (std::size_t t = len - 1; t > 0; --t) lane[t - 1] = back[t * lanes + lane[t]];

    struct Run {
        std::size_t start, end, lane;
    };
    std::vector<Run> kept;
    for (std::size_t t = 0; t < len;) {
        std::size_t e = t;
        while (e < len && lane[e] == lane[t]) ++e;
        const Run run{t, e, lane[t]};
        if (!kept.empty() && run.end - run.start < min_note) kept.back().end = run.end;
        else if (!kept.empty() && kept.back().end - kept.back().start < min_note) {
            kept.back().end = run.end;
            kept.back().lane = run.lane;
        } else kept.push_back(run);
        t = e;
    }
    const std::size_t first_piece = out.size();
    for (std::size_t i = 0; i < kept.size(); ++i)
        out.push_back({a + kept[i].start, a + kept[i].end, i == 0 ? Separation::none : Separation::soft, true});
    if (kept.size() < 2) return;

    // Inner bounds move to the steepest step of the finely smoothed pitch near the lane change.
    const std::size_t jump = c.t_plus(c.config.jump_seconds);
    const auto fine = smoothed_pitch(c, a, b, c.half(c.config.fine_smooth_seconds));
    const auto first = static_cast<std::int64_t>(a);
    for (std::size_t i = first_piece + 1; i < out.size(); ++i) {
        const std::int64_t d = static_cast<std::int64_t>(out[i].start) - first;
        const std::int64_t lo_k = std::max<std::int64_t>(d - static_cast<std::int64_t>(jump),
                                                        static_cast<std::int64_t>(out[i - 1].start) - first + 1);
        const std::int64_t hi_k = std::min({static_cast<std::int64_t>(out[i].end) - first - 1,
                                            d + static_cast<std::int64_t>(jump),
                                            static_cast<std::int64_t>(fine.size()) - 1});
        if (lo_k >= hi_k) continue;
        const std::size_t k = steepest(fine, static_cast<std::size_t>(lo_k), static_cast<std::size_t>(hi_k));
        out[i - 1].end = out[i].start = a + k;
    }
}

std::vector<Piece> dip_splits(const Context& c, const std::vector<Piece>& pieces) {
    const std::size_t min_note = c.t(c.config.min_note_seconds);
    const std::size_t onset_window = c.t_plus(c.config.onset_window_seconds);
    const std::size_t window = c.t(c.config.dip_window_seconds);
    const float k_dip = std::pow(10.0f, -c.config.dip_split_db / 20.0f);
    const float k_rise = std::pow(10.0f, c.config.dip_rise_db / 20.0f);
    std::vector<Piece> out;
    for (const Piece& piece : pieces) {
        const float threshold = c.max_flux(piece.start, piece.end) * c.config.onset_flux_ratio;
        std::size_t s = piece.start;
        const std::size_t e = piece.end;
        Separation separation = piece.separation;
        for (;;) {
            std::optional<std::size_t> dip;
            for (std::size_t k = s + min_note; k + min_note < e && !dip; ++k) {
                if (k == 0 || k + 1 >= c.n) continue;
                const float l = c.level[k];
                if (!(l <= c.level[k - 1] && l < c.level[k + 1])) continue;
                const float before = c.max_level(std::max(k >= window ? k - window : 0, s), k);
                const float after = c.max_level(k + 1, std::min(k + window, e));
                if (l < k_dip * before && l < k_dip * after) dip = k;
            }
            if (!dip) break;
            const std::size_t k = *dip;
            const std::size_t stop = std::min({k + onset_window, e - min_note, c.n});
            std::size_t strongest = k;
            for (std::size_t i = k; i < stop; ++i)
                if (c.flux[i] > c.flux[strongest]) strongest = i;
            std::size_t split = k;
            if (c.flux[strongest] > 0.0f && c.flux[strongest] >= threshold) {
                split = strongest;
            } else {
                for (std::size_t i = k + 1; i < stop; ++i)
                    if (c.level[i] >= k_rise * c.level[k]) {
                        split = i;
                        break;
                    }
            }
            // The next piece starts at least one frame on, so the walk always moves.
            const std::size_t cut = std::max(split, s + 1);
            out.push_back({s, cut, separation, true});
            s = cut;
            separation = Separation::hard;
        }
        out.push_back({s, e, separation, true});
    }
    return out;
}

std::vector<Piece> onset_splits(const Context& c, const std::vector<Piece>& pieces) {
    const std::size_t min_note = c.t(c.config.min_note_seconds);
    std::vector<Piece> out;
    for (const Piece& piece : pieces) {
        std::size_t s = piece.start;
        Separation separation = piece.separation;
        for (const auto& onset : c.onsets) {
            const auto f = c.onset_frame(onset);
            if (!f || !(s + min_note < *f && *f + min_note < piece.end)) continue;
            out.push_back({s, *f, separation, true});
            s = *f;
            separation = Separation::hard;
        }
        out.push_back({s, piece.end, separation, true});
    }
    return out;
}

void lane_merge(const Context& c, std::vector<Piece>& pieces) {
    std::vector<Piece> kept;
    for (const Piece& piece : pieces) {
        if (!kept.empty() && piece.separation == Separation::soft && piece.start == kept.back().end &&
            std::fabs(c.mean(piece) - c.mean(kept.back())) < c.config.merge_cents) {
            kept.back().end = piece.end;
            continue;
        }
        kept.push_back(piece);
    }
    pieces = std::move(kept);
}

void edge_fragments(const Context& c, std::vector<Piece>& pieces) {
    const std::size_t limit = c.t(c.config.edge_fragment_seconds);
    for (std::size_t i = 0; i < pieces.size();) {
        const Piece piece = pieces[i];
        const bool last = i + 1 == pieces.size();
        if (piece.length() < limit) {
            if (!last) {
                const Piece& next = pieces[i + 1];
                if (piece.separation == Separation::soft && i > 0 && next.separation != Separation::soft) {
                    pieces[i - 1].end = piece.end;
                    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                if (piece.separation != Separation::soft && next.separation == Separation::soft) {
                    pieces[i + 1].start = piece.start;
                    pieces[i + 1].separation = piece.separation;
                    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
            } else if (piece.separation == Separation::soft && i > 0) {
                pieces[i - 1].end = piece.end;
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        }
        ++i;
    }
}

void absorb(const Context& c, std::vector<Piece>& pieces) {
    const std::size_t limit = c.t(c.config.absorb_seconds);
    const std::size_t gap_limit = c.t(c.config.absorb_gap_seconds);
    auto similar = [&](double m, const Piece& other) {
        return std::isnan(m) || std::fabs(c.mean(other) - m) < c.config.absorb_cents;
    };
    for (std::size_t i = 0; pieces.size() > 1 && i < pieces.size();) {
        const Piece piece = pieces[i];
        if (piece.length() < limit) {
            const double m = c.mean(piece);
            if (i + 1 < pieces.size() && gap_between(piece, pieces[i + 1]) <= gap_limit &&
                similar(m, pieces[i + 1])) {
                pieces[i + 1].start = piece.start;
                pieces[i + 1].separation = piece.separation;
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (i > 0 && gap_between(pieces[i - 1], piece) <= gap_limit && similar(m, pieces[i - 1])) {
                pieces[i - 1].end = piece.end;
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        }
        ++i;
    }
}

std::vector<Piece> cut(const Context& c) {
    const auto stretches = voiced_stretches(c);
    const BoundaryMode mode = c.config.boundaries;
    const auto boundary = boundary_settings(c.config.boundary);
    std::vector<float> scores;
    if (mode == BoundaryMode::scored && !stretches.empty()) scores = detail::boundary_scores(c.frames, c.config);
    std::vector<Piece> pieces;
    for (const auto& s : stretches) {
        switch (mode) {
        case BoundaryMode::lanes: cut_lanes(c, s.start, s.end, pieces); break;
        case BoundaryMode::events: cut_events(c, s.start, s.end, pieces); break;
        case BoundaryMode::scored: cut_scored(c, s.start, s.end, scores, boundary, pieces); break;
        }
    }
    if (mode != BoundaryMode::scored) pieces = dip_splits(c, pieces);
    if (!c.onsets.empty()) pieces = onset_splits(c, pieces);
    if (mode == BoundaryMode::lanes) lane_merge(c, pieces);
    if (mode != BoundaryMode::scored) {
        edge_fragments(c, pieces);
        absorb(c, pieces);
    }
    return pieces;
}

// ---- sibilants ------------------------------------------------------------------

std::vector<FrameRange> attach_sibilants(const Context& c, std::vector<Piece>& pieces) {
    const auto& config = c.config;
    const bool learned = config.sibilants == SibilantMode::learned;
    const auto sibilant = sibilant_settings(config.sibilant);
    const float floor = silence_floor(c.level, config.silence_db);
    std::vector<unsigned char> flag(c.n, 0);
    if (learned) {
        const auto score = detail::sibilant_scores(c.frames, config);
        for (std::size_t i = 0; i < c.n; ++i)
            flag[i] = i < score.size() && score[i] >= sibilant.threshold &&
                      c.level[i] >= floor * config.sibilant_floor_ratio &&
                      (!sibilant.unvoiced_only || std::isnan(c.cents[i]));
    } else {
        std::vector<float> sorted = c.flux;
        numeric::sort_total(std::span<float>(sorted));
        const std::size_t count = sorted.size();
        const auto index = numeric::saturating_cast<std::size_t>(
            static_cast<double>(std::max<std::size_t>(count, 1) - 1) * config.sibilant_flux_percentile / 100.0);
        const float reference = index < count ? sorted[index] + 1e-9f : 1.0f;
        for (std::size_t i = 0; i < c.n; ++i)
            flag[i] = std::isnan(c.cents[i]) && c.level[i] >= floor * config.sibilant_floor_ratio &&
                      c.high[i] >= config.sibilant_high_ratio && c.flux[i] >= reference * config.sibilant_flux_rel;
    }
    const std::size_t bridge = c.t(config.sibilant_bridge_seconds);
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (!flag[i]) continue;
        if (previous && i - *previous - 1 <= bridge)
            for (std::size_t k = *previous + 1; k < i; ++k) flag[k] = 1;
        previous = i;
    }
    const float orphan_floor = floor * (learned ? sibilant.orphan_ratio : config.sibilant_orphan_ratio);
    const std::size_t min_run = c.t_plus(config.sibilant_min_seconds);
    const std::size_t max_attach = c.t(config.max_attach_seconds);

    std::vector<FrameRange> recorded;
    std::vector<Piece> orphans;
    for (std::size_t s = 0; s < c.n;) {
        if (!flag[s]) {
            ++s;
            continue;
        }
        std::size_t e = s;
        while (e < c.n && flag[e]) ++e;
        const std::size_t run_start = s;
        s = e;
        if (e - run_start < min_run) continue;
        const bool too_long = e - run_start > max_attach;
        if (!too_long) {
            auto following = std::find_if(pieces.begin(), pieces.end(),
                                          [&](const Piece& p) { return p.start >= e && p.start <= e + 2; });
            if (following != pieces.end()) {
                following->start = run_start;
                recorded.push_back({run_start, e});
                continue;
            }
            auto preceding = std::find_if(pieces.rbegin(), pieces.rend(), [&](const Piece& p) {
                return p.end + 2 >= run_start && p.end <= run_start;
            });
            if (preceding != pieces.rend()) {
                preceding->end = e;
                recorded.push_back({run_start, e});
                continue;
            }
        }
        if (c.max_level(run_start, e) > orphan_floor) {
            orphans.push_back({run_start, e, Separation::none, false});
            recorded.push_back({run_start, e});
        }
    }
    pieces.insert(pieces.end(), orphans.begin(), orphans.end());
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });

    // Clean-up: no overlaps (each piece starts where the furthest earlier piece ends), and
    // a piece after a gap is hard-separated.
    std::vector<Piece> clean;
    for (Piece piece : pieces) {
        if (!clean.empty()) {
            const std::size_t reach = clean.back().end;
            if (piece.start < reach) piece.start = reach;
            else if (piece.start > reach && piece.separation == Separation::soft) piece.separation = Separation::hard;
        }
        if (piece.start < piece.end) clean.push_back(piece);
    }
    pieces = std::move(clean);
    return recorded;
}

// ---- finishing ------------------------------------------------------------------

void merge_fragments(const Context& c, std::vector<Piece>& pieces) {
    const std::size_t limit = c.config.boundaries == BoundaryMode::scored ? c.t(c.config.scored_fragment_seconds)
                                                                          : c.t(c.config.fragment_seconds);
    const std::size_t join_gap = c.t(c.config.join_gap_seconds);
    auto into_previous = [&](std::size_t p) {
        pieces[p - 1].end = pieces[p].end;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(p));
    };
    auto into_next = [&](std::size_t p) {
        pieces[p + 1].start = pieces[p].start;
        pieces[p + 1].separation = pieces[p].separation;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(p));
    };
    for (std::size_t p = 0; pieces.size() >= 2 && p < pieces.size();) {
        if (pieces[p].length() >= limit) {
            ++p;
            continue;
        }
        const bool has_next = p + 1 < pieces.size();
        if (!has_next) {
            if (gap_between(pieces[p - 1], pieces[p]) <= join_gap) into_previous(p);
            else ++p;
            continue;
        }
        const std::size_t gn = gap_between(pieces[p], pieces[p + 1]);
        if (p == 0) {
            if (gn <= join_gap) into_next(p);
            else ++p;
            continue;
        }
        const std::size_t gp = gap_between(pieces[p - 1], pieces[p]);
        if (gp <= join_gap && gn > join_gap) into_previous(p);
        else if (gp > join_gap && gn > join_gap) ++p;
        else if (gp > join_gap) into_next(p);
        else if (gp < gn) into_previous(p);
        else if (gp > gn) into_next(p);
        else {
            const double m = c.mean(pieces[p]);
            auto distance = [&](const Piece& other) {
                const double d = std::fabs(c.mean(other) - m);
                return std::isnan(d) ? 0.0 : d;
            };
            if (distance(pieces[p + 1]) < distance(pieces[p - 1])) into_next(p);
            else into_previous(p);
        }
    }
}

void join_gaps(const Context& c, std::vector<Piece>& pieces, float quiet) {
    if (pieces.size() < 2) return;
    const std::size_t join_gap = c.t(c.config.join_gap_seconds);
    const std::size_t onset_window = c.t_plus(c.config.onset_window_seconds);
    const float max_rise = std::pow(10.0f, c.config.join_rise_db / 20.0f);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        Piece& prev = pieces[i - 1];
        Piece& cur = pieces[i];
        if (!(prev.end < cur.start && cur.start <= c.n && cur.start - prev.end <= join_gap)) continue;
        const float threshold = c.config.join_note_floor_db > 0.0f
                                    ? c.max_level(prev.start, prev.end) / std::pow(10.0f, c.config.join_note_floor_db / 20.0f)
                                    : quiet;
        bool silent = false;
        std::size_t g = prev.end;
        for (std::size_t k = prev.end; k < cur.start; ++k) {
            if (c.level[k] < threshold) silent = true;
            if (c.level[k] < c.level[g]) g = k;
        }
        if (silent) continue;
        const float gap_min = c.level[g];
        const float after = cur.start == c.n ? gap_min : c.level[cur.start];
        const float before = c.level[prev.end > 0 ? prev.end - 1 : 0];
        const double ratio = numeric::nan_max(after, before) / std::max(static_cast<double>(gap_min), 1e-12);
        const double rise = std::min(std::pow(std::max(ratio, 1.0), 0.45), static_cast<double>(max_rise));
        const std::size_t stop = std::min({cur.end > 0 ? cur.end - 1 : 0, g + onset_window, c.n});
        std::size_t boundary = g;
        std::size_t strongest = g;
        for (std::size_t k = g; k < stop; ++k)
            if (c.flux[k] > c.flux[strongest]) strongest = k;
        if (g < stop && c.flux[strongest] > 0.0f &&
            c.flux[strongest] >= c.config.onset_flux_ratio * c.max_flux(prev.start, cur.end)) {
            boundary = strongest;
        } else {
            for (std::size_t k = g; k < stop; ++k)
                if (c.level[k] >= rise * c.level[g]) {
                    boundary = k;
                    break;
                }
        }
        boundary = std::max(boundary, prev.start + 1);
        prev.end = cur.start = boundary;
        if (cur.separation == Separation::hard) cur.separation = Separation::soft;
    }
}

void onset_moves(const Context& c, std::vector<Piece>& pieces, float quiet) {
    if (c.onsets.empty()) return;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        Piece& prev = pieces[i - 1];
        Piece& cur = pieces[i];
        const std::size_t pe = prev.end, cs = cur.start, ce = cur.end;
        // A move to the end of the next piece (or past it) would leave that piece empty.
        const std::size_t limit = cs >= pe ? std::min(ce > 0 ? ce - 1 : 0, 2 * cs - pe) : cs;
        for (const auto& onset : c.onsets) {
            const auto f = c.onset_frame(onset);
            if (!f || !(pe < *f && *f <= limit)) continue;
            if (cs > pe) {
                bool loud = true;
                for (std::size_t k = std::min(c.n, pe); k < std::min(c.n, *f) && loud; ++k) loud = c.level[k] >= quiet;
                if (loud) {
                    prev.end = cur.start = *f;
                    cur.separation = Separation::hard;
                }
            }
            break;
        }
    }
}

void extend_edges(const Context& c, std::vector<Piece>& pieces) {
    float floor = std::max(c.loudest * std::pow(10.0f, -c.config.edge_silence_db / 20.0f), 1e-6f);
    if (c.config.edge_floor_margin_db > 0.0f && c.n > 0) {
        std::vector<float> sorted = c.level;
        numeric::sort_total(std::span<float>(sorted));
        const std::size_t index = std::min(
            c.n - 1, numeric::round_to<std::size_t>(static_cast<double>(c.n - 1) * c.config.edge_floor_percentile / 100.0));
        floor = std::max(floor, sorted[index] * std::pow(10.0f, c.config.edge_floor_margin_db / 20.0f));
    }
    const std::size_t reach = c.t(c.config.max_extend_seconds);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Piece& piece = pieces[i];
        const std::size_t before = i == 0 ? 0 : pieces[i - 1].end;
        for (std::size_t moved = 0; moved < reach && piece.start > before && c.level[piece.start - 1] >= floor; ++moved)
            --piece.start;
        const std::size_t after = i + 1 == pieces.size() ? c.n : pieces[i + 1].start;
        for (std::size_t moved = 0;
             moved < reach && piece.end < after && piece.end < c.n && c.level[piece.end] >= floor; ++moved)
            ++piece.end;
    }
}

std::vector<FrameRange> split_at_sibilants(const Context& c, std::vector<Piece>& pieces,
                                           const std::vector<FrameRange>& spans) {
    const std::size_t margin = c.t(c.config.sibilant_edge_seconds);
    const std::size_t split = c.t(c.config.sibilant_split_seconds);
    std::vector<FrameRange> kept;
    for (const auto& span : spans) {
        auto holder = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) {
            return span.start >= p.start + margin && p.end >= span.end + margin;
        });
        if (holder == pieces.end()) {
            kept.push_back(span);
            continue;
        }
        if (span.end - span.start < split) continue;
        kept.push_back(span);
        // A split that would leave an empty piece after the sibilant is not made.
        if (holder->end <= span.end) continue;
        Piece rest{span.end, holder->end, Separation::soft, holder->voiced};
        holder->end = span.end;
        pieces.insert(holder + 1, rest);
    }
    return kept;
}

void narrow_unvoiced(std::vector<Piece>& pieces, const std::vector<FrameRange>& spans) {
    for (Piece& piece : pieces) {
        if (piece.voiced) continue;
        std::optional<std::size_t> lo, hi;
        for (const auto& span : spans)
            if (span.start < piece.end && piece.start < span.end) {
                lo = lo ? std::min(*lo, span.start) : span.start;
                hi = hi ? std::max(*hi, span.end) : span.end;
            }
        if (lo) {
            piece.start = std::max(piece.start, *lo);
            piece.end = std::min(piece.end, *hi);
        }
    }
}

// ---- notes ------------------------------------------------------------------------

Note make_note(const Context& c, const Piece& piece, const std::vector<FrameRange>& spans, std::uint64_t id,
               float& computed_centre) {
    const auto& config = c.config;
    const std::size_t s = piece.start, e = piece.end, len = e - s;
    const std::int64_t h = c.hop;
    Note note;
    note.id = id;
    note.kind = zandrel_vocrest_model::NoteKind::active;
    note.span = SampleSpan::make(static_cast<std::int64_t>(s) * h, static_cast<std::int64_t>(e) * h);
    note.separation_before = piece.separation;
    note.began_soft = piece.separation == Separation::soft;
    const std::span<const float> cents = std::span<const float>(c.cents).subspan(s, len);
    auto& a = note.analysed;
    a.frame_start = s;
    if (piece.voiced) {
        const std::span<const float> periodicity =
            e <= c.frames.confidence.size() ? std::span<const float>(c.frames.confidence).subspan(s, len)
                                            : std::span<const float>();
        auto measures = detail::measure_note(
            {cents, std::span<const float>(c.level).subspan(s, len), periodicity, 1.0 / c.rate}, config);
        a.centre_cents = measures.centre;
        a.curve = std::move(measures.curve);
        a.drift = std::move(measures.drift);
        if (config.store_anatomy) a.anatomy = std::move(measures.anatomy);
    } else {
        a.centre_cents = nan_f;
        a.curve = std::vector<float>(len, nan_f);
        a.drift = std::vector<float>(len, nan_f);
        if (config.store_anatomy)
            a.anatomy = anatomy::note_anatomy(cents, std::span<const float>(c.level).subspan(s, len), 1.0 / c.rate,
                                              config.anatomy);
    }
    computed_centre = a.centre_cents;

    const double share = numeric::clamp(config.centre_middle_share, 0.05, 1.0);
    const auto edge = numeric::saturating_cast<std::size_t>(static_cast<double>(len) * (1.0 - share) / 2.0);
    const std::size_t from = edge < len - edge ? s + edge : s;
    const std::size_t to = edge < len - edge ? e - edge : e;
    float sum = 0.0f;
    for (std::size_t k = from; k < to; ++k) sum += c.level[k];
    a.energy = sum / static_cast<float>(std::max<std::size_t>(to - from, 1));
    float peak = 0.0f;
    std::size_t voiced = 0;
    for (std::size_t k = s; k < e; ++k) {
        peak = numeric::nan_max(peak, c.level[k]);
        if (!std::isnan(c.cents[k])) ++voiced;
    }
    a.peak = peak;
    a.plausibility = static_cast<float>(voiced) / static_cast<float>(std::max<std::size_t>(len, 1));
    for (const auto& span : spans)
        if (span.start < e && s < span.end)
            a.sibilants.push_back(SampleSpan::make(static_cast<std::int64_t>(std::max(span.start, s)) * h,
                                                   static_cast<std::int64_t>(std::min(e, span.end)) * h));
    const float onset_level = peak * std::pow(10.0f, -config.onset_db / 20.0f);
    for (std::size_t k = s; k < e; ++k)
        if (c.level[k] > 0.0f && c.level[k] >= onset_level) {
            a.start_point = static_cast<std::int64_t>(k) * h;
            break;
        }
    return note;
}

}  // namespace

MelodicResult melodic_notes(const Frames& frames, std::span<const Event> onsets, std::uint64_t& next_id,
                            const SegmentConfig& config, double reference_hz) {
    MelodicResult result;
    if (frames.size() == 0 || frames.hop == 0 || frames.sample_rate == 0) return result;
    const Context c(frames, config, onsets, reference_hz);

    auto pieces = cut(c);
    const auto recorded = attach_sibilants(c, pieces);

    merge_fragments(c, pieces);
    const float quiet = std::max(c.loudest * std::pow(10.0f, -config.join_silence_db / 20.0f), 1e-6f);
    join_gaps(c, pieces, quiet);
    onset_moves(c, pieces, quiet);
    extend_edges(c, pieces);
    const auto kept = split_at_sibilants(c, pieces, recorded);
    if (config.sibilants == SibilantMode::learned) narrow_unvoiced(pieces, kept);
    // An unvoiced piece that never rises out of the take's noise floor is that floor (dither,
    // hiss, room tone), not a consonant.
    const float gate = noise_gate(c.level);
    std::erase_if(pieces, [&](const Piece& p) {
        return p.start >= p.end || (!p.voiced && !(c.max_level(p.start, p.end) > gate));
    });

    // Each note is measured on its own: side by side on the compute pool, in the caller's
    // floating-point mode, and kept in the pieces' order with their ids.
    std::vector<float> centres(pieces.size());
    result.notes.resize(pieces.size());
    const std::uint64_t first_id = next_id;
    next_id += pieces.size();
    const zandrel_vocrest_math::denormal::CallerFloats floats;
    zandrel_vocrest_math::pool::parallel_for(pieces.size(), [&](std::size_t i) {
        const zandrel_vocrest_math::denormal::CallerFloats::Scope as_caller(floats);
        result.notes[i] = make_note(c, pieces[i], kept, first_id + i, centres[i]);
    });

    // Notes without a pitch of their own take the centre of the nearest pitched note; pieces of
    // a take in which nothing is pitched (a noise floor, crackles, hiss) are no notes.
    if (!lend_centres(result.notes, centres)) result.notes.clear();
    join_lead_in_drift(result.notes, frames, config);
    for (const auto& span : kept)
        result.sibilants.push_back(SampleSpan::make(static_cast<std::int64_t>(span.start) * c.hop,
                                                    static_cast<std::int64_t>(span.end) * c.hop));
    return result;
}

}  // namespace zandrel_vocrest_analysis::segment
