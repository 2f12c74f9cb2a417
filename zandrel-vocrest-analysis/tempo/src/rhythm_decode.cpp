/*
 * Finds a well-scoring run of tempo and beat phase behind a series of event times, and from it the
 * grid position of each event, by a beam search over states numbered tempo line × P + phase bin.
 * make_tables works out the emission scores in advance, and run carries the beam from event to
 * event, adding log scores. decode_set runs forward while keeping checkpoints, then follows
 * back-pointers from the last event to the first and sums the beats. decode_on_map instead takes a
 * beat position per event and chooses among three lines, using the same emission and line costs.
 */
#include "zandrel_vocrest_analysis/rhythm_decode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_analysis::rhythm {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

constexpr double minus_infinity = -std::numeric_limits<double>::infinity();
constexpr std::uint8_t restart_move = 255;
constexpr std::size_t table_size = 4096;

// Bounds that keep the state space addressable and the memory of a call finite whatever the
// settings: the phase of a restart is stored in 16 bits, a move in 8 bits (255 marks a
// restart), and the states in 32 bits.
constexpr std::size_t most_phase_bins = 4096;
// Moves are numbered 0 … 2m + 1, so 126 gives 254 of them, 0 to 253, and none collides with
// restart_move.
constexpr std::size_t most_phase_moves = 126;
// With 4096 phase bins this leaves room for 1024 tempo lines; decode_set drops the lines beyond
// the limit.
constexpr std::size_t most_states = std::size_t{1} << 22;
constexpr std::size_t most_tempo_lines = 8192;
// Back-pointers held at once during the backtrack, in (event, state) entries. Block and group
// sizes are lowered to stay below it; the path does not depend on either.
constexpr std::size_t backtrack_budget = std::size_t{1} << 26;

std::size_t phase_bins_of(const RhythmConfig& config) {
    return std::clamp<std::size_t>(config.phase_bins, 1, most_phase_bins);
}
std::size_t phase_moves_of(const RhythmConfig& config) { return std::min(config.phase_moves, most_phase_moves); }

// Maps an accent class linearly onto -1 … 1: with 5 classes, class 1 gives 1 · 2 / 4 - 1 = -0.5. A
// single class tells nothing apart and gives 0, which leaves q unscaled in emission.
double accent_coefficient(std::size_t accent_class, std::size_t classes) {
    if (classes <= 1) return 0.0;
    if (accent_class == classes - 1) return 1.0;
    return static_cast<double>(accent_class) * 2.0 / static_cast<double>(classes - 1) - 1.0;
}

struct Tables {
    std::vector<std::int32_t> line;     // per phase bin, 0 … L
    std::vector<double> offset;         // per phase bin, beats from its line
    std::vector<double> emission;       // (class × T + t) × P + k
    LineCosts costs;
    std::size_t lines = 4;
    LineSet set = LineSet::Duple;
};

// What run reads but does not change, so the parallel tasks of the backtrack can share one
// instance. The config, events, periods and priors are views of the caller's data and must outlive
// it.
struct Decoder {
    const RhythmConfig& config;
    std::span<const double> periods;
    std::span<const double> priors;
    Tables tables;
    const Prepared& prepared;
    std::size_t phase_bins = 0;   // P
    std::size_t tempo_count = 0;  // T
    std::size_t states = 0;       // S
    std::size_t moves = 0;        // M
    std::size_t phase_moves = 0;  // m
    std::size_t block_events = 1; // B
};

using Beam = std::vector<std::pair<std::uint32_t, double>>;

// Best score of a state after the tempo step and before the phase step. An entry counts only while
// its stamp equals the current generation; otherwise it is left over from an earlier event.
struct FirstEntry {
    double score = 0.0;
    std::uint32_t stamp = 0;
    std::int8_t step = 0;
};
// Best score of a state after the phase step. It also carries the tempo step of its predecessor,
// so that one entry leads back over both steps to the previous event.
struct SecondEntry {
    double score = 0.0;
    std::uint32_t stamp = 0;
    std::uint8_t move = 0;
    std::int8_t step = 0;
};
// A state touched in this generation, with its tempo line and phase bin (saves a division
// per candidate in the inner loops).
struct Touched {
    std::uint32_t state = 0;
    std::uint32_t tempo = 0;
    std::uint32_t bin = 0;
};
// The states touched in one generation, in the order first reached; sized once for every
// state, so that adding never allocates or checks capacity.
struct TouchedList {
    std::vector<Touched> items;
    std::size_t count = 0;

