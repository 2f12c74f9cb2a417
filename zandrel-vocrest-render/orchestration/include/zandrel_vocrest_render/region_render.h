// Rendering one region of every channel with its engine and blending it into the output
// with a crossfade at each edge; the edge fades and the formant bands of complex material.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/filter.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_render/regions.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_render/source_view.h"

namespace zandrel_vocrest_render {

/// A crossfade at one region edge, in output samples: where it starts and how long it runs.
/// A length of 0 means no fade at that edge.
struct EdgeFade {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    friend bool operator==(const EdgeFade&, const EdgeFade&) = default;
};

/// The low and high band of each channel, made once per source render.
using FormantBands = std::vector<zandrel_vocrest_math::filter::Bands>;

/// The grain settings of PSOLA for a source's playback type and character.
GrainSettings grain_settings(const zandrel_vocrest_model::AlgorithmParams& params, const psola::PsolaConfig& psola);

/// Renders region [start, end) of every channel into `output` (the source render's
/// channels, overwritten in the region, blended at its edges). `view` reads the source's own
/// F0, `f0_view` the repaired one. Channel 0 renders on the calling thread, each further
/// channel on a scoped thread of its own; only the calling thread writes `output`.
/// `output` may be a window of the render: its first sample is output position `origin`, and
/// only the samples inside it are written.
void render_region(const SourceInput& input, const psola::SourceView& view, const psola::SourceView& f0_view,
                   const TimeMap& time_map, std::int64_t start, std::int64_t end,
                   std::vector<zandrel_vocrest_model::ChannelSamples>& output, const RenderConfig& config,
                   const FormantBands* bands, const Engines& engines = default_engines(), std::int64_t origin = 0);

/// Receives a region's samples in output order and without gaps: `part` holds the final
/// samples (blended at the region's edges) of output positions from `at` on.
using RegionPartSink = std::function<void(std::int64_t at, std::span<const float> part)>;

/// Whether `render_region_parts` renders a region `choice` was made for: a one-channel source
/// whose region the resample engine renders.
bool renders_in_parts(const SourceInput& input, const RegionChoice& choice);

/// `render_region` of region [start, end) with its `choice`, for a region that
/// `renders_in_parts`: handed to `sink` part by part as the engine finishes them, so that
/// neither the region nor the output is held whole. Only output positions 0 ... `frames` - 1
/// are passed on, and the engine ends its walk once it has handed those on. With `checkpoints`
/// the engine keeps checkpoints of its walk there and may go on from the latest at or before
/// output position `resume_from`, passing nothing before it; returns whether it went on from one.
bool render_region_parts(const SourceInput& input, const psola::SourceView& view, const psola::SourceView& f0_view,
                         const TimeMap& time_map, std::int64_t start, std::int64_t end, const RegionChoice& choice,
                         std::int64_t frames, const RenderConfig& config, const Engines& engines,
                         const RegionPartSink& sink, resample::StreamCheckpoints* checkpoints = nullptr,
                         std::int64_t resume_from = 0);

/// The crossfade at one edge at source position `position`; `leading` for the region start,
/// `region_length` the region's output length, `harmonic` whether the harmonic engine renders it.
EdgeFade join_fade(double position, const zandrel_vocrest_model::AudioBuffer& audio, const psola::SourceView& view,
                   bool leading, std::uint64_t region_length, const RenderConfig& config, bool harmonic);

/// The formant bands PSOLA renders apart for complex material with a formant centre, or none.
std::optional<FormantBands> formant_bands(const zandrel_vocrest_model::AudioBuffer& audio,
                                          const zandrel_vocrest_model::AlgorithmParams& params,
                                          std::size_t region_count);

}  // namespace zandrel_vocrest_render
