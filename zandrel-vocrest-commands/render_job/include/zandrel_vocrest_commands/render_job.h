// The render of a session's document: the document mixed down with the session's installed
// render settings from its decoded audio. Called under the session owner's lock, like any
// other read of the session.
#pragma once

#include <cstddef>
#include <optional>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_render/render.h"

namespace zandrel_vocrest_commands::render_job {

/// The document over `range` (document samples; none: the whole document) in max(`channels`,
/// 1) channels. The renderer borrows the decoded audio through shared handles; sources without
/// audio are left out.
zandrel_vocrest_model::AudioBuffer render_document(const Session& session,
                                                   std::optional<zandrel_vocrest_model::SampleSpan> range,
                                                   std::size_t channels);

/// `render_document` handed to `sink` window by window (`zandrel_vocrest_render::render_document_windows`),
/// for writers that need never hold the whole render. Fails when a stage leaves samples that
/// are not finite, naming the stage (`zandrel_vocrest_render::non_finite_after`).
zandrel_vocrest_math::Result<void> render_document_windows(const Session& session,
                                                           std::optional<zandrel_vocrest_model::SampleSpan> range,
                                                           std::size_t channels,
                                                           const zandrel_vocrest_render::WindowSink& sink);

}  // namespace zandrel_vocrest_commands::render_job
