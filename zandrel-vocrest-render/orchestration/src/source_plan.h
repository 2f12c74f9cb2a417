// The planning that every entry shares for one source: time map, output length, sibilant
// spans and view, source engine, regions and the pitch track for the engines. Built the same
// way for the render, the incremental render and every query about how a source renders.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "zandrel_vocrest_render/region_render.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_render/source_view.h"

namespace zandrel_vocrest_render::detail {

/// Not movable once made: the views borrow the plan's own lists.
struct SourcePlan {
    TimeMap time_map;
    std::int64_t length = 0;  // output length N
    std::vector<zandrel_vocrest_model::SampleSpan> sibilants;
    std::unique_ptr<psola::SourceView> view;
    RenderEngine engine = RenderEngine::psola;
    std::vector<zandrel_vocrest_model::SampleSpan> regions;
    std::optional<zandrel_vocrest_model::Frames> repaired;
    std::unique_ptr<psola::SourceView> f0_view;  // on the repaired frames, else the stored ones
    /// The source as the engines hear it when it holds a steady mains hum: without the hum
    /// around every region (see `heard_input`); none without a hum or a region.
    std::optional<zandrel_vocrest_model::AudioBuffer> voice;
};

enum class PitchTrack : unsigned char { stored_only, with_repair };

/// The cuts `join_regions` found in regions at their unvoiced stretches, with what they were
/// found from besides the audio (the kept planning is bound to that): the pitch track, the
/// spans the view leaves out and the settings. Any of them changed, all are let go.
struct KeptCuts {
    std::vector<float> f0;
    std::uint32_t hop = 0, frames_rate = 0;
    float min_f0 = 0.0f;
    std::vector<zandrel_vocrest_model::SampleSpan> excluded;
    RegionConfig regions;
    /// By region: the cuts found in it.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> found;
};

/// The plan of a source render; `track` says whether the repaired F0 is needed. `kept`, when
/// given, is what planning found before in this very audio: it is read, and filled where it
/// does not hold.
std::unique_ptr<SourcePlan> plan_source(const SourceInput& input, const RenderConfig& config, PitchTrack track,
                                        KeptPlanning* kept = nullptr);

/// The input the engines render a source's regions from: the plan's voice in place of the
/// source's audio when it has one. Borrows both.
SourceInput heard_input(const SourceInput& input, const SourcePlan& plan);

/// Adds to the output spans of the plan's `regions` in `output` (which starts at output position
/// `origin`) the hum the source holds at each position, which the engines did not hear: once
/// the voice is rendered and its levels matched, the hum stays as recorded whatever the edits
/// do to the voice over it. Nothing without the plan's voice.
void keep_hum(const SourceInput& input, const SourcePlan& plan, std::span<const std::size_t> regions,
              std::vector<zandrel_vocrest_model::ChannelSamples>& output, std::int64_t origin);

/// The time map and output length alone (steps shared by the render and the cache).
TimeMap source_time_map(const SourceInput& input, const RenderConfig& config);
std::int64_t output_length(const SourceInput& input, const TimeMap& time_map);

/// Groups of region indices, each in region order and the groups by their first region:
/// regions that overlap (a later one renders over an earlier one) or that hold pieces of one
/// note belong together. Different groups write disjoint output ranges and touch disjoint
/// notes, so they can be rendered, reused and level-matched independently.
std::vector<std::vector<std::size_t>> region_units(std::span<const zandrel_vocrest_model::SampleSpan> regions,
                                                   std::span<const zandrel_vocrest_model::Note> notes);

/// Renders the units `which` of `units` into `output`, the units side by side on the compute
/// pool and the regions of one unit in order; the result is the same as rendering every
/// region in order on one thread. `output` starts at output position `origin` (a window).
void render_units(const SourceInput& input, const SourcePlan& plan, const std::vector<std::vector<std::size_t>>& units,
                  std::span<const std::size_t> which, std::vector<zandrel_vocrest_model::ChannelSamples>& output,
                  const RenderConfig& config, const FormantBands* bands, const Engines& engines,
                  std::int64_t origin = 0);

}  // namespace zandrel_vocrest_render::detail
