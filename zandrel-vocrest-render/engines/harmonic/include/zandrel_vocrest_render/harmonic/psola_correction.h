// The PSOLA correction filter: an optional last pass over PSOLA output that moves each
// harmonic toward the level the harmonic engine's amplitude rule asks for, frame by frame,
// with short zero-phase FIR filters joined by triangular crossfades.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/psola_correction_config.h"
#include "zandrel_vocrest_render/source_view.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::psola_correction {

/// The correction planned for one analysed frame: per harmonic (frequency in Hz, gain in dB)
/// at the output fundamental, the frame's output position relative to the region's first
/// sample, and its crossfade half-widths in samples.
struct FramePlan {
    std::vector<std::pair<double, double>> gains;
    double output_pos = 0.0;
    double before = 1.0;
    double after = 1.0;
};

/// One channel of one region, all borrowed for the call. `out` is the PSOLA output (after
/// partial reshaping) for output positions `start` … `start` + out.size() − 1.
struct CorrectionRequest {
    std::span<const float> out;
    std::span<const float> samples;   // the same channel of the source
    const psola::SourceView& view;
    const timemap::TimeMap& time_map;
    const pitch::ShiftCurves& curves;
    std::int64_t start = 0;
    const psola::PsolaConfig& psola;
    const harmonic::HarmonicConfig& harmonic;
    const PsolaCorrectionConfig& config;
};

/// The per-frame plans (none for bypassed frames), in frame order.
std::vector<FramePlan> plan(const CorrectionRequest& request);

/// The corrected output, as long as `out`; a copy of it where no frame is shifted by at least
/// `bypass_below_cents`. Samples in the view's excluded spans are never changed. Pure.
std::vector<float> correct(const CorrectionRequest& request);

}  // namespace zandrel_vocrest_render::psola_correction
