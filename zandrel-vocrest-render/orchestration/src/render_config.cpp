/*
 * Builds the configurations renders start from, picks the engine for a source, and writes a
 * configuration as text. The defaults are the measurement base with a few fields overridden, so a
 * change to the base also reaches every default not set here.
 */
#include "zandrel_vocrest_render/render_config.h"

#include "text_form.h"
#include "zandrel_vocrest_render/harmonic/config_fields.h"
#include "zandrel_vocrest_render/harmonic/note_envelope.h"

namespace zandrel_vocrest_render {

using zandrel_vocrest_model::AlgorithmParams;
using zandrel_vocrest_model::PlaybackType;

RenderConfig RenderConfig::measurement_base() { return RenderConfig{}; }

RenderConfig RenderConfig::defaults() {
    RenderConfig config = measurement_base();
    config.harmonic = harmonic::note_envelope::render_harmonic_config();
    config.psola.marks = psola::MarkPlacement::matched;
    config.psola.interpolate_period = true;
    config.tonal_engine = RenderEngine::harmonic;
    config.small_shift.engine = RenderEngine::resample;
    return config;
}

RenderEngine source_engine(const AlgorithmParams& params, const RenderConfig& config) {
    // An explicit engine wins even for complex playback. Past this line the configured tonal
    // engine counts only for other playback types, and automatic there falls back to PSOLA, so the
    // result is never automatic.
    if (params.engine != RenderEngine::automatic) return params.engine;
    if (params.playback_type == PlaybackType::complex) return RenderEngine::psola;
    return config.tonal_engine == RenderEngine::automatic ? RenderEngine::psola : config.tonal_engine;
}

std::string text_form(const RenderConfig& config) {
    std::string out = text_dump::of(config);
    out += " editing_mix: ";
    text_dump::append(out, config.editing_mix);
    return out;
}

}  // namespace zandrel_vocrest_render
