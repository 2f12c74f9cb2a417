// Period folding: where the audio repeats clearly better at a multiple of the tracked period
// over a long enough run of frames, the F0 there is divided by that multiple.
#pragma once

#include <optional>
#include <span>

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_render/repair.h"

namespace zandrel_vocrest_render::period_fold {

/// A copy of `frames` with folded F0 inside the note spans, or none when the switch is off or
/// nothing changed. `audio` is the source's mono signal. Every voiced frame costs at most
/// `f0_period_fold_max_multiple` correlations, each bounded by the longest tested period.
std::optional<zandrel_vocrest_model::Frames> folded(const zandrel_vocrest_model::Frames& frames,
                                                    std::span<const float> audio,
                                                    std::span<const zandrel_vocrest_model::SampleSpan> notes,
                                                    const repair::RepairConfig& config);

}  // namespace zandrel_vocrest_render::period_fold
