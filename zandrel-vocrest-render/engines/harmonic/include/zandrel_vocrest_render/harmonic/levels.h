// The level of each harmonic at the edited pitch (the synthesis' amplitude rules): the
// configured rule, the tail above the measured harmonics, the band limit and the small-shift
// blends. Pure functions, called from every compute thread of the synthesis.
#pragma once

#include <cstdint>
#include <optional>

#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/frame.h"

namespace zandrel_vocrest_render::harmonic::synth {

/// The level (dB) of harmonic k (1-based) of `frame` at target fundamental `target_f0` Hz and
/// formant ratio `formant_ratio`: the rule level plus the band limit, blended by the frame's
/// shift weight.
double rule_db(const HarmonicFrame& frame, std::uint64_t k, const HarmonicConfig& cfg,
               double target_f0, double formant_ratio);

/// The same operation under a second name.
inline double target_level_db(const HarmonicFrame& frame, std::uint64_t k,
                              const HarmonicConfig& cfg, double target_f0, double formant_ratio) {
    return rule_db(frame, k, cfg, target_f0, formant_ratio);
}

/// One rule with the tail above the measured range and the small-shift blends.
double path_level_db(const HarmonicFrame& frame, std::uint64_t k, const AmplitudeRule& rule,
                     const HarmonicConfig& cfg, double target_f0, double formant_ratio);

/// One rule, `own` being the harmonic's own level in dB or none.
double rule_with_own(const HarmonicFrame& frame, std::uint64_t k, std::optional<double> own,
                     const AmplitudeRule& rule, const HarmonicConfig& cfg, double target_f0,
                     double formant_ratio);

/// The synthetic tail level of harmonic k above the frame's top measured harmonic.
double tail_db(const HarmonicFrame& frame, std::uint64_t k, const HarmonicConfig& cfg);

}  // namespace zandrel_vocrest_render::harmonic::synth
