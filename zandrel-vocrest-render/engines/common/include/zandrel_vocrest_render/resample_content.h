// What a caller hands the resample engine's content render: the readable source window and
// the request that carries every argument of one call, and the callable type through which
// the harmonic engine reaches the resample engine without including it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/resample_config.h"
#include "zandrel_vocrest_render/source_view.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::resample {

/// The source samples the engine may read: a slice and the source position of its first
/// sample. A read at source position x reads element x - `start`; outside the slice it reads 0.
struct SampleWindow {
    std::span<const float> samples;
    std::int64_t start = 0;

    /// The sample at whole source position `x`, 0 outside the slice.
    float at(std::int64_t x) const {
        const std::int64_t i = x - start;
        return (i >= 0 && i < static_cast<std::int64_t>(samples.size()))
                   ? samples[static_cast<std::size_t>(i)]
                   : 0.0f;
    }
};

/// The arguments of one content render of `length` output samples from output position
/// `start`. `samples` is the whole channel, from which pitch marks and cycle correlations are
/// taken; `window` is what the engine reads (the channel itself, or a residual standing at its
/// own source position). Inside the `protected_spans` (source positions) no cycle is repeated
/// or skipped. Everything is borrowed for the call.
struct StreamCheckpoints;

struct ContentRequest {
    std::span<const float> samples;
    SampleWindow window;
    const psola::SourceView& view;
    const timemap::TimeMap& time_map;
    const pitch::ShiftCurves& curves;  // only the pitch list and its start frame are read
    std::span<const zandrel_vocrest_model::SampleSpan> protected_spans;
    std::int64_t start = 0;
    std::uint64_t length = 0;
    const psola::PsolaConfig& psola;
    const ResampleConfig& config;
    // A render handed on in parts may end once its first `needed` samples are handed on (the
    // caller wants no more of it); the other renders give all `length`.
    std::uint64_t needed = std::numeric_limits<std::uint64_t>::max();
    // A render handed on in parts may keep checkpoints of its walk in `checkpoints` and go on
    // from the latest kept one at or before output sample `from`, handing on nothing before it.
    StreamCheckpoints* checkpoints = nullptr;
    std::uint64_t from = 0;
};

/// The resample engine's content render as a callable: returns exactly `length` samples for
/// output positions `start` ... `start` + `length` - 1. The orchestration passes
/// `resample::render_content` (a plain function, so wrapping it does not allocate); tests may
/// pass a stand-in.
using RenderContentFn = std::function<std::vector<float>(const ContentRequest&)>;

/// Receives a region's render in order and without gaps: `part` holds output samples from
/// `k0` on. The part is only borrowed for the call.
using PartSink = std::function<void(std::uint64_t k0, std::span<const float> part)>;

/// The content render handed on part by part (`resample::render_content_parts`): the same
/// samples as `RenderContentFn`, without holding the whole render.
using RenderContentPartsFn = std::function<void(const ContentRequest&, const PartSink&)>;

}  // namespace zandrel_vocrest_render::resample
