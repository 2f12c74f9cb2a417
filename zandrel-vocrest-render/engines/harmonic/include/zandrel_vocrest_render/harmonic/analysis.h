// Pitch-synchronous harmonic analysis: marks stepped at the source's tracked pitch,
// optionally repaired and extended, one windowed FFT per mark measuring every harmonic's
// frequency, amplitude, phase and masking, then the per-note envelope and level corrections.
#pragma once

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
};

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
