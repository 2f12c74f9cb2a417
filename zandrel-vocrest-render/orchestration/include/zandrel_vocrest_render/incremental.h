// Incremental rendering of one source: what one render leaves for the next, so that after an
// edit only the regions whose notes, time map or settings changed are rendered again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_render/region_render.h"
#include "zandrel_vocrest_render/render.h"

namespace zandrel_vocrest_render::incremental {

using Channels = std::vector<zandrel_vocrest_model::ChannelSamples>;

/// What one render of a source leaves for the next incremental render. A plain value owned by
/// the caller; the shared buffers inside are read-only once made.
struct RenderCache {
    std::vector<zandrel_vocrest_model::Note> notes;
    zandrel_vocrest_model::SoundEditorSettings sound;
    zandrel_vocrest_model::AlgorithmParams params;
    float formant_cents = 0.0f;
    std::string key;                                              // text form of the configuration
    std::vector<zandrel_vocrest_model::SampleSpan> regions;       // source positions
    std::vector<zandrel_vocrest_model::SampleSpan> output_spans;  // their output positions
    std::vector<timemap::Anchor> anchors;
    std::shared_ptr<const Channels> raw;        // after regions and level matching
    std::shared_ptr<const Channels> processed;  // after gain and shaping (may be `raw` itself)
    zandrel_vocrest_model::SharedAudioBuffer audio;
    std::shared_ptr<const zandrel_vocrest_model::Frames> frames;
    std::shared_ptr<const FormantBands> bands;
    bool unedited = false;
    bool preview = false;
    bool incremental = false;
};

/// What a render did: the output spans that changed, the regions rendered and reused, and
/// whether it started without a usable previous cache.
struct RenderStats {
    std::vector<zandrel_vocrest_model::SampleSpan> changed;
    std::size_t rendered = 0;
    std::size_t reused = 0;
    bool from_scratch = false;
    friend bool operator==(const RenderStats&, const RenderStats&) = default;
};

/// The input of a cached render: the source render input and the shared owners of its audio
/// and frames (the cache compares them by identity).
struct CachedInput {
    SourceInput source;
    zandrel_vocrest_model::SharedAudioBuffer audio;
    std::shared_ptr<const zandrel_vocrest_model::Frames> frames;
};

struct CachedRender {
    RenderCache cache;
    RenderStats stats;
};

/// Renders a source as `render_source` does, reusing from `previous` every region whose
/// context (`context_seconds` around it) is unchanged. The output to play is the new cache's
/// `processed`. Regions that overlap, and the regions that hold pieces of one note, are reused
/// or rendered together, so the output always equals a full render's.
CachedRender render_source_cached(const CachedInput& input, const RenderConfig& config, double context_seconds,
                                  const RenderCache* previous, const Engines& engines = default_engines());

/// The same render for a caller that hands its previous cache over (as the document state
/// does when it replaces the cache with the returned one): its buffers are taken, not copied.
CachedRender render_source_cached(const CachedInput& input, const RenderConfig& config, double context_seconds,
                                  RenderCache&& previous, const Engines& engines = default_engines());

/// Same length and, pair by pair, the same id, revision, span, kind, separation, soft start
/// and edits (the analysis is not compared).
bool same_notes(std::span<const zandrel_vocrest_model::Note> a, std::span<const zandrel_vocrest_model::Note> b);

/// The notes overlapping `window`, followed by the note before the region's first note when it
/// is not among them.
std::vector<const zandrel_vocrest_model::Note*> context_notes(std::span<const zandrel_vocrest_model::Note> notes,
                                                              zandrel_vocrest_model::SampleSpan region,
                                                              zandrel_vocrest_model::SampleSpan window);

/// A copy of every channel, one job per channel on the compute pool.
Channels copy_channels(const Channels& channels);

}  // namespace zandrel_vocrest_render::incremental
