// The rhythm of note events: preparation, helpers, the banded solver, the beam decoder held
// against a plain Viterbi search, block-size invariance, the free and the given-map analyses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "zandrel_vocrest_analysis/rhythm.h"
#include "zandrel_vocrest_analysis/rhythm_decode.h"
#include "zandrel_vocrest_math/numeric.h"

namespace rh = zandrel_vocrest_analysis::rhythm;
namespace numeric = zandrel_vocrest_math::numeric;

namespace {

// Checks the rhythm analysis from event preparation up to the finished beat map, and the low-band
// measure next to it, on synthetic notes and signals with fixed random seeds. Events first pass
// through prepare, whose result goes together with the tempo lines into the decoder; the analysis
// calls cover that whole path from plain events. The decoder is held against an exhaustive search
// in this file that scores the same model from the same line costs and emissions, so both must
// change together when the model changes. Further tests pin which settings must leave the result
// untouched and which inputs give an empty one.
std::vector<rh::RhythmEvent> events_at(const std::vector<double>& times) {
    std::vector<rh::RhythmEvent> events;
    for (double t : times) events.push_back({t, 1.0, 0.2});
    return events;
}

// Notes on a steady grid: quarter and eighth notes at `bpm`, timing jitter of a few ms.
std::vector<rh::RhythmEvent> steady_notes(double bpm, std::size_t count, unsigned seed) {
    // Equal seeds repeat the same notes within a run, so the tests may compare separate analyses
    // of them.
    std::mt19937 rng(seed);
    std::normal_distribution<double> jitter(0.0, 0.008);
    std::uniform_real_distribution<double> level(0.5, 1.5);
    const double beat = 60.0 / bpm;
    std::vector<rh::RhythmEvent> events;
    double position = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // Every group of five notes fills four beats: positions 0, 1, 2, 3 and 3.5, after which
        // the next group starts on 4. Only the note on 3 is flagged as an eighth.
        const bool eighth = (i % 5 == 3);
        const double on_beat = std::fmod(position, 1.0) == 0.0;
        // The first beat lies at 1 s, so jitter cannot push the first time below zero in practice.
        // Notes on a whole beat are half again as loud, which gives the beat an accent.
        events.push_back({1.0 + position * beat + jitter(rng), level(rng) * (on_beat ? 1.5 : 1.0), eighth ? beat * 0.45 : beat * 0.9});
        // A note at a half position steps by 0.5 back onto the beat. Positions are multiples of
        // 0.5 and therefore exact in binary, which is why fmod can be compared with ==.
        position += eighth ? 0.5 : (std::fmod(position, 1.0) == 0.5 ? 0.5 : 1.0);
    }
    return events;
}

// A plain Viterbi search over every (tempo line, phase bin) state, without beam or blocks:
// the best final score and grid positions of the model the beam decoder searches.
struct Reference {
    // Starts below every finite score, so the first finite final state replaces it.
    double score = -std::numeric_limits<double>::infinity();
    // One entry per prepared event, in units of 1 / grid_denominator beat, counted anew from each
    // restart.
    std::vector<std::int64_t> grid;
    std::vector<std::size_t> segments;
};

