// Per output sample, the weight with which the carried residual replaces a resample
// rendering of it at small shifts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/frame.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/source_view.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::harmonic {

/// What the weights are computed from, all borrowed.
struct ResidualWeightRequest {
    std::span<const HarmonicFrame> frames;
    const timemap::TimeMap& time_map;
    const pitch::ShiftCurves& curves;
    const psola::SourceView& view;
    const psola::PsolaConfig& psola;
    const HarmonicConfig& cfg;
    std::int64_t out_start = 0;
    std::uint64_t length = 0;
};

/// One weight in [0, 1] per output sample: 1 where unvoiced (or, with
/// `residual_carried_at_edges`, outside linked frames), else the small-shift weight of the
/// position's shift. Computed on the compute pool in pieces of 2048 samples.
std::vector<double> residual_with_pitch(const ResidualWeightRequest& request);

}  // namespace zandrel_vocrest_render::harmonic
