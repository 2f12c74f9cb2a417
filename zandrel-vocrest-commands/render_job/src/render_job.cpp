#include "zandrel_vocrest_commands/render_job.h"

#include <algorithm>

#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_render/render.h"

namespace zandrel_vocrest_commands::render_job {

zandrel_vocrest_model::AudioBuffer render_document(const Session& session,
                                                   std::optional<zandrel_vocrest_model::SampleSpan> range,
                                                   std::size_t channels) {
    const zandrel_vocrest_render::SourceAudio provider = [&session](std::uint32_t id) { return session.audio_of(id); };
    return zandrel_vocrest_render::render_document(session.document, provider, range,
                                                   std::max<std::size_t>(channels, 1), session.settings().render);
}

}  // namespace zandrel_vocrest_commands::render_job