// States are numbered t * P + k for tempo line t and phase bin k. The forward pass keeps the best
// score and back pointer per state, the backward pass reads the winning chain, and a last pass
// turns its bin steps into grid positions. It needs at least one event, since event 0 is scored
// unconditionally.
Reference plain_viterbi(rh::LineSet set, const rh::Prepared& p, const rh::TempoLines& lines, const rh::RhythmConfig& c) {
    const std::size_t P = c.phase_bins, T = lines.periods.size(), n = p.times.size();
    const auto L = static_cast<std::int64_t>(rh::lines_per_beat(set));
    const auto m = static_cast<std::int64_t>(c.phase_moves);
    // The expected advance x lies between f and f + 1, so the bins f - m to f + m + 1 reach m
    // further on both sides. That makes 2m + 2 candidates.
    const std::int64_t M = 2 * m + 2;
    const rh::LineCosts costs = rh::LineCosts::make(set, c);
    auto line = [&](std::size_t k) { return numeric::round_even_to<std::int64_t>(static_cast<double>(k * L) / static_cast<double>(P)); };
    // Signed distance from the line in beats. Bin 11 of 12 lies 1/12 before the next beat, so its
    // offset is -1/12 and not 11/12.
    auto offset = [&](std::size_t k) { return static_cast<double>(k) / P - static_cast<double>(line(k)) / static_cast<double>(L); };
    auto em = [&](std::size_t e, std::size_t t, std::size_t k) {
        // The remainder folds line L, the next beat, back to class 0.
        const auto cls = static_cast<std::size_t>(numeric::euclid_rem(line(k), L));
        // Multiplying by the period turns the offset from beats into seconds. The tempo prior is
        // added at every event, not just at the first.
        return rh::emission(set, cls, p.classes[e], offset(k) * lines.periods[t], c) + lines.priors[t];
    };
    struct Back { std::size_t state = 0; bool restart = false; std::int64_t bins = 0; };
    std::vector<double> v(T * P);
    // The first event has no predecessor, so any tempo and phase may start at the cost of its
    // emission alone.
    for (std::size_t s = 0; s < T * P; ++s) v[s] = em(0, s / P, s % P);
    std::vector<std::vector<Back>> back(n, std::vector<Back>(T * P));
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t e = 1; e < n; ++e) {
        const double gap = p.times[e] - p.times[e - 1];
        const bool phrase = gap >= c.phrase_gap_seconds;
        // Price of moving to a neighbouring tempo line. It falls as the gap grows, and the lower
        // bound on the gap keeps it finite for events very close together.
        const double step = c.tempo_step * c.tempo_step / (2.0 * c.tempo_walk_sigma * c.tempo_walk_sigma * std::max(gap, c.tempo_walk_min_seconds));
        // Timing spread grows linearly with the gap, on top of a fixed part.
        const double variance = c.phase_sigma * c.phase_sigma + c.phase_walk * c.phase_walk * gap;
        std::vector<double> next(T * P, -inf);
        for (std::size_t t2 = 0; t2 < T; ++t2) {
            // Expected advance in phase bins at the tempo arrived at, t2, not the one left. A gap
            // of 0.5 s with a period of 0.5 s and 12 bins gives 12 bins, one full beat.
            const double x = gap * P / lines.periods[t2];
            const auto f = static_cast<std::int64_t>(std::floor(x));
            double restart_best = -inf;
            std::size_t restart_from = 0;
            // The tempo moves by at most one line per event. The test for 0 keeps the unsigned t2
            // - 1 from wrapping.
            for (std::size_t t1 = t2 == 0 ? 0 : t2 - 1; t1 <= std::min(T - 1, t2 + 1); ++t1)
                for (std::size_t k1 = 0; k1 < P; ++k1) {
                    const double w = v[t1 * P + k1] - (t1 == t2 ? 0.0 : step);
                    // The best predecessor for a restart is collected here, with the tempo step
                    // already paid, because a restart does not depend on the phase it leaves.
                    if (w > restart_best) { restart_best = w; restart_from = t1 * P + k1; }
                    for (std::int64_t j = 0; j < M; ++j) {
                        const std::int64_t bins = f - m + j;
                        const std::int64_t total = static_cast<std::int64_t>(k1) + bins;
                        const auto k2 = static_cast<std::size_t>(numeric::euclid_rem(total, static_cast<std::int64_t>(P)));
                        // Lines are counted from the beat of the previous event. With 12 bins and
                        // 4 lines, k1 = 10 and 12 bins give total 22, so k2 = 10, a = 3 and b = 4
                        // + 3 = 7.
                        const std::int64_t a = line(k1), b = numeric::euclid_div(total, static_cast<std::int64_t>(P)) * L + line(k2);
                        // The grid may stand still but not run backwards.
                        if (b < a) continue;
                        // Rounding the advance to whole bins leaves this timing error, converted
                        // to seconds to match the variance.
                        const double error = (static_cast<double>(bins) - x) * lines.periods[t2] / P;
                        double cand = w - error * error / (2.0 * variance);
                        // Lines strictly between the two events stayed silent and are charged: for
                        // a = 3 and b = 7 these are 4, 5 and 6. Across a phrase gap silence costs
                        // nothing.
                        if (!phrase) cand += costs.cumulative(b - 1) - costs.cumulative(a);
                        if (b == a) cand += costs.duplicate;
                        cand += em(e, t2, k2);
                        // The strict comparison keeps the first predecessor found among equal
                        // scores.
                        if (cand > next[t2 * P + k2]) { next[t2 * P + k2] = cand; back[e][t2 * P + k2] = {t1 * P + k1, false, bins}; }
                    }
                }
            // Must follow the loops above, as restart_best is complete only then. After a phrase
            // gap any phase may begin anew for the reset cost, without timing error or silent
            // lines.
            if (phrase)
                for (std::size_t k2 = 0; k2 < P; ++k2) {
                    const double cand = restart_best - c.reset_cost + em(e, t2, k2);
                    if (cand > next[t2 * P + k2]) { next[t2 * P + k2] = cand; back[e][t2 * P + k2] = {restart_from, true, 0}; }
                }
        }
        v = std::move(next);
    }
    Reference r;
    std::size_t state = 0;
    for (std::size_t s = 0; s < v.size(); ++s)
        if (v[s] > r.score) { r.score = v[s]; state = s; }
    std::vector<std::size_t> states(n);
    std::vector<Back> steps(n);
    states[n - 1] = state;
    for (std::size_t e = n - 1; e > 0; --e) {
        // steps[e] describes the move into event e, so entry 0 stays at its default and is never
        // read as a restart.
        steps[e] = back[e][states[e]];
        states[e - 1] = steps[e].state;
    }
    double position = 0.0;
    std::size_t segment = 0;
    for (std::size_t e = 0; e < n; ++e) {
        const std::size_t k = states[e] % P;
        // A new segment counts from its own beat 0, so only the phase within the beat remains.
        if (e == 0 || steps[e].restart) {
            if (e > 0) ++segment;
            position = static_cast<double>(k) / P;
        } else {
            position += static_cast<double>(steps[e].bins) / P;
        }
        // Taking away the offset moves the position onto its line: 11/12 minus -1/12 is exactly
        // one beat. Rounding then removes the floating-point residue of the summed steps.
        r.grid.push_back(numeric::round_even_to<std::int64_t>((position - offset(k)) * c.grid_denominator));
        r.segments.push_back(segment);
    }
    return r;
}