    explicit TouchedList(std::size_t states) : items(states) {}
    void clear() { count = 0; }
    // Without a bounds check this stays inside items only because a state is added when its stamp
    // changes, thus at most once per generation.
    void push_back(const Touched& t) { items[count++] = t; }
    const Touched* begin() const { return items.data(); }
    const Touched* end() const { return items.data() + count; }
};
// One phase advance, split into whole beats and a shift of 0 … P - 1 bins. With P = 48, an advance
// of -2 bins is beats -1 and shift 46.
struct Move {
    std::int64_t beats = 0;
    std::uint32_t shift = 0;
    double cost = 0.0;
};

// Work arrays reused from event to event; the generation stamp replaces clearing them.
struct Scratch {
    std::vector<FirstEntry> first;
    TouchedList first_touched;
    std::vector<SecondEntry> second;
    TouchedList second_touched;
    std::vector<Move> move_table;           // T × M
    std::vector<double> line_best;          // per tempo line
    std::vector<std::uint16_t> line_best_bin;
    std::vector<std::int8_t> line_best_step;
    // Starts at 0 like the stamps and is raised before each event is handled, so a fresh entry
    // does not pass for a current one. It must keep counting when one Scratch serves two runs, as
    // in decode_set.
    std::uint32_t generation = 0;

    Scratch(std::size_t states, std::size_t tempo_lines, std::size_t moves)
        : first(states), first_touched(states), second(states), second_touched(states),
          move_table(tempo_lines * moves), line_best(tempo_lines), line_best_bin(tempo_lines),
          line_best_step(tempo_lines) {}
};

// Back-pointers of one block of events.
struct Block {
    std::size_t from = 0;                  // first event of the block
    std::size_t events = 0;
    std::size_t states = 0;
    std::size_t tempo_count = 0;
    std::vector<std::uint8_t> move;        // event × state
    std::vector<std::int8_t> step;         // event × state
    // One bin per tempo line is enough, because the restarts on a line share one predecessor.
    std::vector<std::uint16_t> restart;    // event × tempo line

    Block(std::size_t first_event, std::size_t count, std::size_t state_count, std::size_t lines)
        : from(first_event), events(count), states(state_count), tempo_count(lines),
          move(count * state_count, 0), step(count * state_count, 0), restart(count * lines, 0) {}
};

Tables make_tables(LineSet set, const RhythmConfig& config, std::span<const double> periods, std::size_t phase_bins) {
    Tables t;
    t.set = set;
    t.lines = lines_per_beat(set);
    t.costs = LineCosts::make(set, config);
    const std::size_t classes = std::max<std::size_t>(config.accent_classes, 1);
    t.line.resize(phase_bins);
    t.offset.resize(phase_bins);
    for (std::size_t k = 0; k < phase_bins; ++k) {
        const double position = static_cast<double>(k) * static_cast<double>(t.lines) / static_cast<double>(phase_bins);
        t.line[k] = numeric::round_even_to<std::int32_t>(position);
        t.offset[k] = static_cast<double>(k) / static_cast<double>(phase_bins) -
                      static_cast<double>(t.line[k]) / static_cast<double>(t.lines);
    }
    const std::size_t tempo_count = periods.size();
    t.emission.resize(classes * tempo_count * phase_bins);
    for (std::size_t c = 0; c < classes; ++c)
        for (std::size_t line = 0; line < tempo_count; ++line)
            for (std::size_t k = 0; k < phase_bins; ++k) {
                // Line L is the next beat, so it folds back to class 0 and is scored as a beat.
                const auto line_class = static_cast<std::size_t>(numeric::euclid_rem<std::int64_t>(t.line[k], static_cast<std::int64_t>(t.lines)));
                t.emission[(c * tempo_count + line) * phase_bins + k] =
                    emission(set, line_class, c, t.offset[k] * periods[line], config);
            }
    return t;
}

