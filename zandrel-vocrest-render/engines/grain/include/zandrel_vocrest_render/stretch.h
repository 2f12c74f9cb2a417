// The period-synchronous stretch of the resample engine: voiced runs are laid down cycle by
// cycle with two-period Hann grains, repeating or skipping cycles where the copy drifts from
// the time map, and the stretches between runs are filled with aligned fixed-length grains,
// optionally holding their read position through periodic sound.
// Sections: axes and cycle measures · run-edge extension · the stretched signal · the stretch
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_render/pitch_marks.h"
#include "zandrel_vocrest_render/resample_config.h"
#include "zandrel_vocrest_render/resample_content.h"
#include "zandrel_vocrest_render/sinc_kernel.h"

namespace zandrel_vocrest_render::resample {

using psola::PitchMark;

// ---- axes and cycle measures ------------------------------------------------

/// Maps `x` on axis `from` (increasing) to axis `to` (same length): linear between the two
/// entries around it, shifted by the end offsets beyond the ends; `x` itself for empty axes.
double interp_axis(double x, std::span<const double> from, std::span<const double> to);

/// The normalised correlation of each voiced mark's cycle with the next voiced mark's cycle
/// (one period from each, rounded); 0 for the last mark, unvoiced pairs and silence.
std::vector<double> cycle_correlation(std::span<const float> samples, std::span<const PitchMark> marks);

/// The lag of best normalised self-correlation of the window around `centre` (±`half`
/// samples, reading 0 outside), over lags `lo` ... `hi`, lowest on ties; (lo, -inf) when the
/// range is empty. Lags run on the compute pool.
struct LagScore {
    std::int64_t lag = 0;
    double score = 0.0;
};
LagScore source_period(const SampleWindow& window, std::int64_t centre, std::int64_t half,
                       std::int64_t lo, std::int64_t hi);

// ---- run-edge extension -------------------------------------------------------

/// Voiced marks that continue a run from `start_mark` in `direction` (-1 backwards, +1
/// forwards) while one more cycle correlates at least `run_edge_extend_min_correlation`, up
/// to `run_edge_extend_max_periods` cycles, never reaching `limit` (a source position).
std::vector<PitchMark> extend_from(int direction, double limit, std::span<const float> samples,
                                   const PitchMark& start_mark, const ResampleConfig& config);

/// The marks with every voiced run extended at both edges (detected unvoiced marks inside an
/// extension are dropped), and the positions of the first detected marks of the runs that
/// gained marks backwards. `extended` is false, and the marks unchanged, when no run grew.
struct ExtendedRuns {
    std::vector<PitchMark> marks;
    std::vector<double> first_detected;
    bool extended = false;
};
ExtendedRuns extend_runs(std::span<const float> samples, std::span<const PitchMark> marks,
                         const ResampleConfig& config);

// ---- the stretched signal ------------------------------------------------------

/// The stretched signal under construction: window-weighted grain samples and the grain
/// windows per stretched position, index 0 standing at stretched position `origin`.
/// `correction` collects differences from replaced voiced and held grains; `stretch` adds it
/// into `sum` before returning, so it is empty in the returned record.
///
/// The signal has `length` indices (all of `sum` when `length` is negative, as in a record
/// made by hand); the vectors hold the indices from `base` on. A walk that hands its finished
/// stretch on as it goes (`StretchSink`) keeps only the indices near it; a read or write before
/// `base` marks the record `lost` (that walk's result is incomplete).
struct Stretched {
    std::vector<double> sum;
    std::vector<double> weight;
    std::vector<double> correction;
    std::int64_t origin = 0;
    std::int64_t base = 0;
    std::int64_t length = -1;
    mutable bool lost = false;