rh::RhythmConfig small_config() {
    rh::RhythmConfig c;
    c.phase_bins = 12;
    c.max_bpm = 140.0;
    c.min_bpm = 100.0;
    c.tempo_step = 0.07;
    // A beam this wide drops no state in practice; with a narrow one the decoder could lose the
    // path that the exhaustive search finds.
    c.beam_nats = 1e9;
    return c;
}

}  // namespace

TEST(RhythmPrepareTest, OrdersMergesAndClassifies) {
    EXPECT_TRUE(rh::prepare({}, {}).times.empty());
    const auto one = rh::prepare(events_at({2.0}), {});
    EXPECT_EQ(one.times, (std::vector<double>{2.0}));
    EXPECT_EQ(one.classes, (std::vector<std::size_t>{2}));   // all accents equal: the middle class
    // A chain 20 ms apart merges into its first event.
    const auto chain = rh::prepare(events_at({1.0, 1.02, 1.04, 1.06, 2.0}), {});
    EXPECT_EQ(chain.times, (std::vector<double>{1.0, 2.0}));
    // event_of has one entry per input event and names the kept time it belongs to, so four events
    // point at time 0.
    EXPECT_EQ(chain.event_of, (std::vector<std::size_t>{0, 0, 0, 0, 1}));
    // An event exactly the interval after its predecessor is kept.
    rh::RhythmConfig quarter;
    // 0.25 and the times below are exact in binary, so the boundary case is really equal. The
    // event at 2.375 is only 0.125 s after its predecessor and merges.
    quarter.min_interval_seconds = 0.25;
    EXPECT_EQ(rh::prepare(events_at({2.0, 2.25, 2.375}), quarter).times, (std::vector<double>{2.0, 2.25}));
    const auto shuffled = rh::prepare(events_at({3.0, 1.0, 2.0}), {});
    // order lists input indices by time: 1.0 s was given second, 2.0 s third and 3.0 s first.
    EXPECT_EQ(shuffled.order, (std::vector<std::size_t>{1, 2, 0}));
    // A loud long event with a long gap after it takes the top class.
    auto events = events_at({0.0, 0.5, 1.0, 1.5, 3.5});
    events[3].level = 20.0;
    events[3].length = 1.5;
    EXPECT_EQ(rh::prepare(events, {}).classes[3], 4u);
}