// Drops entries more than width below the best: with a best of -5 and a width of 10, -15 stays and
// -15.1 goes. The negated comparison also drops NaN scores, while a NaN best leaves the beam as it
// is.
void prune(Beam& beam, double width) {
    double best = std::numeric_limits<double>::quiet_NaN();
    for (const auto& entry : beam) best = numeric::nan_max(best, entry.second);
    if (best != best) return;
    const double floor = best - width;
    std::erase_if(beam, [&](const auto& entry) { return !(entry.second >= floor); });
}

// Caps the class at the last one the emission table has rows for; accent_classes of 0 counts as 1,
// as in make_tables.
std::size_t class_of(const Decoder& d, std::size_t event) {
    return std::min(d.prepared.classes[event], std::max<std::size_t>(d.config.accent_classes, 1) - 1);
}

// Advances `beam` (of event `from`) through events from + 1 … to. With a block it records
// back-pointers; with a checkpoint list it appends a copy of the beam after every event whose
// index is a multiple of the block size.
Beam run(const Decoder& d, Scratch& s, Beam beam, std::size_t from, std::size_t to, Block* block,
         std::vector<Beam>* checkpoints) {
    const auto& cfg = d.config;
    const std::size_t P = d.phase_bins, T = d.tempo_count, M = d.moves;
    const auto m = static_cast<std::int64_t>(d.phase_moves);
    const auto L = static_cast<std::int64_t>(d.tables.lines);
    const auto& times = d.prepared.times;
    for (std::size_t e = from + 1; e <= to; ++e) {
        const double gap = times[e] - times[e - 1];
        const bool phrase_gap = gap >= cfg.phrase_gap_seconds;
        ++s.generation;
        const std::uint32_t gen = s.generation;
        s.first_touched.clear();
        s.second_touched.clear();

        // Candidate phase advances of every tempo line with their timing costs.
        const double variance = cfg.phase_sigma * cfg.phase_sigma + cfg.phase_walk * cfg.phase_walk * gap;
        for (std::size_t t = 0; t < T; ++t) {
            const double period = d.periods[t];
            // x is the gap in bins and f its floor; the moves advance by f - m … f + m + 1 bins,
            // which surrounds x evenly. With P = 48, a period of 0.5 s and a gap of 0.26 s, x =
            // 24.96 and f = 24, so m = 2 tries 22 … 27 bins.
            const double x = gap * static_cast<double>(P) / period;
            const std::int64_t f = numeric::floor_to<std::int32_t>(x);
            const auto p64 = static_cast<std::int64_t>(P);
            const std::int64_t beats = numeric::euclid_div(f, p64);
            const std::int64_t r = numeric::euclid_rem(f, p64);
            for (std::size_t j = 0; j < M; ++j) {
                const std::int64_t dj = r - m + static_cast<std::int64_t>(j);
                Move& mv = s.move_table[t * M + j];
                mv.shift = static_cast<std::uint32_t>(numeric::euclid_rem(dj, p64));
                mv.beats = beats + numeric::euclid_div(dj, p64);
                // Timing error in seconds: in the example above, advancing 24 bins is off by (24 -
                // 24.96) · 0.5 / 48 = -0.01 s. It is built from f and not from dj, which has lost
                // its whole beats.
                const double error = (static_cast<double>(static_cast<std::int64_t>(j) - m + f) - x) * period /
                                     static_cast<double>(P);
                mv.cost = error * error / (2.0 * variance);
            }
        }

        // Tempo steps: each beam state may move one tempo line up or down.
        const double walk_gap = gap == gap ? std::max(gap, cfg.tempo_walk_min_seconds) : cfg.tempo_walk_min_seconds;
        // A step gets cheaper as the gap grows. A NaN gap, or one below tempo_walk_min_seconds,
        // counts as that minimum, which keeps the divisor from shrinking towards zero for events
        // that almost coincide.
        const double step_cost = cfg.tempo_step * cfg.tempo_step / (2.0 * cfg.tempo_walk_sigma * cfg.tempo_walk_sigma * walk_gap);
        FirstEntry* __restrict first = s.first.data();
        // Keeps the best way into each state. A tie leaves the entry that came first, so the order
        // of the calls, and of the beam itself, is part of the result.
        auto reach = [&](std::size_t nt, std::size_t k, double candidate, std::int8_t step) {
            FirstEntry& entry = first[nt * P + k];
            if (entry.stamp != gen) {
                entry = {candidate, gen, step};
                s.first_touched.push_back({static_cast<std::uint32_t>(nt * P + k), static_cast<std::uint32_t>(nt),
                                           static_cast<std::uint32_t>(k)});
            } else if (candidate > entry.score) {
                entry.score = candidate;
                entry.step = step;
            }
        };
        for (const auto& [state, value] : beam) {
            const std::size_t t = state / P, k = state % P;
            // Steps -1, 0, +1 in this order; the first frame records the way back (-step).
            if (t > 0) reach(t - 1, k, value - step_cost, 1);
            reach(t, k, value, 0);
            if (t + 1 < T) reach(t + 1, k, value - step_cost, -1);
        }

        SecondEntry* __restrict second = s.second.data();
        auto offer = [&](std::size_t t, std::size_t k, double candidate, std::uint8_t move, std::int8_t step) {
            const std::size_t target = t * P + k;
            SecondEntry& entry = second[target];
            if (entry.stamp != gen) {
                entry = {candidate, gen, move, step};
                s.second_touched.push_back(
                    {static_cast<std::uint32_t>(target), static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(k)});
            } else if (candidate > entry.score) {
                entry.score = candidate;
                entry.move = move;
                entry.step = step;
            }
        };

        // Phase steps: the event lands on the same or a later line.
        const LineCosts& costs = d.tables.costs;
        const std::int32_t* line_of = d.tables.line.data();
        for (const Touched& from : s.first_touched) {
            const FirstEntry& from_entry = s.first[from.state];
            const std::size_t t = from.tempo, k = from.bin;
            const std::int64_t a = line_of[k];
            const double before = costs.cumulative(a);
            const Move* moves = s.move_table.data() + t * M;
            for (std::size_t j = 0; j < M; ++j) {
                const Move& mv = moves[j];
                // k and shift are both below P, so one subtraction brings the sum back into range,
                // and the wrap counts as one more beat.
                std::size_t nk = k + mv.shift;
                std::int64_t beats = mv.beats;
                if (nk >= P) {
                    nk -= P;
                    ++beats;
                }
                const std::int64_t b = beats * L + line_of[nk];
                if (b < a) continue;
                double candidate = from_entry.score - mv.cost;
                if (!phrase_gap) candidate += costs.cumulative(b - 1) - before;
                if (b == a) candidate += costs.duplicate;
                offer(t, nk, candidate, static_cast<std::uint8_t>(j), from_entry.step);
            }
        }

        // Phrase restarts: after a phrase gap the phase may begin anew on any bin.
        if (phrase_gap) {
            std::fill(s.line_best.begin(), s.line_best.end(), minus_infinity);
            std::fill(s.line_best_bin.begin(), s.line_best_bin.end(), std::numeric_limits<std::uint16_t>::max());
            // Finds the best predecessor per tempo line, with its tempo step already applied.
            // Equal scores go to the smaller bin, so the choice does not depend on the order in
            // which states were touched.
            for (const Touched& touched : s.first_touched) {
                const std::size_t t = touched.tempo, k = touched.bin;
                const double v = s.first[touched.state].score;
                if (v > s.line_best[t] || (v == s.line_best[t] && k < s.line_best_bin[t])) {
                    s.line_best[t] = v;
                    s.line_best_bin[t] = static_cast<std::uint16_t>(k);
                    s.line_best_step[t] = s.first[touched.state].step;
                }
            }
            for (std::size_t t = 0; t < T; ++t) {
                if (!(s.line_best[t] > minus_infinity)) continue;
                if (block) block->restart[(e - block->from) * block->tempo_count + t] = s.line_best_bin[t];
                // Restarts compete with the ordinary moves offered above and replace one only with
                // a strictly higher score. The step goes along so that the backtrack can find the
                // tempo line held before the restart.
                for (std::size_t k = 0; k < P; ++k) offer(t, k, s.line_best[t] - cfg.reset_cost, restart_move, s.line_best_step[t]);
            }
        }

        // Emissions of this event on every reached state.
        const std::size_t c = class_of(d, e);
        beam.clear();
        const double* emission_row = d.tables.emission.data() + c * T * P;
        for (const Touched& touched : s.second_touched) {
            const SecondEntry& entry = s.second[touched.state];
            // The tempo prior is added at every event, not once per path, so its total weight
            // grows with the number of events.
            beam.emplace_back(touched.state, entry.score + emission_row[touched.state] + d.priors[touched.tempo]);
            if (block) {
                // Written before pruning, so states that prune drops are recorded too. The
                // backtrack does not visit them, since only states left in the beam become
                // predecessors.
                const std::size_t at = (e - block->from) * block->states + touched.state;
                block->move[at] = entry.move;
                block->step[at] = entry.step;
            }
        }
        prune(beam, cfg.beam_nats);
        // Copied after pruning: a later run from this beam starts with the same entries in the
        // same order, and so settles ties the same way.
        if (checkpoints && e % d.block_events == 0) checkpoints->push_back(beam);
    }
    return beam;
}

