// The entry of the render side: a document mixed from its audible clips, and one source's
// edited notes turned into its edited audio (time map, regions, engines, repair, gain, shaping).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zandrel_vocrest_math/hum.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/sound.h"
#include "zandrel_vocrest_model/traced.h"
#include "zandrel_vocrest_render/engines.h"
#include "zandrel_vocrest_render/render_config.h"

namespace zandrel_vocrest_render {

/// The borrowed inputs of one source render; owns nothing, and everything must outlive the call.
struct SourceInput {
    std::span<const zandrel_vocrest_model::Note> notes;          // in their stored order
    const zandrel_vocrest_model::TracedShift* traced_shift = nullptr;
    const zandrel_vocrest_model::AudioBuffer& audio;
    const zandrel_vocrest_model::Frames& frames;                  // the source's stored analysis
    const zandrel_vocrest_model::AlgorithmParams& params;
    const zandrel_vocrest_model::SoundEditorSettings& sound;
    float formant_cents = 0.0f;                                   // the track's formant offset
    bool unedited = false;                                        // play without the edits
    bool preview = false;                                         // with `unedited`: preview first
};

/// The shared decoded audio of a source id, or nothing.
using SourceAudio = std::function<zandrel_vocrest_model::SharedAudioBuffer(std::uint32_t source_id)>;

/// Receives a render window after window, in time order and without gaps: `window` holds the
/// output frames from `start` on, of `total` frames in all (the same in every call). The sink
/// may change or take the window's samples; it is dropped after the call.
using WindowSink =
    std::function<void(zandrel_vocrest_model::AudioBuffer& window, std::int64_t start, std::int64_t total)>;

/// The refusal of a render whose `stage` ("resynthesis", "level matching", "note gain",
/// "sound editor", "track mix") left a sample that is not finite: "render: the {stage} gave
/// samples that are not finite". Every stage's output is checked before it goes on.
zandrel_vocrest_math::Error non_finite_after(std::string_view stage);

/// The longest render of a document: 2^31 frames, over eleven hours at 48 kHz. A longer span
/// (a clip placed or sized far out by a damaged project) is rendered up to this length.
inline constexpr std::int64_t max_render_frames = std::int64_t{1} << 31;

/// Frames per window when a windowed render is not told otherwise: 30 seconds at `rate`.
std::int64_t default_window_frames(std::uint32_t rate);

/// Every audible clip of `document` mixed over `span` (document samples; absent: the whole
/// document) into max(`channels`, 1) channels at the document's rate. Clips whose source or
/// audio is missing are skipped. A span renders only what its clips play inside it (the
/// render windows that reach into it). Never fails; allocates the result.
zandrel_vocrest_model::AudioBuffer render_document(const zandrel_vocrest_model::Document& document,
                                                   const SourceAudio& source_audio,
                                                   std::optional<zandrel_vocrest_model::SampleSpan> span,
                                                   std::size_t channels, const RenderConfig& config,
                                                   const Engines& engines = default_engines());

/// The checkpoints kept of one source's streamed long regions, keyed by each region's first
/// source sample, for a later render of the same source to go on from. Each region's store
/// lets go of those its changed inputs reach (see `resample::StreamCheckpoints`); their keeper
/// drops them all when the source's audio changes.
namespace detail {
struct KeptCuts;
}

/// What planning a source found that stays while its audio and the inputs it read stay: the
/// mains hum looked for in the take, and the cuts of long regions at their unvoiced stretches.
/// Each window a player renders plans the whole take, and both read the whole take. Bound by
/// `render_document_windows` to the shared audio it renders; a render of other audio (a buffer
/// not the one bound) finds them again and keeps nothing.
struct KeptPlanning {
    std::weak_ptr<const zandrel_vocrest_model::AudioBuffer> audio;
    std::optional<std::optional<zandrel_vocrest_math::hum::Hum>> hum;  // unset: not looked for yet
    std::shared_ptr<detail::KeptCuts> cuts;                             // each checked before use
    /// Holds what is kept for `audio`, letting go of what was found in other audio.
    void bind(const zandrel_vocrest_model::SharedAudioBuffer& buffer) {
        if (audio.lock() == buffer) return;
        audio = buffer;
        hum.reset();
        cuts.reset();
    }
};

struct SourceCheckpoints {
    std::map<std::int64_t, std::shared_ptr<resample::StreamCheckpoints>> regions;
    KeptPlanning planning;
    std::size_t resumed = 0;  // streamed regions that went on from a kept checkpoint
    // What the voice the engines hear without the hum (made anew by each render) was made
    // from: the checkpoints kept over it hold only while these are the same.
    std::vector<zandrel_vocrest_model::SampleSpan> voice_regions;
    std::vector<std::array<double, 2>> voice_anchors;
};

/// `SourceCheckpoints` of one document's sources, keyed by source id and the track's formant
/// shift (the one setting of its own a track renders a source with), used by one render at a time.
struct DocumentCheckpoints {
    std::map<std::pair<std::uint32_t, float>, SourceCheckpoints> sources;
    SourceCheckpoints* of(const zandrel_vocrest_model::Track& track, std::uint32_t source) {
        return &sources[{source, track.formant_cents}];
    }
};

/// `render_document` handed to `sink` window by window. A document of one audible clip that
/// starts the span (the usual single take) is rendered and passed on a window of about
/// `window_frames` at a time (0: `default_window_frames`), so that neither the whole output
/// nor the whole render is held; any other document has each source's render made whole (once
/// per track and source) and its mix made and passed window by window, so that a clip placed
/// far out costs windows of silence, never a whole output in memory.
/// The samples are those of `render_document` for every window length. Fails, passing no
/// further window, when a stage leaves a sample that is not finite (see `non_finite_after`).
zandrel_vocrest_math::Result<void> render_document_windows(const zandrel_vocrest_model::Document& document, const SourceAudio& source_audio,
                             std::optional<zandrel_vocrest_model::SampleSpan> span, std::size_t channels,
                             const RenderConfig& config, const Engines& engines, const WindowSink& sink,
                             std::int64_t window_frames = 0, DocumentCheckpoints* checkpoints = nullptr);

/// One source's edited audio: the channel count and rate of its audio and, when it renders
/// the edits, at least as many frames; positions are output positions of its time map.
/// Never fails; allocates the result. Independent groups of regions render side by side on
/// the compute pool, the regions of a group one after the other and extra channels of a
/// region on threads of their own; the engines split a long region further. The result does
/// not depend on the pool's thread count.
zandrel_vocrest_model::AudioBuffer render_source(const SourceInput& input, const RenderConfig& config,
                                                 const Engines& engines = default_engines());

/// `render_source` handed to `sink` in windows of about `window_frames` (0:
/// `default_window_frames`), cut where no group of regions and no level-matched note crosses,
/// so that every window is final when it is passed: the engines, level matching and the gain
/// curve run window by window. A region longer than a window that is alone in its group and
/// rendered by an engine that hands it on in parts (one channel, the resample engine) may be
/// cut: its parts fill the windows it covers, each passed on once complete. With sound-editor settings that change the audio the shaping
/// measures the whole output, so the render is passed as one window. The samples are those of
/// `render_source` for every window length. Fails as `render_document_windows` does.
/// With `wanted` (output positions) only the windows that hold a frame of it are rendered and
/// passed, in time order but with gaps where windows were skipped; their frames inside
/// `wanted` are those of the whole render. With `checkpoints` a region streamed in parts keeps
/// checkpoints there and goes on from the latest at or before the start of `wanted`.
zandrel_vocrest_math::Result<void> render_source_windows(const SourceInput& input, const RenderConfig& config, const Engines& engines,
                           const WindowSink& sink, std::int64_t window_frames = 0,
                           std::optional<zandrel_vocrest_model::SampleSpan> wanted = std::nullopt,
                           SourceCheckpoints* checkpoints = nullptr);

/// Adds `length` frames of `src` from frame `src_offset` into `out` from frame `dst_start`,
/// scaled by `gain` and, for a two-channel output, panned by `pan` (-1 left to 1 right).
void mix_into(zandrel_vocrest_model::AudioBuffer& out, const zandrel_vocrest_model::AudioBuffer& src,
              std::int64_t dst_start, std::int64_t src_offset, std::int64_t length, float gain, float pan);

/// The level of reference tracks for an editing-mix value: value + 1 held to 0..2 (NaN: 0).
float reference_gain(float editing_mix);

/// A copy of `samples` padded with zeros to `length`; a longer input is copied whole.
zandrel_vocrest_model::ChannelSamples extend(std::span<const float> samples, std::size_t length);

/// Each note's sibilant spans (the assignment's ranges when set, else the analysed ones),
/// all concatenated in note order.
std::vector<zandrel_vocrest_model::SampleSpan> sibilant_spans(std::span<const zandrel_vocrest_model::Note> notes);

}  // namespace zandrel_vocrest_render