TEST(RhythmHelpersTest, MedianPercentileAndRatio) {
    EXPECT_EQ(rh::median(std::vector<double>{4, 1, 3, 2}), 2.5);
    EXPECT_EQ(rh::median(std::vector<double>{}), 0.0);
    // The rank is 0.9 * 3 = 2.7 in the sorted values 1, 2, 3, 4, so the result lies 0.7 of the way
    // from 3 to 4.
    EXPECT_NEAR(rh::percentile(std::vector<double>{4, 1, 3, 2}, 0.9), 3.7, 1e-12);
    EXPECT_EQ(rh::percentile(std::vector<double>{5}, 0.5), 5.0);
    // Four events 1 s apart: span 4 s, uniform log-likelihood 4 ln 1 - 4 = -4.
    EXPECT_NEAR(rh::path_llr(std::vector<double>{0, 1, 2, 3}, 2.0, 0.0), (2.0 + 4.0) / 4.0, 1e-12);
}

TEST(RhythmHelpersTest, BandedCholeskyMatchesADenseSolve) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Sizes 1 and 2 have no second subdiagonal, and size 1 has no first one either.
    for (std::size_t n : {1u, 2u, 3u, 7u, 20u}) {
        SCOPED_TRACE(n);
        // A = B Bᵀ + n I with B lower banded (bandwidth 2) is symmetric, positive definite, pentadiagonal.
        std::vector<std::vector<double>> b(n, std::vector<double>(n, 0.0)), a(n, std::vector<double>(n, 0.0));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i >= 2 ? i - 2 : 0; j <= i; ++j) b[i][j] = u(rng);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                for (std::size_t k = 0; k < n; ++k) a[i][j] += b[i][k] * b[j][k];
                if (i == j) a[i][j] += static_cast<double>(n);
            }
        std::vector<double> diag(n), first(n, 0.0), second(n, 0.0), rhs(n);
        for (std::size_t i = 0; i < n; ++i) {
            diag[i] = a[i][i];
            // Each band is indexed by row, so entry 0 of first and entries 0 and 1 of second have
            // no matrix element and stay 0.
            if (i >= 1) first[i] = a[i][i - 1];
            if (i >= 2) second[i] = a[i][i - 2];
            rhs[i] = u(rng);
        }
        const auto x = rh::solve_pentadiagonal(diag, first, second, rhs);
        // Dense Gaussian elimination with partial pivoting.
        auto m = a;
        auto y = rhs;
        for (std::size_t col = 0; col < n; ++col) {
            std::size_t pivot = col;
            for (std::size_t r = col + 1; r < n; ++r)
                if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
            std::swap(m[col], m[pivot]);
            std::swap(y[col], y[pivot]);
            for (std::size_t r = col + 1; r < n; ++r) {
                const double f = m[r][col] / m[col][col];
                for (std::size_t k = col; k < n; ++k) m[r][k] -= f * m[col][k];
                y[r] -= f * y[col];
            }
        }
        std::vector<double> dense(n);
        // The test runs before the decrement, so the unsigned index visits n - 1 down to 0 without
        // wrapping.
        for (std::size_t i = n; i-- > 0;) {
            double s = y[i];
            for (std::size_t k = i + 1; k < n; ++k) s -= m[i][k] * dense[k];
            dense[i] = s / m[i][i];
        }
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], dense[i], 1e-10) << i;
    }
}