// What the backtrack finds for one event: its state, and either the beats advanced since the event
// before or a restart.
struct WalkEntry {
    std::size_t tempo = 0;
    std::size_t bin = 0;
    double beats = 0.0;
    bool restart = false;
};

}  // namespace

// Tempos fall geometrically from max_bpm. From 200 to 50 bpm with a tempo_step of 0.02, log(4) /
// 0.02 = 69.3 gives 70 steps and 71 lines, the last at about 49.3 bpm. A quotient that is zero,
// negative or NaN leaves a single candidate line.
TempoLines tempo_lines(const RhythmConfig& config) {
    TempoLines lines;
    const double quotient = std::log(config.max_bpm / config.min_bpm) / config.tempo_step;
    const std::size_t steps = quotient > 0.0 ? numeric::ceil_to<std::size_t>(quotient) : 0;
    const std::size_t count = std::min(steps, most_tempo_lines - 1) + 1;
    const double sigma2 = 2.0 * config.tempo_prior_sigma_octaves * config.tempo_prior_sigma_octaves;
    for (std::size_t i = 0; i < count; ++i) {
        const double bpm = config.max_bpm * std::exp(-static_cast<double>(i) * config.tempo_step);
        // A line without a finite, positive tempo cannot carry beats.
        if (!(std::isfinite(bpm) && bpm > 0.0)) continue;
        lines.periods.push_back(60.0 / bpm);
        // Distance is measured in octaves, so half and double the centre tempo are penalised
        // alike.
        const double octaves = std::log2(bpm / config.tempo_prior_center_bpm);
        lines.priors.push_back(-config.tempo_prior_weight * octaves * octaves / sigma2);
    }
    return lines;
}

