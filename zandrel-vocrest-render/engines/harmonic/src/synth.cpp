// Sections: links and track · state and edges · phase offset · block synthesis · render
#include "zandrel_vocrest_render/harmonic/synth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "level_terms.h"
#include "run_levels.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_render::harmonic::synth {

namespace num = zandrel_vocrest_math::numeric;

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double silent_amplitude = 1e-12;   // −240 dB

double wrap(double x) { return x - num::round_half_away(x / two_pi) * two_pi; }

double median_of(std::vector<double>& values) {
    num::sort_total(std::span<double>(values));
    return values[values.size() / 2];
}

}  // namespace

// ---- links and track ----------------------------------------------------------

bool linked(const HarmonicFrame& a, const HarmonicFrame& b, double rate, const HarmonicConfig& cfg) {
    return linked(a.centre, a.f0, b.centre, b.f0, rate, cfg);
}

bool linked(double a_centre, double a_f0, double b_centre, double b_f0, double rate, const HarmonicConfig& cfg) {
    const double gap = cfg.max_frame_gap_hops * cfg.hop_periods * rate;
    if (!(b_centre - a_centre <= gap / a_f0)) return false;
    if (cfg.max_frame_jump_cents <= 0.0) return true;
    const double jump = std::fabs(1200.0 * std::log2(std::max(b_f0, 1e-9) / std::max(a_f0, 1e-9)));
    return jump <= cfg.max_frame_jump_cents;
}

Ratios Target::ratios(double position) const {
    if (curves == nullptr || frames_info == nullptr) return {};
    return Ratios{std::exp2(static_cast<double>(curves->pitch_at(*frames_info, position)) / 1200.0),
                  std::exp2(static_cast<double>(curves->formant_at(*frames_info, position)) / 1200.0)};
}

namespace {

// The tracked pitch that the phase track integrates is an estimate: on recorded speech it
// wanders a few to fifteen cents about the voice's own pitch, and each harmonic's deviation
// from k times the tracked phase then carries k times that drift. Shifted, the harmonics kept
// their deviations while the fundamental phase was scaled by the ratio, so the output followed
// the tracked pitch times the ratio plus the drift once, not the voice's pitch times the ratio.
// The drift is measured from the deviations: per pair of linked frames, the amplitude-weighted
// mean over the first harmonics of each deviation's change divided by its harmonic number,
// taken only where both frames lie within `drift_reach_db` of their run's loudest frame (quiet
// frames' phases are mostly noise). Its sum along the run moves into the phase track (and its
// rate into the angular frequency, with cubic segments between the frames), and k times it out
// of each deviation, so that unshifted the harmonics keep their phases at every frame.
constexpr std::size_t drift_harmonics = 8;
constexpr double drift_reach_db = 20.0;

void follow_measured_pitch(Track& track, std::span<const HarmonicFrame> frames, const std::vector<bool>& link) {
    const std::size_t count = frames.size();
    if (count < 2) return;
    const std::vector<double> below = harmonic::detail::below_run_loudest(frames, track.run);
    auto strong = [&](std::size_t u) { return below[u] >= -drift_reach_db; };
    std::vector<double> drift(count, 0.0);
    for (std::size_t u = 1; u < count; ++u) {
        if (!link[u]) continue;
        drift[u] = drift[u - 1];
        if (!strong(u) || !strong(u - 1)) continue;
        const auto now = track.deviations_of(u);
        const auto before = track.deviations_of(u - 1);
        const std::size_t common = std::min({now.size(), before.size(), drift_harmonics});
        double sum = 0.0, weights = 0.0;
        for (std::size_t j = 0; j < common; ++j) {
            if (frames[u].masked[j] || frames[u - 1].masked[j]) continue;
            const double a = std::min(frames[u].amps[j], frames[u - 1].amps[j]);
            sum += a * a * (now[j] - before[j]) / static_cast<double>(j + 1);
            weights += a * a;
        }
        if (weights > 0.0) drift[u] += sum / weights;
    }
    for (std::size_t u = 0; u < count; ++u) {
        track.phase[u] += drift[u];
        const std::size_t first = track.deviation_offset[u], n = track.deviation_offset[u + 1] - first;
        for (std::size_t j = 0; j < n; ++j) track.deviations[first + j] -= static_cast<double>(j + 1) * drift[u];
        const std::size_t a = u > 0 && link[u] ? u - 1 : u;
        const std::size_t b = u + 1 < count && link[u + 1] ? u + 1 : u;
        if (a != b) track.omega[u] += (drift[b] - drift[a]) / (frames[b].centre - frames[a].centre);
    }
    for (std::size_t u = 1; u < count; ++u) {
        if (!link[u]) continue;
        const double t = frames[u].centre - frames[u - 1].centre;
        if (!(t > 0.0)) continue;
        const double w0 = track.omega[u - 1], w1 = track.omega[u];
        const double e = track.phase[u] - track.phase[u - 1] - w0 * t;
        track.segments[u - 1] = Track::Segment{3.0 * e / (t * t) - (w1 - w0) / t, (w1 - w0) / (t * t) - 2.0 * e / (t * t * t)};
    }
}

}  // namespace