TEST(RhythmDecoderTest, LineCostsCumulateTheSilentLines) {
    const rh::RhythmConfig c;
    const auto duple = rh::LineCosts::make(rh::LineSet::Duple, c);
    EXPECT_EQ(duple.lines, 4u);
    EXPECT_EQ(duple.table.size(), 4096u);
    // Lines 1 … 4: a quarter, the half, a quarter and the next beat.
    EXPECT_NEAR(duple.cumulative(4) - duple.cumulative(0),
                2.0 * std::log(1.0 - c.q_quarter) + std::log(1.0 - c.q_half) + std::log(1.0 - c.q_beat), 1e-12);
    // From -16 to 4079 there are 4096 integers, as many as the table has entries. The other values
    // except 0 lie outside that span, on both sides.
    for (std::int64_t x : {-40, -17, -16, 0, 4079, 4080, 9000}) {
        SCOPED_TRACE(x);
        rh::LineCosts plain = duple;
        // Without a table the sum has to be computed directly, which gives the value the table
        // must reproduce.
        plain.table.clear();
        EXPECT_NEAR(duple.cumulative(x), plain.cumulative(x), 1e-9);
        // Neighbouring sums differ by the cost of one line, chosen by its class within the beat.
        // For -17 the Euclidean remainder is 3, where % would give -1.
        EXPECT_NEAR(duple.cumulative(x) - duple.cumulative(x - 1), duple.costs[static_cast<std::size_t>(numeric::euclid_rem<std::int64_t>(x, 4))], 1e-9);
    }
}

TEST(RhythmDecoderTest, BeamDecoderMatchesAPlainViterbiSearch) {
    const rh::RhythmConfig c = small_config();
    const rh::TempoLines lines = rh::tempo_lines(c);
    ASSERT_EQ(lines.periods.size(), 6u);
    struct Case { const char* name; std::vector<rh::RhythmEvent> events; };
    auto with_gap = steady_notes(120.0, 16, 5);
    for (std::size_t i = 8; i < with_gap.size(); ++i) with_gap[i].time += 2.0;   // a phrase gap and a restart
    const Case cases[] = {
        {"steady", steady_notes(120.0, 20, 1)},
        {"phrase gap", with_gap},
        {"single event", events_at({0.7})},
        {"same line twice", events_at({1.0, 1.04, 1.5, 2.0})},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const rh::Prepared p = rh::prepare(row.events, c);
        for (rh::LineSet set : {rh::LineSet::Duple, rh::LineSet::Triple}) {
            const rh::Path path = rh::decode_set(set, p, lines.periods, lines.priors, c);
            const Reference ref = plain_viterbi(set, p, lines, c);
            EXPECT_NEAR(path.score, ref.score, 1e-9);
            // Equal scores alone could hide a different path, so the grid and segments are
            // compared as well.
            EXPECT_EQ(path.grid, ref.grid);
            EXPECT_EQ(path.segments, ref.segments);
        }
    }
}