// Each cost is the log probability that a line stays empty, 1 - q. The order follows the line
// classes in emission (for Duple: beat, quarter, half, quarter), and the two must change together.
LineCosts LineCosts::make(LineSet set, const RhythmConfig& config) {
    LineCosts c;
    if (set == LineSet::Duple) {
        c.costs = {std::log(1.0 - config.q_beat), std::log(1.0 - config.q_quarter), std::log(1.0 - config.q_half),
                   std::log(1.0 - config.q_quarter)};
    } else {
        c.costs = {std::log(1.0 - config.q_beat), std::log(1.0 - config.q_third), std::log(1.0 - config.q_third)};
    }
    c.lines = c.costs.size();
    c.duplicate = std::log(config.q_duplicate);
    std::vector<double> table(table_size);
    // The formula reads lines and costs, so both are set before this loop. Entry i holds the sum
    // for line i - table_origin.
    for (std::size_t i = 0; i < table_size; ++i) table[i] = c.cumulative_by_formula(static_cast<std::int64_t>(i) - LineCosts::table_origin);
    c.table = std::move(table);
    return c;
}

double LineCosts::cumulative_by_formula(std::int64_t x) const {
    double sum = 0.0;
    const auto l = static_cast<std::int64_t>(lines);
    for (std::int64_t j = 0; j < l; ++j)
        sum += static_cast<double>(numeric::euclid_div(x - j, l)) * costs[static_cast<std::size_t>(j)];
    return sum;
}

