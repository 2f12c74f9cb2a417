// Pitch-synchronous harmonic analysis: marks stepped at the source's tracked pitch,
// optionally repaired and extended, one windowed FFT per mark measuring every harmonic's
// frequency, amplitude, phase and masking, then the per-note envelope and level corrections.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/frame.h"
#include "zandrel_vocrest_render/harmonic/frame_repair.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/source_view.h"

namespace zandrel_vocrest_render::harmonic::analysis {

/// The span [start, end) of source samples (f64 positions) to analyse, and what to read.
struct AnalysisRequest {
    std::span<const float> samples;       // the channel's source samples
    const psola::SourceView& view;        // tracked pitch and excluded spans
    const psola::PsolaConfig& psola;      // `min_f0`
    const HarmonicConfig& cfg;
    double start = 0.0;
    double end = 0.0;
    /// Where the walk of marks begins when not at `start`: a point that the walk from an
    /// earlier start passes, so that the marks from there on are that walk's marks.
    std::optional<double> walk_from;
};

/// The marks the walk over the span steps on, before any repair or extension: from
/// `walk_from` (or `start`) on, one per voiced position a hop of periods apart, unvoiced
/// stretches crossed in steps of `grain_step`. Cheap: no measurement.
std::vector<Mark> walk_marks(const AnalysisRequest& request);

/// The periods of the marks among each run's first few (a run: marks no further apart than
/// `max_frame_gap_hops` hops) replaced by the period that best fits the source's two periods
/// around the mark, within a few semitones, where that one fits well and the tracked one
/// plainly does not; positions and every other mark unchanged. The measurement steps on the
/// marks so refined; a piece's walk refines its own marks the same way.
void refine_run_starts(std::span<Mark> marks, std::span<const float> samples, const HarmonicConfig& cfg);

/// Whether a mark with `period` is measured into a frame (it has at least one harmonic below
/// the highest measured frequency); the frame's f0 is then `rate` ÷ `period`.
bool gives_frame(const HarmonicConfig& cfg, double rate, double period);

/// The walk's step across unvoiced stretches, in samples (a whole number, at least one).
double grain_step(const HarmonicConfig& cfg, double rate);

/// The walk's step after a voiced mark with `period`, in samples (a whole number, at least one).
double voiced_step(const HarmonicConfig& cfg, double period);

/// The frames of the span, sorted by centre, with multi-frame envelopes, band limits and caps
/// as the settings ask. Never fails; an unvoiced or empty span gives no frames. Measurements
/// run on the compute pool (or the calling thread) in pieces of `parallel_min_blocks` frames;
/// the result does not depend on the thread count. Allocates.
std::vector<HarmonicFrame> analyse(const AnalysisRequest& request);

/// The marks of the span and their raw measurements with a window of `window_periods`
/// periods: per-frame envelopes, no multi-frame corrections.
std::vector<HarmonicFrame> scan(const AnalysisRequest& request, double window_periods);

/// Which way `extend_side` walks from the edge mark.
enum class Direction { earlier, later };

/// Marks continuing a run outward from its edge mark at `position` with `period`, each one
/// hop further, while the period-to-period correlation reaches `run_extend_min_correlation`,
/// at most `run_extend_max_periods` marks, never reaching `limit`.
std::vector<Mark> extend_side(std::span<const float> samples, const HarmonicConfig& cfg,
                              double position, double period, Direction direction, double limit,
                              double rate);

}  // namespace zandrel_vocrest_render::harmonic::analysis