    std::int64_t size() const { return length >= 0 ? length : static_cast<std::int64_t>(sum.size()); }
};

/// The walk's state at the start of a voiced run, where nothing of a run carries over: what the
/// walk needs to go on from there exactly as it went on (the mark the run starts at, the last
/// grain, the end of the previous run, what was handed on, and the record's held part).
struct WalkCheckpoint {
    std::size_t mark = 0;
    double c = 0.0;
    double top = 0.0;
    std::int64_t next_take = 0;
    bool tail_settled = false;
    bool have_run = false;
    double run_last_c = 0.0, run_last_period = 0.0, run_last_read = 0.0;
    int last = 0;
    bool last_unsearched = false;
    double read_offset = 0.0, held_period = 0.0, last_move = 0.0;
    Stretched held;  // from its base on
};

/// Takes the stretched signal from the walk in order, so that it need not be held whole.
/// Whenever the walk's synthesis position has moved `keep` indices past the end of what was
/// handed on, `take(st, end)` receives the record with every index before `end` final: it
/// reads indices `st.base` ... `end` - 1 (`sum` + `correction` is the signal's sum there) and
/// drops them (`st.base` becomes `end`). After the walk the rest follows `step` indices at a
/// time; the last call has `end` = `st.size()`. Positions the walk would read or write before
/// `base` make it `lost` (and nothing more is handed on).
struct StretchSink {
    std::int64_t keep = 0;
    std::int64_t step = 1;   // least advance between two takes
    std::function<void(Stretched&, std::int64_t)> take;
    // Once `take` sets this, the walk ends where it is and nothing more is handed on (what was
    // handed on stands: the caller wanted no more).
    const bool* enough = nullptr;
    // When set, handed the walk's state at the start of a voiced run once its synthesis
    // position is `checkpoint_every` stretched positions past the last one handed (or at the
    // first run); a walk resumed from it goes on bit for bit as this one does.
    std::function<void(const WalkCheckpoint&)> checkpoint;
    double checkpoint_every = 0.0;

    bool ended() const { return enough != nullptr && *enough; }
};

/// The extended span's two axes where they are not held whole: maps between them exactly as
/// `interp_axis` does over the whole axes. Used from one thread at a time.
class AxisMap {
public:
    virtual ~AxisMap() = default;
    virtual double to_stretched(double source) const = 0;
    virtual double to_source(double stretched) const = 0;
};

/// What the stretch reads: built by the engine entry for one call, all borrowed.
struct StretchPlan {
    SampleWindow window;
    std::span<const PitchMark> marks;
    std::span<const double> corr;               // one per mark
    std::span<const double> source_pos;         // the extended span's source axis
    std::span<const double> intermediate;       // and its stretched axis
    std::span<const zandrel_vocrest_model::SampleSpan> protected_spans;
    const SincKernel& kernel;
    const ResampleConfig& config;
    std::span<const double> first_detected;     // of extended runs, ascending
    double grain_half = 0.0;                    // G, samples
    double rate = 0.0;
    std::int64_t look_ahead = 0;                // N, marks
    const AxisMap* axes = nullptr;              // read instead of the two axes when set
    // Once the walk's source position reaches `tail_from`, it reads `tail` instead of `window`:
    // the same samples from some way before that position on (a long window's last part with
    // its continuation), so that the continuation need not be appended to the whole window.
    SampleWindow tail;
    double tail_from = std::numeric_limits<double>::infinity();
};

/// The correlation of a candidate grain read around source position K with the normalised
/// signal already written over stretched positions lo ... hi (where the weight exceeds 1e-6),
/// scaled by the candidate's energy only; 0 without energy.
double unvoiced_lag_score(const SampleWindow& window, std::int64_t k, std::int64_t lo,
                          std::int64_t hi, const Stretched& stretched, double c);
/// `unvoiced_lag_score` of the positions k, k + 1, ... into `scores` (one per element), the
/// signal's values shared by the positions read together.
void unvoiced_lag_scores(const SampleWindow& window, std::int64_t k, std::span<double> scores, std::int64_t lo,
                         std::int64_t hi, const Stretched& stretched, double c);

/// The lag in -R ... R whose grain read around round(x) + lag best continues what is written
/// (smallest on ties); 0 unless its score is positive.
std::int64_t best_unvoiced_lag(double x, double c, const StretchPlan& plan, std::int64_t lo,
                               std::int64_t hi, std::int64_t r, const Stretched& stretched);

/// Whether the source around `p` is louder than around `q` by more than
/// `hold_release_louder_db` in any of the compared energy windows; always false when that
/// setting is 0 or below, or when p and q round to the same sample.
bool window_louder(double p, double q, double period, const StretchPlan& plan);

/// Builds the stretched signal covering the stretched positions `u_first` ... `u_last`.
/// Runs on the caller's thread; grain samples and lag scores are computed on the compute
/// pool and accumulated in position order, so the result does not depend on the pool.
/// With a `sink` the signal is handed on as it is finished and the returned record holds
/// nothing but its bounds (and `lost`, when the walk reached back past what was handed on).
/// With `resume` (a checkpoint this walk's plan handed a sink) the walk goes on from there: the
/// sink is handed what follows the checkpoint's held part as the walk that handed it would have.
Stretched stretch(double u_first, double u_last, const StretchPlan& plan, const StretchSink* sink = nullptr,
                  const WalkCheckpoint* resume = nullptr);

}  // namespace zandrel_vocrest_render::resample