// Log of q times a normal density of the deviation, plus a flat outlier rate. With a positive
// outlier_rate the result stays finite however far the event lies from its line. The deviation
// must be in the unit of timing_sigma.
double emission(LineSet set, std::size_t line_class, std::size_t accent_class, double deviation, const RhythmConfig& config) {
    const double a = accent_coefficient(accent_class, std::max<std::size_t>(config.accent_classes, 1));
    double q = config.q_beat, sign = 1.0;
    if (line_class != 0) {
        if (set == LineSet::Duple && line_class == 2) {
            q = config.q_half;
            // With a sign of 0 the accent has no effect on half-beat lines, while a strong accent
            // raises beats and lowers the remaining lines.
            sign = 0.0;
        } else if (set == LineSet::Duple) {
            q = config.q_quarter;
            sign = -1.0;
        } else {
            q = config.q_third;
            sign = -1.0;
        }
    }
    const double sigma = config.timing_sigma;
    const double z = deviation / sigma;
    const double g = std::exp(-0.5 * z * z) / (sigma * std::sqrt(2.0 * std::numbers::pi));
    // For the top accent class and a strength of 0.5, a q_quarter of 0.2 becomes 0.2 · exp(-0.5) =
    // 0.12.
    const double scaled = q * std::exp(sign * a * config.accent_strength);
    // A NaN, such as 0 times infinity, is replaced by the cap so that it cannot spread into the
    // scores.
    const double line_q = scaled != scaled ? config.q_cap : std::min(scaled, config.q_cap);
    double value = std::log(line_q * g + config.outlier_rate);
    if (set == LineSet::Triple) value -= config.triple_event_cost;
    return value;
}

