/*
 * Defines `apply` with an empty body: the buffer comes back exactly as it was passed, whatever the
 * settings.
 */
#include "zandrel_vocrest_render/sound.h"

namespace zandrel_vocrest_render::sound {

void apply(zandrel_vocrest_model::AudioBuffer&, const zandrel_vocrest_model::Frames&,
           std::span<const zandrel_vocrest_model::Note>, const TimeMap&, const zandrel_vocrest_model::SoundEditorSettings&,
           const SoundConfig&) {}

}  // namespace zandrel_vocrest_render::sound
