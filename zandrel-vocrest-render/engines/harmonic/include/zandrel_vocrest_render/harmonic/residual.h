// The residual of the harmonic engine on its way to the output: rectangular notches at the
// recorded harmonics, the formant warp, and the grain carry along the time map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/source_view.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::harmonic::residual {

/// A residual and the source position of its first sample.
struct ResidualSignal {
    std::span<const float> samples;
    std::int64_t offset = 0;
};

/// The residual with its bins within `residual_notch_width` of a recorded harmonic lowered
/// toward −`residual_notch_db`, in voiced frames of shifted pitch (depth growing up to
/// `residual_notch_full_cents`). Frames without shift or voicing pass unchanged.
std::vector<float> notch(ResidualSignal residual, const psola::SourceView& view,
                         const psola::PsolaConfig& psola, const pitch::ShiftCurves& curves,
                         const HarmonicConfig& cfg);

/// What `carry` moves to the output timeline, all borrowed.
struct CarryRequest {
    ResidualSignal residual;
    const timemap::TimeMap& time_map;
    const pitch::ShiftCurves& curves;
    const zandrel_vocrest_model::Frames& frames;   // hop and sample rate
    std::int64_t out_start = 0;
    std::uint64_t out_len = 0;
    const HarmonicConfig& cfg;
    /// The output position the grains are stepped from, at or before `out_start` (when not
    /// `out_start`): a later piece of a region carried on the region's own grain grid.
    std::optional<std::int64_t> grid_start;
};

/// The residual on the output timeline (`out_len` samples from `out_start`): first warped
/// with the formant shift, then carried in raised-cosine grains of `residual_grain_seconds`.
std::vector<float> carry(const CarryRequest& request);

}  // namespace zandrel_vocrest_render::harmonic::residual