Track build_track(std::span<const HarmonicFrame> frames, const Target& target, double rate,
                  const HarmonicConfig& cfg) {
    const std::size_t count = frames.size();
    Track track;
    track.phase.assign(count, 0.0);
    track.omega.assign(count, 0.0);
    track.segments.assign(count, std::nullopt);
    track.run.assign(count, 0);
    track.deviation_offset.assign(count + 1, 0);
    std::vector<bool> link(count, false);   // frame u linked to u − 1
    for (std::size_t u = 0; u < count; ++u) {
        if (u > 0) {
            link[u] = linked(frames[u - 1], frames[u], rate, cfg);
            track.run[u] = track.run[u - 1] + (link[u] ? 0 : 1);
        }
        track.deviation_offset[u + 1] = track.deviation_offset[u] + frames[u].phases.size();
    }
    track.deviations.assign(track.deviation_offset[count], 0.0);

    for (std::size_t u = 0; u < count; ++u) {
        const HarmonicFrame& f = frames[u];
        const double first_phase = f.phases.empty() ? 0.0 : f.phases[0];
        if (!cfg.reference_from_f0) {
            const bool measured = !f.masked.empty() && !f.masked[0] && !f.freqs.empty();
            const double reference = measured ? f.freqs[0] : f.f0;
            track.omega[u] = two_pi * reference / rate;
            if (u == 0 || !link[u]) {
                track.phase[u] = first_phase;
            } else {
                const double t = f.centre - frames[u - 1].centre;
                const double w0 = track.omega[u - 1], w1 = track.omega[u];
                const double p0 = track.phase[u - 1];
                const double m =
                    num::round_half_away(((p0 + w0 * t) - first_phase + (w1 - w0) * t / 2.0) / two_pi);
                const double p1 = first_phase + two_pi * m;
                const double e = p1 - p0 - w0 * t;
                const double alpha = 3.0 * e / (t * t) - (w1 - w0) / t;
                const double beta = (w1 - w0) / (t * t) - 2.0 * e / (t * t * t);
                track.segments[u - 1] = Track::Segment{alpha, beta};
                track.phase[u] = p1;
            }
        } else {
            track.omega[u] = two_pi * f.f0 / rate;
            if (u == 0 || !link[u]) {
                track.phase[u] = first_phase;
            } else {
                const double t = f.centre - frames[u - 1].centre;
                const double w0 = track.omega[u - 1], w1 = track.omega[u];
                track.phase[u] = track.phase[u - 1] + (w0 + w1) / 2.0 * t;
                track.segments[u - 1] = Track::Segment{(w1 - w0) / (2.0 * t), 0.0};
            }
        }
        const double base = cfg.reference_from_f0 ? track.phase[u] : first_phase;
        double* dev = track.deviations.data() + track.deviation_offset[u];
        for (std::size_t k = 1; k <= f.phases.size(); ++k)
            dev[k - 1] = wrap(f.phases[k - 1] - static_cast<double>(k) * base);
        if (u > 0 && link[u]) {
            const std::size_t common = std::min(f.phases.size(), frames[u - 1].phases.size());
            const double* prev = track.deviations.data() + track.deviation_offset[u - 1];
            for (std::size_t j = 0; j < common; ++j) dev[j] = prev[j] + wrap(dev[j] - prev[j]);
        }
    }

    // Deviation processing; each median step reads the values from before the step.
    std::vector<double> scratch;
    if (cfg.deviation_smooth_frames > 1 && count > 0) {
        const std::size_t half = static_cast<std::size_t>(cfg.deviation_smooth_frames / 2);
        std::vector<double> smoothed = track.deviations;
        std::size_t run_start = 0;
        for (std::size_t u = 0; u < count; ++u) {
            if (u > 0 && track.run[u] != track.run[u - 1]) run_start = u;
            std::size_t run_end = u;
            while (run_end + 1 < count && track.run[run_end + 1] == track.run[u]) ++run_end;
            const std::size_t radius = std::min({u - run_start, run_end - u, half});
            const std::size_t n = track.deviation_offset[u + 1] - track.deviation_offset[u];
            for (std::size_t j = 0; j < n; ++j) {
                scratch.clear();
                for (std::size_t v = u - radius; v <= u + radius; ++v) {
                    const std::size_t nv = track.deviation_offset[v + 1] - track.deviation_offset[v];
                    if (j < nv) scratch.push_back(track.deviations[track.deviation_offset[v] + j]);
                }
                smoothed[track.deviation_offset[u] + j] = median_of(scratch);
            }
        }
        track.deviations = std::move(smoothed);
    }
    if (target.curves != nullptr && cfg.zero_deviations)
        std::fill(track.deviations.begin(), track.deviations.end(), 0.0);
    if (target.curves != nullptr && cfg.weak_deviation_median) {
        std::vector<double> result = track.deviations;
        for (std::size_t u = 0; u < count; ++u) {
            const std::size_t n = track.deviation_offset[u + 1] - track.deviation_offset[u];
            for (std::size_t j = 0; j < n && j < frames[u].masked.size(); ++j) {
                if (!frames[u].masked[j]) continue;
                scratch.clear();
                auto take = [&](std::size_t v) {
                    const std::size_t nv = track.deviation_offset[v + 1] - track.deviation_offset[v];
                    if (j < nv) scratch.push_back(track.deviations[track.deviation_offset[v] + j]);
                };
                if (u > 0 && link[u]) take(u - 1);
                take(u);
                if (u + 1 < count && link[u + 1]) take(u + 1);
                if (scratch.size() == 3) result[track.deviation_offset[u] + j] = median_of(scratch);
            }
        }
        track.deviations = std::move(result);
    }
    if (cfg.reference_from_f0) follow_measured_pitch(track, frames, link);
    return track;
}

// ---- state and edges ----------------------------------------------------------