TEST(RhythmDecoderTest, SameResultForAnyBlockAndGroupSize) {
    rh::RhythmConfig base;
    const auto events = steady_notes(100.0, 300, 9);
    const rh::Prepared p = rh::prepare(events, base);
    const rh::TempoLines lines = rh::tempo_lines(base);
    const rh::Path reference = rh::decode_set(rh::LineSet::Duple, p, lines.periods, lines.priors, base);
    // 300 events: blocks of 299, 298 and 149 events make one block, and a last block of one event.
    for (std::size_t block : {0u, 1u, 7u, 64u, 149u, 298u, 299u, 1000u})
        for (std::size_t group : {0u, 1u, 3u}) {
            SCOPED_TRACE(::testing::Message() << "block " << block << " group " << group);
            rh::RhythmConfig c = base;
            c.block_events = block;
            c.backtrack_group_blocks = group;
            const rh::Path path = rh::decode_set(rh::LineSet::Duple, p, lines.periods, lines.priors, c);
            EXPECT_EQ(path.grid, reference.grid);
            EXPECT_EQ(path.segments, reference.segments);
            EXPECT_EQ(path.periods, reference.periods);
            // Exact equality is intended: splitting the events into blocks may change memory use
            // but not a single rounding.
            EXPECT_EQ(path.score, reference.score);
        }
}

TEST(RhythmAnalysisTest, SteadyNotesGiveTheirTempo) {
    const auto events = steady_notes(100.0, 60, 4);
    const rh::Rhythm r = rh::analyze_rhythm(events, {});
    EXPECT_NEAR(r.median_bpm, 100.0, 2.0);
    EXPECT_EQ(r.assignments.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(r.assignments[i].event, i);
        // Offsets are in seconds. The jitter has a deviation of 8 ms, so 50 ms leaves room for a
        // small error of the fitted beat.
        EXPECT_LT(std::fabs(r.assignments[i].offset), 0.05);
    }
    ASSERT_FALSE(r.segments.empty());
    EXPECT_EQ(r.segments[0].beat_count, r.beats.size());
    EXPECT_TRUE(r.reliable);
    EXPECT_FALSE(r.variable);
    // Events in reverse order come back in the order given.
    std::vector<rh::RhythmEvent> reversed(events.rbegin(), events.rend());
    const rh::Rhythm back = rh::analyze_rhythm(reversed, {});
    EXPECT_EQ(back.assignments.front().event, 0u);
    // Input index 0 is now the latest note, so its assignment matches the last one of the forward
    // run.
    EXPECT_EQ(back.assignments.front().time, r.assignments.back().time);
}

TEST(RhythmAnalysisTest, TooFewEventsGiveTheEmptyRhythm) {
    EXPECT_EQ(rh::analyze_rhythm({}, {}), rh::Rhythm{});
    EXPECT_EQ(rh::analyze_rhythm(events_at({1.0, 1.01, 1.02}), {}), rh::Rhythm{});
    // Few events are never reliable; merged events share their kept event's place.
    const auto few = rh::analyze_rhythm(events_at({1.0, 1.01, 1.6, 2.2, 2.8}), {});
    EXPECT_FALSE(few.reliable);
    ASSERT_EQ(few.assignments.size(), 5u);
    EXPECT_EQ(few.assignments[1].time, few.assignments[0].time);
    // The merged event keeps its own offset, 10 ms more than that of the event it joined, although
    // both share one grid time.
    EXPECT_NEAR(few.assignments[1].offset - few.assignments[0].offset, 0.01, 1e-12);
    rh::RhythmConfig unbounded;
    // The shortest period 60 / max_bpm becomes 0, and the outcome is the empty rhythm rather than
    // an error.
    unbounded.max_bpm = std::numeric_limits<double>::infinity();
    EXPECT_EQ(rh::analyze_rhythm(events_at({1.0, 1.5, 2.0}), unbounded), rh::Rhythm{});
}