Path decode_set(LineSet set, const Prepared& prepared, std::span<const double> periods, std::span<const double> priors,
                const RhythmConfig& config) {
    const std::size_t n = prepared.times.size();
    if (n == 0) return Path{{}, {}, {}, minus_infinity, 0.0, set};
    const std::size_t P = phase_bins_of(config);
    // When the limit cuts the list, the leading periods stay, so the order in which the caller
    // passes them decides which tempos are lost.
    const std::size_t T = std::max<std::size_t>(1, std::min(periods.size(), most_states / P));
    Decoder d{config, periods.first(T), priors.first(T), make_tables(set, config, periods.first(T), P), prepared};
    d.phase_bins = P;
    d.tempo_count = T;
    d.states = P * T;
    d.phase_moves = phase_moves_of(config);
    d.moves = 2 * d.phase_moves + 2;
    const std::size_t S = d.states;
    // At the largest state space, 2^22 states, the budget of 2^26 entries allows blocks of at most
    // 16 events.
    d.block_events = std::clamp<std::size_t>(config.block_events, 1, std::max<std::size_t>(backtrack_budget / S, 1));

    // The initial beam and the forward pass with checkpoints. Block b holds the back-pointers
    // of events b·B + 1 … (b + 1)·B (the last one ends at the last event); the forward pass
    // records the last block itself, so that the backtrack re-decodes only the blocks before
    // it (a short take's only block is never decoded twice).
    const std::size_t B = d.block_events;
    // With n = 10 and B = 4 this is 8 / 4 + 1 = 3 blocks, holding events 1–4, 5–8 and 9, and
    // last_from is 8. A single event has no predecessor and so no block, and both runs below then
    // return the beam unchanged.
    const std::size_t blocks = n > 1 ? (n - 2) / B + 1 : 0;
    const std::size_t last_from = blocks > 0 ? (blocks - 1) * B : 0;
    Beam beam;
    beam.reserve(S);
    const std::size_t c0 = class_of(d, 0);
    for (std::size_t s = 0; s < S; ++s)
        beam.emplace_back(static_cast<std::uint32_t>(s), d.tables.emission[(c0 * T + s / P) * P + s % P] + d.priors[s / P]);
    prune(beam, config.beam_nats);
    // checkpoints[b] must be the beam of event b · B. The first is placed here, and the run up to
    // last_from appends the others.
    std::vector<Beam> checkpoints{beam};
    Scratch scratch(S, T, d.moves);
    beam = run(d, scratch, std::move(beam), 0, last_from, nullptr, &checkpoints);
    std::optional<Block> last_block;
    if (blocks > 0) last_block.emplace(last_from + 1, n - 1 - last_from, S, T);
    const Beam last = run(d, scratch, std::move(beam), last_from, n - 1, last_block ? &*last_block : nullptr, nullptr);

    Path path;
    path.set = set;
    path.score = minus_infinity;
    std::size_t final_state = 0;
    bool found = false;
    // Equal scores go to the smaller state number, so the order of the beam does not matter here.
    for (const auto& [state, score] : last)
        if (!found || score > path.score || (score == path.score && state < final_state)) {
            found = true;
            path.score = score;
            final_state = state;
        }

    // Backtrack through the last block, then from the checkpoints, re-decoding groups of the
    // blocks before it in parallel.
    std::vector<WalkEntry> walk(n);
    walk.back() = WalkEntry{final_state / P, final_state % P, 0.0, false};
    const std::size_t wanted_group = std::max<std::size_t>(config.backtrack_group_blocks, 1);
    // With S = 2^18 and B = 64 one block takes 2^24 entries, so at most 4 blocks are decoded at
    // once.
    const std::size_t group = std::clamp<std::size_t>(backtrack_budget / std::max<std::size_t>(B * S, 1), 1, wanted_group);
    std::size_t state = final_state;
    for (std::size_t group_end = blocks; group_end > 0;) {
        const bool last_group = group_end == blocks;
        const std::size_t group_start = last_group ? group_end - 1 : group_end > group ? group_end - group : 0;
        std::vector<std::optional<Block>> recorded(group_end - group_start);
        if (last_group) {
            recorded[0] = std::move(last_block);
        } else {
            // Each task fills only its own slot and works in its own Scratch. It passes run a copy
            // of the checkpoint, because run consumes the beam it is given.
            zandrel_vocrest_math::pool::parallel_for(group_end - group_start, [&](std::size_t i) {
                const std::size_t b = group_start + i;
                const std::size_t first = b * B + 1;
                const std::size_t end = std::min((b + 1) * B, n - 1);
                Scratch own(S, T, d.moves);
                recorded[i].emplace(first, end - first + 1, S, T);
                (void)run(d, own, checkpoints[b], b * B, end, &*recorded[i], nullptr);
            });
        }
        for (std::size_t i = recorded.size(); i-- > 0;) {
            const Block& block = *recorded[i];
            for (std::size_t e = block.from + block.events - 1;; --e) {
                // Here state belongs to event e. The stored step, added to its tempo line, gives
                // the line held at event e - 1.
                const std::size_t t = state / P, k = state % P;
                const std::size_t at = (e - block.from) * S + state;
                const std::uint8_t move = block.move[at];
                const std::int8_t step = block.step[at];
                const std::size_t pt = static_cast<std::size_t>(static_cast<std::int64_t>(t) + step);
                if (move == restart_move) {
                    walk[e].restart = true;
                    state = pt * P + block.restart[(e - block.from) * T + t];
                } else {
                    const double gap = prepared.times[e] - prepared.times[e - 1];
                    // Repeats the arithmetic of run, with the period of the tempo line reached,
                    // not the one left. The stored move is only an index relative to f, so if the
                    // two places differ it stands for another advance and the path goes astray.
                    const std::int64_t f = numeric::floor_to<std::int32_t>(gap * static_cast<double>(P) / d.periods[t]);
                    const std::int64_t advance = static_cast<std::int64_t>(move) - static_cast<std::int64_t>(d.phase_moves) + f;
                    walk[e].beats = static_cast<double>(advance) / static_cast<double>(P);
                    const std::int64_t pk = numeric::euclid_rem(static_cast<std::int64_t>(k) - advance, static_cast<std::int64_t>(P));
                    state = pt * P + static_cast<std::size_t>(pk);
                }
                walk[e - 1].tempo = state / P;
                walk[e - 1].bin = state % P;
                // By now state belongs to the event before the block, which is where the preceding
                // block takes over. The test sits at the end because e is unsigned; from is at
                // least 1, so e - 1 is valid.
                if (e == block.from) break;
            }
        }
        group_end = group_start;
    }

    // The grid positions of the walk.
    const auto G = static_cast<double>(config.grid_denominator);
    path.grid.resize(n);
    path.segments.resize(n);
    path.periods.resize(n);
    path.prior = 0.0;
    double position = 0.0;
    std::size_t segment = 0;
    for (std::size_t e = 0; e < n; ++e) {
        const WalkEntry& w = walk[e];
        const double bin_position = static_cast<double>(w.bin) / static_cast<double>(P);
        if (e == 0) {
            position = bin_position;
        } else if (w.restart) {
            position = bin_position;
            // Positions begin again within the first beat, so grid values can be compared only
            // inside one segment.
            ++segment;
        } else {
            position += w.beats;
        }
        // Taking off the offset moves the event from its bin onto its line: with P = 48 and L = 4,
        // bin 13 lies at 0.2708 with an offset of 0.0208, which gives 0.25, or 3 for a G of 12.
        path.grid[e] = numeric::round_even_to<std::int64_t>((position - d.tables.offset[w.bin]) * G);
        path.segments[e] = segment;
        path.periods[e] = d.periods[w.tempo];
        // Sums the share of path.score that comes from the tempo priors.
        path.prior += d.priors[w.tempo];
    }
    return path;
}

