// The PSOLA engine: renders one channel of one region by pitch-synchronous overlap-add of
// Hann-windowed grains cut around the source's analysis marks, at the edited pitch, formants
// and timing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/pitch_marks.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/sinc_kernel.h"
#include "zandrel_vocrest_render/source_view.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::psola {

/// The grain shape a region renders with, derived by the caller from the source's playback
/// type and character (`grain_style`).
struct GrainStyle {
    double hop_seconds = 0.005;  // unvoiced hop and half-width, replaces `unvoiced_hop_seconds`
    double half_periods = 1.0;   // voiced grain half-width in periods
    bool complex = false;        // unvoiced grains follow the formant shift

    friend bool operator==(const GrainStyle&, const GrainStyle&) = default;
};

/// tonal: (hop, 1, false); tonal_high: (hop, `tonal_high_half_periods`, false); complex: (hop,
/// or `crisp_hop_share` × hop for the crisp character, 1, true); hop = `unvoiced_hop_seconds`.
GrainStyle grain_style(const zandrel_vocrest_model::AlgorithmParams& params, const PsolaConfig& config);

/// One grain: where it is cut in the source, its half-width and how fast it is read.
struct Grain {
    double position = 0.0;    // source position of the grain centre
    double half_width = 0.0;  // samples
    double ratio = 1.0;       // source samples read per output sample (the formant ratio)
};

/// Adds one Hann-windowed grain centred at output position `t` (absolute) into `out`, whose
/// element 0 stands for output position `start`; positions outside `out` are left alone. Reads
/// through `kernel` when given, else by cubic Hermite interpolation. Does not allocate.
void add_grain(std::span<const float> samples, const Grain& grain, std::int64_t start,
               const resample::SincKernel* kernel, std::span<float> out, double t, float weight);

/// Renders `length` output samples from output position `start` of one channel. `view` is the
/// source's view, `time_map` and `curves` the source's time map and the region's shift curves.
/// Reads up to 2 × rate / `min_f0` samples around the region (a `min_f0` below 1 Hz counts as
/// 1 Hz); a `min_f0` of 0 or NaN, which leaves no finite margin, renders the time-mapped source
/// without pitch change. Pure: runs on
/// the caller's thread and may run for several channels at once. Allocates its marks and output.
std::vector<float> render(std::span<const float> samples, const SourceView& view,
                          const timemap::TimeMap& time_map, const pitch::ShiftCurves& curves,
                          std::int64_t start, std::uint64_t length, const PsolaConfig& config,
                          const GrainStyle& style);

/// The time-mapped source without pitch change: element k is the sample at the rounded source
/// position of output position `start` + k (0 outside the samples).
std::vector<float> dry_render(std::span<const float> samples, const timemap::TimeMap& time_map,
                              std::int64_t start, std::uint64_t length);

}  // namespace zandrel_vocrest_render::psola
