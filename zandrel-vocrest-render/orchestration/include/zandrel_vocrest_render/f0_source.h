// The pitch track the harmonic and resample engines follow: the stored frames repaired and
// folded as the repair settings ask.
#pragma once

#include <optional>
#include <span>

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_render/render.h"

namespace zandrel_vocrest_render {

/// The source's frames with F0 repair and period folding applied, or none when neither is
/// switched on or neither changed anything (the engines then read the stored frames).
std::optional<zandrel_vocrest_model::Frames> repaired_f0(const SourceInput& input,
                                                         std::span<const zandrel_vocrest_model::SampleSpan> sibilants,
                                                         const RenderConfig& config);

}  // namespace zandrel_vocrest_render