std::optional<TrackState> state_at(std::span<const HarmonicFrame> frames, const Track& track,
                                   double t, double rate, double fade) {
    const std::size_t count = frames.size();
    if (count == 0 || t != t) return std::nullopt;
    const auto it = std::upper_bound(frames.begin(), frames.end(), t,
                                     [](double x, const HarmonicFrame& f) { return x < f.centre; });
    const std::size_t f = static_cast<std::size_t>(it - frames.begin());
    if (f > 0) {
        const std::size_t g = f - 1;
        const double x = t - frames[g].centre;
        if (f < count && track.segments[g]) {
            const auto [alpha, beta] = *track.segments[g];
            const double w = track.omega[g];
            TrackState s;
            s.frame_index = g;
            s.phase = track.phase[g] + w * x + alpha * x * x + beta * x * x * x;
            s.omega = w + 2.0 * alpha * x + 3.0 * beta * x * x;
            s.fraction = x / (frames[f].centre - frames[g].centre);
            s.gain = 1.0;
            return s;
        }
        double h = rate * fade / frames[g].f0;
        if (f < count) h = num::nan_min(h, (frames[f].centre - frames[g].centre) / 2.0);
        if (x <= h) {
            TrackState s;
            s.frame_index = g;
            s.gain = 0.5 + 0.5 * std::cos(std::numbers::pi * num::clamp(x / h, 0.0, 1.0));
            s.phase = track.phase[g] + track.omega[g] * x;
            s.omega = track.omega[g];
            return s;
        }
    }
    if (f < count) {
        double h = rate * fade / frames[f].f0;
        if (f > 0) h = num::nan_min(h, (frames[f].centre - frames[f - 1].centre) / 2.0);
        const double y = frames[f].centre - t;
        if (y <= h) {
            TrackState s;
            s.frame_index = f;
            s.gain = 0.5 + 0.5 * std::cos(std::numbers::pi * num::clamp(y / h, 0.0, 1.0));
            s.phase = track.phase[f] - y * track.omega[f];
            s.omega = track.omega[f];
            return s;
        }
    }
    return std::nullopt;
}

namespace {

// Everything one call shares read-only while edges are made and blocks are synthesised.
struct Context {
    double rate = 0.0;
    std::span<const HarmonicFrame> frames;
    const Target& target;
    const HarmonicConfig& cfg;
    const Track& track;
    std::vector<double> breaks;

    double source_of(double p) const {
        return target.time_map != nullptr ? target.time_map->inverse(p) : p;
    }
    double slope_at(double t) const {
        return target.time_map != nullptr ? target.time_map->slope_at(t) : 1.0;
    }
    std::optional<TrackState> state(double t) const {
        return state_at(frames, track, t, rate, cfg.edge_fade_periods);
    }

    // The rate at which the shifted phase gains on the source phase, per output sample.
    double at(double p) const {
        const double t = source_of(p);
        const auto s = state(t);
        if (!s) return 0.0;
        return s->omega * (target.ratios(t).pitch - 1.0 / slope_at(t));
    }

    double increment(double p, double span, double middle) const {
        const double end = p + span;
        auto first = std::upper_bound(breaks.begin(), breaks.end(), p);
        if (first == breaks.end() || !(*first < end)) return at(middle) * span;
        double sum = 0.0;
        double from = p;
        for (auto b = first; b != breaks.end() && *b < end; ++b) {
            sum += at((from + *b) / 2.0) * (*b - from);
            from = *b;
        }
        sum += at((from + end) / 2.0) * (end - from);
        return sum;
    }

