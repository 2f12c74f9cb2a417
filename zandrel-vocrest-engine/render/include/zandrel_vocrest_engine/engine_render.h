// The engine's renders from a session: the copies a render works on, every transferred source
// rendered for the host's rate, the replace ranges of a source, and the monitored note window.
// Everything renders outside the session lock, on copies taken under it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_engine/audio_shared.h"
#include "zandrel_vocrest_engine/debug_mutex.h"
#include "zandrel_vocrest_engine/monitor_voice.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_render/render_config.h"

namespace zandrel_vocrest_engine {

/// What a render needs of a session, copied: the document (its note lists shared until
/// changed), the render configuration and the decoded audio (shared handles, no samples).
struct RenderInputs {
    zandrel_vocrest_model::Document document;
    zandrel_vocrest_render::RenderConfig config;
    std::unordered_map<std::uint32_t, zandrel_vocrest_model::SharedAudioBuffer> audio;
};

/// The copies of `session` a render works on; the caller holds the session's lock. This is
/// the engine's only reach into the session's render settings.
RenderInputs render_inputs(const zandrel_vocrest_commands::Session& session);

/// The replace ranges of a source's notes: each note's span widened by its edited span, in
/// order of start, joined when at most `gap` samples apart.
std::vector<zandrel_vocrest_model::SampleSpan> ranges_from_notes(std::span<const zandrel_vocrest_model::Note> notes,
                                                                 std::int64_t gap);

/// Every transferred source of `inputs` that has audio and an analysis, rendered with its
/// edits and converted to `host_rate` (offset and ranges scaled to host samples), stamped
/// with `revision` and `host_rate`. Never fails.
Rendered render_transferred(const RenderInputs& inputs, std::uint64_t host_rate, std::uint64_t revision);

/// Renders and publishes the monitored note's window when the request changed since the last
/// look; true when it published one. Locks the session only to copy what it renders from.
bool render_pending(MonitorShared& monitor, Guarded<zandrel_vocrest_commands::Session>& session);

/// The same for a session behind another lock: `copy` takes the copies under it. With an
/// `output_rate` (not 0) the window is converted to that rate before it is published, for a
/// player that runs at another rate than the document.
bool render_pending(MonitorShared& monitor, const std::function<RenderInputs()>& copy, std::uint32_t output_rate);

}  // namespace zandrel_vocrest_engine
