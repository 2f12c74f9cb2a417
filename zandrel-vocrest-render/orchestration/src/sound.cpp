/*
 * Leaves the audio as it is: apply has an empty body and ignores all of its arguments.
 */
#include "zandrel_vocrest_render/sound.h"

namespace zandrel_vocrest_render::sound {

void apply(std::span<std::vector<float>>, const zandrel_vocrest_model::Frames&,
           std::span<const zandrel_vocrest_model::Note>, const TimeMap&, const zandrel_vocrest_model::SoundEditorSettings&,
           const SoundConfig&) {}

}  // namespace zandrel_vocrest_render::sound
