// Harmonic-function weights of major and minor triads in major and minor keys, used by the
// key-function prior of the audio chord score and by the chord evidence for a key.
#pragma once

#include <cstdint>
#include <optional>

#include "zandrel_vocrest_model/chord.h"
#include "zandrel_vocrest_model/key.h"

namespace zandrel_vocrest_analysis::key_model {

/// The weight of `chord` in the key (tonic, mode): none for a mode other than major and minor
/// or a chord that is no major or minor triad; 0.0 when the mode's table has no row for it.
/// The bass plays no part.
std::optional<double> function_weight(std::uint8_t tonic, zandrel_vocrest_model::KeyMode mode,
                                      const zandrel_vocrest_model::Chord& chord);

}  // namespace zandrel_vocrest_analysis::key_model
