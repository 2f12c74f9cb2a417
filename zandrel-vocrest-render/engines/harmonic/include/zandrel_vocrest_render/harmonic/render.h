// The harmonic engine's entry: one region of one channel analysed into harmonic frames,
// resynthesised at the edited pitch with the residual carried over, and badly rendered runs
// handed to the resample engine.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/frame.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/resample_content.h"
#include "zandrel_vocrest_render/source_view.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::harmonic {

/// One region of one channel, all borrowed for the call. `render_content` is the resample
/// engine's content render (the orchestration binds `resample::render_content`); it is called
/// for the residual at small shifts and for runs the run choice hands over.
struct HarmonicRequest {
    std::span<const float> samples;   // the channel's source samples
    const psola::SourceView& view;    // over the repaired fundamental track
    const timemap::TimeMap& time_map;
    const pitch::ShiftCurves& curves;
    std::int64_t start = 0;           // output position of the region's first sample
    std::uint64_t length = 0;         // output samples
    const psola::PsolaConfig& psola;
    const HarmonicConfig& cfg;
    const resample::RenderContentFn& render_content;
};

/// Exactly `length` samples for output positions `start` … `start` + `length` − 1. Never
/// fails: an unvoiced region renders as its carried residual (or silence with `residual`
/// off). The analysis and both syntheses use the compute pool; the result does not depend
/// on its thread count, and since synthesis blocks are aligned to absolute positions a
/// region renders the same whatever its start.
std::vector<float> render(const HarmonicRequest& request);

/// The frames of the analysis span of a region with the entry's small-shift weights and
/// off-pitch marking applied (steps shared by `render` and its tests).
std::vector<HarmonicFrame> region_frames(const HarmonicRequest& request, double analysis_start,
                                         double analysis_end);

}  // namespace zandrel_vocrest_render::harmonic
