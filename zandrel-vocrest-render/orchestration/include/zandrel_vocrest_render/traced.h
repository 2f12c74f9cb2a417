// A traced shift made renderable: shift curves from the traced curve, and its spans added to
// the regions that must be rendered.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_model/traced.h"
#include "zandrel_vocrest_render/pitch.h"

namespace zandrel_vocrest_render::traced {

/// The curves of region [start, end) from the traced curve: frames first to last + 1.
ShiftCurves traced_curves(const zandrel_vocrest_model::TracedShift& traced, std::int64_t start, std::int64_t end,
                          const zandrel_vocrest_model::Frames& frames,
                          const zandrel_vocrest_model::AlgorithmParams& params, float formant_offset_cents,
                          std::uint32_t sample_rate);

/// `regions` with the traced spans added, clamped to [0, length], sorted and merged; the
/// regions unchanged without a traced shift.
std::vector<zandrel_vocrest_model::SampleSpan> with_traced_regions(std::span<const zandrel_vocrest_model::SampleSpan> regions,
                                                                   const zandrel_vocrest_model::TracedShift* traced,
                                                                   std::uint32_t sample_rate, std::int64_t length);

}  // namespace zandrel_vocrest_render::traced