TEST(RhythmOnMapTest, EventsChooseAmongTheNearestLines) {
    const rh::RhythmConfig c;
    std::vector<double> beats;
    for (int i = 0; i < 12; ++i) beats.push_back(0.5 * i);
    const auto events = events_at({0.0, 0.5, 0.75, 1.0, 1.5, 1.625, 2.0, 2.5, 3.0, 3.25, 3.5});
    const rh::Rhythm r = rh::analyze_rhythm_on_map(events, beats, c);
    EXPECT_EQ(r.line_set, rh::LineSet::Duple);
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_EQ(r.beats, beats);
    EXPECT_NEAR(r.median_bpm, 120.0, 1e-9);
    EXPECT_EQ(r.assignments[2].position, 0.5);
    // 0.75 s on beats 0.5 s apart is beat position 1.5, hence beat 1 and position 0.5 within it.
    EXPECT_EQ(r.assignments[2].beat, 1);
    EXPECT_FALSE(r.variable);
    EXPECT_FALSE(r.reliable);
    // 0.125 beats: half way between lines 0 and 1, middle candidate line 0 (ties to even).
    const rh::Prepared p = rh::prepare(events_at({0.0, 0.0625}), c);
    // Each entry pairs a position in beats with the local beat period: 0.0625 s / 0.5 s = 0.125
    // beats.
    const std::vector<rh::MapPosition> positions = {{0.0, 0.5}, {0.125, 0.5}};
    const auto decoded = rh::decode_on_map(rh::LineSet::Duple, p, positions, c);
    EXPECT_EQ(decoded.lines.size(), 2u);
    // Two beat times: positions extrapolate and the spread is 0.
    const rh::Rhythm two = rh::analyze_rhythm_on_map(events_at({0.2, 1.2, 2.2}), std::vector<double>{0.0, 1.0}, c);
    // The event at 2.2 s lies past the last beat time, so the only interval, 1 s, is continued to
    // beat 2.
    EXPECT_EQ(two.assignments[2].beat, 2);
    EXPECT_FALSE(two.variable);
    // A long gap never opens a second segment.
    const rh::Rhythm gap = rh::analyze_rhythm_on_map(events_at({0.0, 0.5, 4.0, 4.5}), beats, c);
    EXPECT_EQ(gap.segments.size(), 1u);
    // A single beat time defines no interval and so no tempo.
    EXPECT_EQ(rh::analyze_rhythm_on_map(events, std::vector<double>{1.0}, c), rh::Rhythm{});
}

TEST(LowBandShareTest, MeasuresTheLowBandOfLoudFrames) {
    rh::RhythmConfig c;
    std::vector<float> sine(48000);
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 60.0 * i / 48000.0));
    const double share = rh::low_band_share(sine, 48000, {}, c, 20.0, 120.0);
    EXPECT_GT(share, 0.95);
    EXPECT_LE(share, 1.0);
    // Loud but short input, silence and a band with swapped edges each give exactly 0.
    EXPECT_EQ(rh::low_band_share(std::vector<float>(4095, 0.5f), 48000, {}, c, 20.0, 120.0), 0.0);
    EXPECT_EQ(rh::low_band_share(std::vector<float>(8192, 0.0f), 48000, {}, c, 20.0, 120.0), 0.0);
    EXPECT_EQ(rh::low_band_share(sine, 48000, {}, c, 120.0, 20.0), 0.0);
    // A note at 60 Hz with the mask on clears its own bins.
    c.mix_tracker_note_semitones = 2.0;
    const rh::NoteEntry note{0, 48000, 60.0};
    EXPECT_LT(rh::low_band_share(sine, 48000, std::vector<rh::NoteEntry>{note}, c, 20.0, 120.0), 0.05);
    // A frame-median floor of 1 empties a flat band.
    rh::RhythmConfig floor;
    floor.mix_tracker_frame_median_floor = 1.0;
    std::mt19937 rng(2);
    std::normal_distribution<double> n(0.0, 0.3);
    std::vector<float> noise(48000);
    for (float& v : noise) v = static_cast<float>(n(rng));
    // White noise has no peaks standing out of its spectrum, so the floor must lower its share
    // compared with the default settings.
    EXPECT_LT(rh::low_band_share(noise, 48000, {}, floor, 20.0, 120.0), rh::low_band_share(noise, 48000, {}, {}, 20.0, 120.0));
}
