// The preview of note-assignment mode: a synth tone per note, the notes re-rendered with a
// set tempo, pitch or formant change, or the audio with its tonal or sibilant part turned down.
#pragma once

#include <optional>

#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_render/render.h"

namespace zandrel_vocrest_render::preview {

/// The preview that the source's `preview` mode asks for, or none for `off`.
std::optional<zandrel_vocrest_model::AudioBuffer> render(const SourceInput& input, const RenderConfig& config,
                                                         const Engines& engines = default_engines());

}  // namespace zandrel_vocrest_render::preview