    std::optional<Edge> edge(double p, double offset) const {
        const double t = source_of(p);
        const auto s = state(t);
        if (!s) return std::nullopt;
        double gain = s->gain;
        if (gain < 1.0 && target.level_samples) {
            const std::span<const float> x = *target.level_samples;
            const HarmonicFrame& fr = frames[s->frame_index];
            const double w = rate * 0.5 / std::max(fr.f0, 1.0);
            auto rms = [&](double centre) -> std::optional<double> {
                const std::int64_t lo = std::max<std::int64_t>(num::floor_to<std::int64_t>(centre - w), 0);
                const std::int64_t hi = std::min<std::int64_t>(num::ceil_to<std::int64_t>(centre + w),
                                                               static_cast<std::int64_t>(x.size()));
                if (hi <= lo) return std::nullopt;
                double sum = 0.0;
                for (std::int64_t i = lo; i < hi; ++i) sum += static_cast<double>(x[i]) * x[i];
                return std::sqrt(sum / static_cast<double>(hi - lo));
            };
            const auto a = rms(fr.centre);
            if (a && *a > 0.0) gain *= std::min(rms(t).value_or(0.0) / *a, 1.0);
        }
        const Ratios r = target.ratios(t);
        return Edge{s->frame_index, s->fraction, s->phase, s->omega, gain, t, s->phase + offset,
                    r.pitch, r.formant};
    }
};

// ---- phase offset -------------------------------------------------------------

struct RunTracker {
    bool seen = false;
    std::size_t last = 0;
};

// What the phase offset needs to know of one output position: its position, whether the track
// has a state there, that state's run and whether it lies in the fade-in before its frame.
struct RunPoint {
    double position = 0.0;
    bool has_state = false;
    std::size_t run = 0;
    bool before_first_frame = false;
};

RunPoint run_point(const Context& c, double p) {
    RunPoint point{p};
    if (!c.cfg.phase_reset_at_run_change) return point;
    const double t = c.source_of(p);
    const auto s = c.state(t);
    if (!s) return point;
    point.has_state = true;
    point.run = c.track.run[s->frame_index];
    point.before_first_frame = s->gain < 1.0 && t < c.frames[s->frame_index].centre;
    return point;
}

double phase_at_run_change(const Context& c, const RunPoint& point, double offset, RunTracker& tracker) {
    if (!c.cfg.phase_reset_at_run_change || !point.has_state) return offset;
    const bool is_new = tracker.seen ? point.run != tracker.last : point.before_first_frame;
    tracker = RunTracker{true, point.run};
    if (!is_new) return offset;
    const double p = point.position;
    const double t = c.source_of(p);
    const auto s = c.state(t);
    const HarmonicFrame& fr = c.frames[s->frame_index];
    double h = c.rate * c.cfg.edge_fade_periods / std::max(fr.f0, 1.0);
    if (s->frame_index > 0)
        h = num::nan_min(h, (fr.centre - c.frames[s->frame_index - 1].centre) / 2.0);
    const double d = (fr.centre - h / 2.0 - t) * c.slope_at(t);
    if (!(d > 0.0)) return 0.0;
    return -c.increment(p, d, p + d / 2.0);
}

// The parts of a block's offset carry that depend on its positions only.
struct BlockCarry {
    bool run_start_reset = false;
    std::array<RunPoint, 3> points;   // start, middle, end
    std::array<double, 2> increments;
};

struct Block {
    std::size_t first = 0;   // index of the block's first output sample
    std::size_t length = 0;
    std::array<std::optional<Edge>, 3> edges;   // start, middle, end
};

// ---- block synthesis ----------------------------------------------------------

// The level terms of an edge's frame and, with a fraction, of the next frame.
struct EdgeLevels {
    detail::TargetTerms own;
    detail::TargetTerms next;
};

EdgeLevels edge_levels(const Context& c, const Edge& e) {
    EdgeLevels levels;
    const HarmonicFrame& f = c.frames[e.frame_index];
    levels.own = detail::target_terms(f, c.cfg, f.f0 * e.pitch_ratio, e.formant_ratio);
    if (e.fraction > 0.0 && e.frame_index + 1 < c.frames.size()) {
        const HarmonicFrame& g = c.frames[e.frame_index + 1];
        levels.next = detail::target_terms(g, c.cfg, g.f0 * e.pitch_ratio, e.formant_ratio);
    }
    return levels;
}

double edge_amplitude(const Context& c, std::span<const detail::FrameTerms> terms, const Edge& e,
                      const EdgeLevels& levels, std::uint64_t k, double limit) {
    constexpr double db_to_log = 0.11512925464970229;   // ln(10) / 20
    auto one = [&](std::size_t i, const detail::TargetTerms& target) {
        if (static_cast<double>(k) * target.target_f0 > limit) return 0.0;
        return std::exp(detail::rule_db(c.frames[i], terms[i], target, k, c.cfg) * db_to_log);
    };
    double a = one(e.frame_index, levels.own);
    if (e.fraction > 0.0 && e.frame_index + 1 < c.frames.size())
        a += (one(e.frame_index + 1, levels.next) - a) * e.fraction;
    return a;
}

double edge_deviation(const Context& c, const Edge& e, std::size_t j) {
    const auto dev = c.track.deviations_of(e.frame_index);
    const double own = j < dev.size() ? dev[j] : 0.0;
    if (!(e.fraction > 0.0) || e.frame_index + 1 >= c.frames.size()) return own;
    const auto next_dev = c.track.deviations_of(e.frame_index + 1);
    const double next = j < next_dev.size() ? next_dev[j] : own;
    return own + (next - own) * e.fraction;
}

// Four oscillators run side by side: four independent recurrences per sample instead of one
// chain, with the lanes summed in a fixed order.
struct OscillatorBatch {
    static constexpr std::size_t lanes = 4;
    double theta0[lanes]{}, omega[lanes]{}, domega[lanes]{}, a0[lanes]{}, da[lanes]{};
    std::size_t count = 0;

