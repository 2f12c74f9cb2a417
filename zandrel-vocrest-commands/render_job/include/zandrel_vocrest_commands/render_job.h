// The render of a session's document: the document mixed down with the session's installed
// render settings from its decoded audio. Called under the session owner's lock, like any
// other read of the session.
#pragma once

#include <cstddef>
#include <optional>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_commands::render_job {

/// The document over `range` (document samples; none: the whole document) in max(`channels`,
/// 1) channels. The renderer borrows the decoded audio through shared handles; sources without
/// audio are left out.
zandrel_vocrest_model::AudioBuffer render_document(const Session& session,
                                                   std::optional<zandrel_vocrest_model::SampleSpan> range,
                                                   std::size_t channels);

}  // namespace zandrel_vocrest_commands::render_job
