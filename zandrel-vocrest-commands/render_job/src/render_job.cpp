/*
 * Both functions pass the session's document, audio lookup and render settings to the renderer,
 * which does the mixing; they add just the lower bound of one channel.
 */
#include "zandrel_vocrest_commands/render_job.h"

#include <algorithm>

#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_render/render.h"

namespace zandrel_vocrest_commands::render_job {

namespace {

// The returned function keeps a reference to `session`, so it must not outlive it. Audio is looked
// up by source id when the renderer asks.
zandrel_vocrest_render::SourceAudio provider_of(const Session& session) {
    return [&session](std::uint32_t id) { return session.audio_of(id); };
}

}  // namespace

zandrel_vocrest_model::AudioBuffer render_document(const Session& session,
                                                   std::optional<zandrel_vocrest_model::SampleSpan> range,
                                                   std::size_t channels) {
    // The template argument is spelled out because `channels` and the literal 1 differ in type,
    // which `std::max` cannot deduce.
    return zandrel_vocrest_render::render_document(session.document, provider_of(session), range,
                                                   std::max<std::size_t>(channels, 1), session.settings().render);
}

zandrel_vocrest_math::Result<void> render_document_windows(const Session& session,
                                                           std::optional<zandrel_vocrest_model::SampleSpan> range,
                                                           std::size_t channels,
                                                           const zandrel_vocrest_render::WindowSink& sink) {
    // This form takes its engines explicitly, ahead of the sink.
    return zandrel_vocrest_render::render_document_windows(session.document, provider_of(session), range,
                                                    std::max<std::size_t>(channels, 1), session.settings().render,
                                                    zandrel_vocrest_render::default_engines(), sink);
}

}  // namespace zandrel_vocrest_commands::render_job