    void add(std::span<double> out, double t, double w, double dw, double a, double d) {
        theta0[count] = t;
        omega[count] = w;
        domega[count] = dw;
        a0[count] = a;
        da[count] = d;
        if (++count == lanes) run(out);
    }
    void flush(std::span<double> out) {
        for (std::size_t l = 0; l < count; ++l) oscillator_bank(out, theta0[l], omega[l], domega[l], a0[l], da[l]);
        count = 0;
    }
    void run(std::span<double> out) {
        double zr[lanes], zi[lanes], sr[lanes], si[lanes], rr[lanes], ri[lanes], amp[lanes];
        for (std::size_t l = 0; l < lanes; ++l) {
            zr[l] = std::cos(theta0[l]);
            zi[l] = std::sin(theta0[l]);
            const double first = omega[l] + domega[l] / 2.0;
            sr[l] = std::cos(first);
            si[l] = std::sin(first);
            rr[l] = std::cos(domega[l]);
            ri[l] = std::sin(domega[l]);
            amp[l] = a0[l];
        }
        for (double& o : out) {
            double sum = 0.0;
            for (std::size_t l = 0; l < lanes; ++l) {
                sum += zr[l] * amp[l];
                amp[l] += da[l];
                const double nr = zr[l] * sr[l] - zi[l] * si[l];
                zi[l] = zr[l] * si[l] + zi[l] * sr[l];
                zr[l] = nr;
                const double tr = sr[l] * rr[l] - si[l] * ri[l];
                si[l] = sr[l] * ri[l] + si[l] * rr[l];
                sr[l] = tr;
            }
            o += sum;
        }
        count = 0;
    }
};

// A block's edges, the middle and missing ones standing in for each other; none when the
// block has no edge at all.
struct BlockEdges {
    const Edge* start = nullptr;
    const Edge* middle = nullptr;
    const Edge* end = nullptr;
};

std::optional<BlockEdges> block_edges(const Block& block) {
    const Edge* reference = nullptr;
    for (const auto& e : block.edges)
        if (e) {
            reference = &*e;
            break;
        }
    if (reference == nullptr) return std::nullopt;
    return BlockEdges{block.edges[0] ? &*block.edges[0] : reference, block.edges[1] ? &*block.edges[1] : reference,
                      block.edges[2] ? &*block.edges[2] : reference};
}

// The number of harmonics a block synthesises: every one that has a level at either edge. An
// edge between two frames blends the levels of both, so the lower fundamental of the two counts:
// a harmonic the next frame holds below the limit is heard at an edge before that frame, and a
// block that left it out would stop it short where the next block takes it up (a step at the
// block edge, of a harmonic near the limit and at its full level).
std::uint64_t block_harmonics(const Context& c, const BlockEdges& edges, double limit) {
    const Edge& es = *edges.start;
    const Edge& ee = *edges.end;
    double r = num::nan_min(es.pitch_ratio, ee.pitch_ratio);
    auto lowest_f0 = [&](const Edge& e) {
        const double own = c.frames[e.frame_index].f0;
        if (!(e.fraction > 0.0) || e.frame_index + 1 >= c.frames.size()) return own;
        return num::nan_min(own, c.frames[e.frame_index + 1].f0);
    };
    double f = num::nan_min(lowest_f0(es), lowest_f0(ee));
    const std::uint64_t harmonics = num::floor_to<std::uint64_t>(limit / num::nan_max(r * f, 1.0));
    return std::min<std::uint64_t>(harmonics, std::uint64_t{1} << 20);
}

// An edge's amplitude depends on its frame, fraction and ratios only, not on its phase or gain,
// so one block's end and the next block's start (the same point) share their amplitudes.
bool same_amplitudes(const Edge& a, const Edge& b) {
    auto same = [](double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); };
    return a.frame_index == b.frame_index && same(a.fraction, b.fraction) && same(a.pitch_ratio, b.pitch_ratio) &&
           same(a.formant_ratio, b.formant_ratio);
}

// Writes the amplitudes of harmonics 1 to out.size() at edge `e` (before its gain).
void fill_edge_amplitudes(const Context& c, std::span<const detail::FrameTerms> terms, const Edge& e, double limit,
                          std::span<double> out) {
    if (out.empty()) return;
    const EdgeLevels levels = edge_levels(c, e);
    for (std::size_t j = 0; j < out.size(); ++j) out[j] = edge_amplitude(c, terms, e, levels, j + 1, limit);
}

// The phase of harmonic k (deviation included) at output offset `at` from the block's start,
// by the run of `e` (at offset `from`): its own where the point is `e`'s, otherwise carried on
// at `e`'s frequency.
double run_phase(const Context& c, const Edge& e, double from, double at, double kk, std::size_t j) {
    return kk * (e.phase + e.omega * e.pitch_ratio * (at - from)) + edge_deviation(c, e, j);
}

// `start_amplitudes` and `end_amplitudes` hold the edge amplitudes of harmonics 1 and up (at
// least `block_harmonics` of them) for the block's start and end edges, where present.
//
// The phase of a block runs through its three edges. Where the edges do not all lie in one run
// (a run starts or ends inside the block, or one run gives way to the next) no one phase runs
// through them: one drawn through the phases of two runs, or through one edge standing in for
// a missing one, sweeps each harmonic far from its frequency (an edge standing in for the start
// puts its harmonics at -1/2 to 3/2 of their frequency), a broadband burst where the voice
// fades in or out. So each run present renders on its own: its phase carried on at its own
// frequency to the points that are not its, its level falling to nothing at an edge of the
// other run or at a missing one.
void synthesise_block(const Context& c, const Block& block, double limit, std::span<const double> start_amplitudes,
                      std::span<const double> end_amplitudes, std::span<double> out) {
    const auto edges = block_edges(block);
    if (!edges) return;
    const Edge& es = *edges->start;
    const Edge& em = *edges->middle;
    const Edge& ee = *edges->end;
    const auto& run = c.track.run;
    const bool present = block.edges[0] && block.edges[1] && block.edges[2];
    const bool one_run = present && run[es.frame_index] == run[em.frame_index] &&
                         run[es.frame_index] == run[ee.frame_index];
    const bool unwrap = c.cfg.unwrap_at_run_change && present && !one_run;
    const double h = static_cast<double>(block.length) / 2.0;
    const double b = static_cast<double>(block.length);
    const std::uint64_t max_harmonics = block_harmonics(c, *edges, limit);
    OscillatorBatch batch;

    if (!one_run && !unwrap) {
        // Each run among the edges, by the edge it is read from (the middle one when it is the run's).
        std::array<const Edge*, 3> points{};
        for (std::size_t i = 0; i < 3; ++i) points[i] = block.edges[i] ? &*block.edges[i] : nullptr;
        for (std::size_t r = 0; r < 3; ++r) {
            if (points[r] == nullptr) continue;
            const std::size_t own = run[points[r]->frame_index];
            bool first = true;
            for (std::size_t i = 0; i < r; ++i)
                if (points[i] != nullptr && run[points[i]->frame_index] == own) first = false;
            if (!first) continue;
            auto of_run = [&](std::size_t i) { return points[i] != nullptr && run[points[i]->frame_index] == own; };
            const std::size_t from = of_run(1) ? 1 : r;
            const Edge& reference = *points[from];
            const double at_from = static_cast<double>(from) * h;
            const bool starts = of_run(0), ends = of_run(2);
            if (!starts && !ends) continue;   // only the middle: silent at both edges
            for (std::uint64_t k = 1; k <= max_harmonics; ++k) {
                const std::size_t j = static_cast<std::size_t>(k - 1);
                const double as = starts ? start_amplitudes[j] * points[0]->gain : 0.0;
                const double ae = ends ? end_amplitudes[j] * points[2]->gain : 0.0;
                if (!(as > silent_amplitude) && !(ae > silent_amplitude)) continue;
                const double kk = static_cast<double>(k);
                auto phase = [&](std::size_t i) {
                    return of_run(i) ? kk * points[i]->phase + edge_deviation(c, *points[i], j)
                                     : run_phase(c, reference, at_from, static_cast<double>(i) * h, kk, j);
                };
                const double ts = phase(0), tm = phase(1), te = phase(2);
                const double q = (te - 2.0 * tm + ts) / (h * h);
                const double slope = (tm - ts) / h - h * q / 2.0;
                batch.add(out, ts, slope, q, as, (ae - as) / b);
            }
        }
        batch.flush(out);
        return;
    }

    const double a1 = (es.omega * es.pitch_ratio + em.omega * em.pitch_ratio) / 2.0 * h;
    const double a2 = (ee.omega * ee.pitch_ratio + em.omega * em.pitch_ratio) / 2.0 * h;
    for (std::uint64_t k = 1; k <= max_harmonics; ++k) {
        const std::size_t j = static_cast<std::size_t>(k - 1);
        const double as = start_amplitudes[j] * es.gain;
        const double ae = end_amplitudes[j] * ee.gain;
        // Harmonics silenced by the band limit or the tail (−240 dB and below at both edges)
        // add nothing audible; they are skipped like silent ones.
        if (!(as > silent_amplitude) && !(ae > silent_amplitude)) continue;
        const double kk = static_cast<double>(k);
        double ts = kk * es.phase + edge_deviation(c, es, j);
        double tm = kk * em.phase + edge_deviation(c, em, j);
        double te = kk * ee.phase + edge_deviation(c, ee, j);
        if (unwrap) {
            if (run[em.frame_index] != run[es.frame_index]) {
                const double m = num::round_half_away((kk * a1 + ts - tm) / two_pi);
                tm += two_pi * m;
                if (run[ee.frame_index] == run[em.frame_index]) te += two_pi * m;
            }
            if (run[ee.frame_index] != run[em.frame_index])
                te += two_pi * num::round_half_away((kk * a2 + tm - te) / two_pi);
        }
        const double q = (te - 2.0 * tm + ts) / (h * h);
        const double slope = (tm - ts) / h - h * q / 2.0;
        batch.add(out, ts, slope, q, as, (ae - as) / b);
    }
    batch.flush(out);
}

}  // namespace

