// The harmonic engine's entry: one region of one channel analysed into harmonic frames,
// resynthesised at the edited pitch with the residual carried over, and badly rendered runs
// handed to the resample engine.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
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

/// A stretch of the source sung at one pitch (a note): its frames are off pitch when far from
/// `f0_hz`, whatever the pitch of the notes beside it. Source sample positions.
struct PitchReference {
    double start = 0.0;
    double end = 0.0;
    double f0_hz = 0.0;
};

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
    /// The same render part by part, for the long stretches the run choice hands over; none:
    /// `render_content`.
    const resample::RenderContentPartsFn* render_content_parts = nullptr;
    /// The notes the region's frames may lie in, sorted by start; a frame is off pitch when
    /// far from every one it lies in, and a frame in none when far from the region's median.
    std::span<const PitchReference> pitch_references = {};
};

/// Exactly `length` samples for output positions `start` … `start` + `length` − 1. Never
/// fails: an unvoiced region renders as its carried residual (or silence with `residual`
/// off). The analysis and both syntheses use the compute pool; the result does not depend
/// on its thread count, and since synthesis blocks are aligned to absolute positions a
/// region renders the same whatever its start.
std::vector<float> render(const HarmonicRequest& request);

/// A long region is rendered in pieces of about this many seconds of output, one after
/// another, so that its frames and intermediate buffers never span the whole region.
inline constexpr double default_piece_seconds = 8.0;

/// `render` with pieces of about `piece_seconds` (0 or less: the region whole), written into
/// `out` (exactly `length` samples). The samples are the same for any piece length: pieces
/// are cut only where every sample can be rendered as the whole region renders it, and a
/// region that offers no such cut renders whole.
void render_in_pieces(const HarmonicRequest& request, double piece_seconds, std::span<float> out);
std::vector<float> render_in_pieces(const HarmonicRequest& request, double piece_seconds);

/// `render` written into `out` (exactly `length` samples): a long region needs no whole
/// buffer of its own.
void render_into(const HarmonicRequest& request, std::span<float> out);

/// How many pieces `render_in_pieces` cuts the region into (1: whole).
std::size_t piece_count(const HarmonicRequest& request, double piece_seconds);

/// How far around a region (mapped to the source) its analysis reads, in samples at `rate`: the
/// longest analysis window at the lowest fundamental and two residual grains.
double analysis_margin(const HarmonicConfig& cfg, double rate);

/// The frames of the analysis span of a region with the entry's small-shift weights and
/// off-pitch marking applied (steps shared by `render` and its tests); the walk of marks
/// begins at `walk_from` when given (see `analysis::AnalysisRequest`), and off-pitch marking
/// measures a frame from the pitch references it lies in, else from `median` when given (else
/// from these frames' own median).
std::vector<HarmonicFrame> region_frames(const HarmonicRequest& request, double analysis_start,
                                         double analysis_end, std::optional<double> walk_from = std::nullopt,
                                         std::optional<double> median = std::nullopt);

}  // namespace zandrel_vocrest_render::harmonic