// An exact search over three candidate lines per event, without pruning. Tempo is given by the
// positions, so unlike path.score the result holds no tempo priors and no costs for timing moves,
// tempo steps or restarts.
MapDecoding decode_on_map(LineSet set, const Prepared& prepared, std::span<const MapPosition> positions,
                          const RhythmConfig& config) {
    const std::size_t n = prepared.times.size();
    const LineCosts costs = LineCosts::make(set, config);
    const auto L = static_cast<std::int64_t>(costs.lines);
    std::vector<std::array<std::int64_t, 3>> lines(n);
    std::vector<std::array<double, 3>> scores(n);
    std::vector<std::array<std::uint8_t, 3>> back(n);
    auto emit = [&](std::size_t e, std::int64_t line) {
        const auto line_class = static_cast<std::size_t>(numeric::euclid_rem(line, L));
        // The distance in beats times the period of this event gives seconds, the unit make_tables
        // uses too.
        const double deviation = (positions[e].beat - static_cast<double>(line) / static_cast<double>(L)) * positions[e].period;
        const std::size_t c = std::min(prepared.classes[e], std::max<std::size_t>(config.accent_classes, 1) - 1);
        return emission(set, line_class, c, deviation, config);
    };
    for (std::size_t e = 0; e < n; ++e) {
        // The candidates are the nearest line and its two neighbours. At either end of the 64-bit
        // range r is repeated in place of a neighbour that would overflow.
        const std::int64_t r = numeric::round_even_to<std::int64_t>(positions[e].beat * static_cast<double>(L));
        lines[e] = {r == std::numeric_limits<std::int64_t>::min() ? r : r - 1, r,
                    r == std::numeric_limits<std::int64_t>::max() ? r : r + 1};
    }
    for (std::size_t i = 0; i < 3; ++i) scores[0][i] = emit(0, lines[0][i]);
    for (std::size_t e = 1; e < n; ++e) {
        const double gap = prepared.times[e] - prepared.times[e - 1];
        const bool phrase_gap = gap >= config.phrase_gap_seconds;
        for (std::size_t b = 0; b < 3; ++b) {
            double best = minus_infinity;
            std::uint8_t from = 0;
            const double em = emit(e, lines[e][b]);
            for (std::size_t a = 0; a < 3; ++a) {
                // Events may share a line but not go back. A candidate with no allowed predecessor
                // keeps a score of minus infinity.
                if (lines[e - 1][a] > lines[e][b]) continue;
                double v = scores[e - 1][a] + em;
                if (!phrase_gap) v += costs.cumulative(lines[e][b] - 1) - costs.cumulative(lines[e - 1][a]);
                if (lines[e - 1][a] == lines[e][b]) v += costs.duplicate;
                if (v > best) {
                    best = v;
                    from = static_cast<std::uint8_t>(a);
                }
            }
            scores[e][b] = best;
            back[e][b] = from;
        }
    }
    const auto& last = scores[n - 1];
    std::size_t pick = 0;
    // Ties go to the lower candidate: 2 must beat both others, and 1 must beat 0.
    if (last[2] > last[0] && last[2] > last[1]) pick = 2;
    else if (last[1] > last[0]) pick = 1;
    MapDecoding out;
    out.score = last[pick];
    out.lines.resize(n);
    // pick is the candidate of event e until back turns it into that of e - 1, so the line has to
    // be read first.
    for (std::size_t e = n; e-- > 0;) {
        out.lines[e] = lines[e][pick];
        if (e > 0) pick = back[e][pick];
    }
    return out;
}

}  // namespace zandrel_vocrest_analysis::rhythm