void oscillator_bank(std::span<double> out, double theta0, double omega, double domega, double a0,
                     double da) {
    double zr = std::cos(theta0), zi = std::sin(theta0);
    const double first = omega + domega / 2.0;
    double sr = std::cos(first), si = std::sin(first);
    const double rr = std::cos(domega), ri = std::sin(domega);
    double amplitude = a0;
    for (double& o : out) {
        o += zr * amplitude;
        amplitude += da;
        const double nr = zr * sr - zi * si;
        zi = zr * si + zi * sr;
        zr = nr;
        const double tr = sr * rr - si * ri;
        si = sr * ri + si * rr;
        sr = tr;
    }
}

// ---- render -------------------------------------------------------------------

std::vector<float> render(const SynthRequest& request) {
    std::vector<float> result(static_cast<std::size_t>(request.length), 0.0f);
    render_into(request, result);
    return result;
}

void render_into(const SynthRequest& request, std::span<float> result) {
    const HarmonicConfig& cfg = request.cfg;
    const std::size_t length = std::min(static_cast<std::size_t>(request.length), result.size());
    if (request.frames.empty() || length == 0) {
        std::fill(result.begin(), result.end(), 0.0f);
        return;
    }
    result = result.first(length);
    const double rate = request.rate;
    const std::int64_t c = static_cast<std::int64_t>(std::max<std::uint64_t>(cfg.block, 2));
    const double nyquist = cfg.nyquist_share * rate / 2.0;
    const double limit =
        cfg.max_harmonic_hz != cfg.max_harmonic_hz ? nyquist : std::min(cfg.max_harmonic_hz, nyquist);

    const Track track = build_track(request.frames, request.target, rate, cfg);
    Context context{rate, request.frames, request.target, cfg, track, {}};
    if (request.target.time_map != nullptr) {
        const auto& anchors = request.target.time_map->anchors;
        for (std::size_t i = 0; i < anchors.size(); ++i) {
            auto slope = [&](std::size_t a, std::size_t b) {
                return (anchors[b][1] - anchors[a][1]) / (anchors[b][0] - anchors[a][0]);
            };
            const double before = i == 0 ? 1.0 : slope(i - 1, i);
            const double after = i + 1 == anchors.size() ? 1.0 : slope(i, i + 1);
            if (std::fabs(before - after) > 1e-9) context.breaks.push_back(anchors[i][1]);
        }
        std::sort(context.breaks.begin(), context.breaks.end());
    }

    // Blocks in output order, worked on in chunks of `blocks_per_chunk`, whose records live only
    // while the chunk is worked on. The phase offset is carried from block to block: what it
    // needs at each block (track states, increments) depends on positions only and is found side
    // by side on the pool, the carry itself is one short pass in order; the edges, which depend
    // on the carried offsets, are made side by side again.
    struct BlockSpan {
        std::size_t first = 0;
        std::size_t length = 0;
    };
    std::vector<BlockSpan> spans;
    spans.reserve(length / static_cast<std::size_t>(c) + 2);
    for (std::size_t i = 0; i < length;) {
        const std::int64_t p = request.start + static_cast<std::int64_t>(i);
        std::size_t b = static_cast<std::size_t>(c - num::euclid_rem<std::int64_t>(p, c));
        b = std::max<std::size_t>(std::min(b, length - i), 1);
        spans.push_back(BlockSpan{i, b});
        i += b;
    }
    const std::size_t block_count = spans.size();
    constexpr std::size_t blocks_per_chunk = 4096;
    const std::size_t chunk_length = std::min(block_count, blocks_per_chunk);
    const std::size_t min_blocks = static_cast<std::size_t>(std::max<std::uint64_t>(cfg.parallel_min_blocks, 1));
    auto position_of = [&](const BlockSpan& span, std::size_t point) {
        return static_cast<double>(request.start + static_cast<std::int64_t>(span.first)) +
               static_cast<double>(point) * (static_cast<double>(span.length) / 2.0);
    };
    std::vector<std::array<double, 3>> offsets(block_count);
    {
        std::vector<BlockCarry> carries(chunk_length);
        double offset = request.phase_offset != nullptr ? *request.phase_offset : 0.0;
        RunTracker tracker;
        for (std::size_t first = 0; first < block_count; first += blocks_per_chunk) {
            const std::size_t count = std::min(blocks_per_chunk, block_count - first);
            zandrel_vocrest_math::pool::parallel_for(
                count,
                [&](std::size_t n) {
                    const BlockSpan& span = spans[first + n];
                    const double pos = position_of(span, 0);
                    const double h = static_cast<double>(span.length) / 2.0;
                    BlockCarry& carry = carries[n];
                    carry.run_start_reset = cfg.phase_reset_at_run_start && !context.state(context.source_of(pos));
                    for (std::size_t k = 0; k < 3; ++k) carry.points[k] = run_point(context, position_of(span, k));
                    carry.increments[0] = context.increment(pos, h, pos + h / 2.0);
                    carry.increments[1] = context.increment(pos + h, h, pos + 1.5 * h);
                },
                min_blocks);
            for (std::size_t n = 0; n < count; ++n) {
                const BlockCarry& carry = carries[n];
                if (carry.run_start_reset) offset = 0.0;
                const double o0 = phase_at_run_change(context, carry.points[0], offset, tracker);
                const double o1 = phase_at_run_change(context, carry.points[1], o0 + carry.increments[0], tracker);
                const double o2 = phase_at_run_change(context, carry.points[2], o1 + carry.increments[1], tracker);
                offsets[first + n] = {o0, o1, o2};
                offset = o2;
            }
        }
        if (request.phase_offset != nullptr) *request.phase_offset = offset;
    }
    auto make_block = [&](std::size_t i) {
        const BlockSpan& span = spans[i];
        return Block{span.first, span.length,
                     {context.edge(position_of(span, 0), offsets[i][0]), context.edge(position_of(span, 1), offsets[i][1]),
                      context.edge(position_of(span, 2), offsets[i][2])}};
    };

    // Phase landing looks at every edge of a run before it moves any, so with it every block
    // record is made at once.
    const bool land = cfg.phase_land_periods > 0.0 && request.target.curves != nullptr;
    std::vector<Block> blocks;
    if (land) {
        blocks.resize(block_count);
        zandrel_vocrest_math::pool::parallel_for(
            block_count, [&](std::size_t i) { blocks[i] = make_block(i); }, min_blocks);
    }
    // Phase landing: each run ends with its offset back at a whole number of turns.
    if (land) {
        const std::size_t runs = track.run.back() + 1;
        std::vector<double> end_point(runs), best(runs, std::numeric_limits<double>::infinity());
        std::vector<double> delta(runs, 0.0);
        std::vector<std::size_t> first_frame(runs, 0), last_frame(runs, 0);
        for (std::size_t u = request.frames.size(); u-- > 0;) first_frame[track.run[u]] = u;
        for (std::size_t u = 0; u < request.frames.size(); ++u) last_frame[track.run[u]] = u;
        for (std::size_t r = 0; r < runs; ++r) {
            const std::size_t g = last_frame[r];
            const HarmonicFrame& fg = request.frames[g];
            double l = cfg.edge_fade_periods * rate / std::max(fg.f0, 1.0);
            if (g + 1 < request.frames.size())
                l = num::nan_min(l, (request.frames[g + 1].centre - fg.centre) / 2.0);
            end_point[r] = fg.centre + l / 2.0;
        }
        for (const Block& block : blocks)
            for (const auto& e : block.edges) {
                if (!e) continue;
                const std::size_t r = track.run[e->frame_index];
                const double d = std::fabs(e->source_time - end_point[r]);
                if (d < best[r]) {
                    best[r] = d;
                    delta[r] = e->phase - e->source_phase;
                }
            }
        std::vector<std::optional<std::array<double, 3>>> landing(runs);   // correction, S, D
        for (std::size_t r = 0; r < runs; ++r) {
            if (!(best[r] <= static_cast<double>(c))) continue;
            const double f0g = std::max(request.frames[last_frame[r]].f0, 1.0);
            const double s = std::max(end_point[r] - cfg.phase_land_periods * rate / f0g,
                                      request.frames[first_frame[r]].centre);
            const double d = end_point[r] - s;
            if (!(d > 1.0)) continue;
            const double dw = wrap(delta[r]);
            const double cap = (std::exp2(cfg.phase_land_max_cents / 1200.0) - 1.0) * two_pi * f0g / rate;
            const double need = std::fabs(dw) * (std::numbers::pi / 2.0) / d;
            const double correction = need <= cap ? -dw : -dw * cap / need;
            landing[r] = std::array<double, 3>{correction, s, d};
        }
        for (Block& block : blocks)
            for (auto& e : block.edges) {
                if (!e) continue;
                const auto& l = landing[track.run[e->frame_index]];
                if (!l) continue;
                const double x = num::clamp((e->source_time - (*l)[1]) / (*l)[2], 0.0, 1.0);
                e->phase += (*l)[0] * (1.0 - std::cos(std::numbers::pi * x)) / 2.0;
            }
    }

    // Per-frame level terms, the frames' own levels in one list for all of them; each frame's
    // terms are made on their own, side by side on the pool.
    const std::size_t frame_count = request.frames.size();
    std::vector<detail::FrameTerms> terms(frame_count);
    std::vector<std::size_t> own_at(frame_count + 1, 0);
    for (std::size_t u = 0; u < frame_count; ++u) own_at[u + 1] = own_at[u] + request.frames[u].amps.size();
    std::vector<double> own_db(own_at[frame_count]);
    zandrel_vocrest_math::pool::parallel_for(
        frame_count,
        [&](std::size_t u) {
            const HarmonicFrame& f = request.frames[u];
            detail::FrameTerms t = detail::frame_terms(f);
            const std::span<double> own = std::span<double>(own_db).subspan(own_at[u], f.amps.size());
            detail::own_levels(f, own);
            t.own_db = own;
            terms[u] = t;
        },
        min_blocks);
    own_at = {};

    // Edge amplitudes, once per edge: a block's start shares the list of the previous block's
    // end when both are the same point, which is the rule. A chunk's first block makes its start
    // list itself, with the same values the shared list would hold. `end_at[n]` and
    // `start_at[n]` are offsets into the chunk's list; `start_own[n]` says whether the chunk's
    // block n has a start list of its own.
    std::vector<Block> chunk_blocks(land ? 0 : chunk_length);
    std::vector<std::uint64_t> harmonics(chunk_length);
    std::vector<std::size_t> end_at(chunk_length), start_at(chunk_length), end_size(chunk_length),
        start_size(chunk_length);
    std::vector<char> start_own(chunk_length);
    std::vector<double> amplitudes;
    std::vector<double> acc(std::min(length, blocks_per_chunk * static_cast<std::size_t>(c)));
    for (std::size_t first = 0; first < block_count; first += blocks_per_chunk) {
        const std::size_t count = std::min(blocks_per_chunk, block_count - first);
        std::span<const Block> chunk;
        if (land) {
            chunk = std::span<const Block>(blocks).subspan(first, count);
        } else {
            zandrel_vocrest_math::pool::parallel_for(
                count, [&](std::size_t n) { chunk_blocks[n] = make_block(first + n); }, min_blocks);
            chunk = std::span<const Block>(chunk_blocks).first(count);
        }
        for (std::size_t n = 0; n < count; ++n) {
            const auto edges = block_edges(chunk[n]);
            harmonics[n] = edges ? block_harmonics(context, *edges, limit) : 0;
        }
        std::fill(end_size.begin(), end_size.end(), 0);
        std::fill(start_size.begin(), start_size.end(), 0);
        std::fill(start_own.begin(), start_own.end(), 0);
        for (std::size_t n = 0; n < count; ++n) {
            const auto& start = chunk[n].edges[0];
            if (!start) continue;
            const auto& before = n > 0 ? chunk[n - 1].edges[2] : std::optional<Edge>{};
            if (before && same_amplitudes(*before, *start)) end_size[n - 1] = std::max(end_size[n - 1], harmonics[n]);
            else start_size[n] = harmonics[n], start_own[n] = 1;
        }
        for (std::size_t n = 0; n < count; ++n)
            if (chunk[n].edges[2]) end_size[n] = std::max(end_size[n], harmonics[n]);
        std::size_t amplitude_total = 0;
        for (std::size_t n = 0; n < count; ++n) {
            end_at[n] = amplitude_total;
            amplitude_total += end_size[n];
            start_at[n] = amplitude_total;
            amplitude_total += start_size[n];
        }
        for (std::size_t n = 0; n < count; ++n)
            if (chunk[n].edges[0] && !start_own[n]) start_at[n] = end_at[n - 1];
        amplitudes.assign(amplitude_total, 0.0);
        zandrel_vocrest_math::pool::parallel_for(
            count,
            [&](std::size_t n) {
                const Block& block = chunk[n];
                if (block.edges[2])
                    fill_edge_amplitudes(context, terms, *block.edges[2], limit,
                                         std::span<double>(amplitudes).subspan(end_at[n], end_size[n]));
                if (start_own[n])
                    fill_edge_amplitudes(context, terms, *block.edges[0], limit,
                                         std::span<double>(amplitudes).subspan(start_at[n], start_size[n]));
            },
            min_blocks);
        zandrel_vocrest_math::pool::parallel_for(
            count,
            [&](std::size_t n) {
                // Each block sums its oscillators in its own zeroed part of the chunk's accumulator.
                const Block& block = chunk[n];
                const std::span<const double> all(amplitudes);
                const std::span<double> own = std::span<double>(acc).subspan(block.first - chunk[0].first, block.length);
                std::fill(own.begin(), own.end(), 0.0);
                synthesise_block(context, block, limit, all.subspan(start_at[n]), all.subspan(end_at[n]), own);
                for (std::size_t k = 0; k < block.length; ++k)
                    result[block.first + k] = static_cast<float>(own[k]);
            },
            min_blocks);
    }
}

}  // namespace zandrel_vocrest_render::harmonic::synth
