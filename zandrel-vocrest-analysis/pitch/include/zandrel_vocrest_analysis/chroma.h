// Settings of the audio chroma analysis, as the automatic algorithm choice carries its own copy.
#pragma once

#include <cstdint>

namespace zandrel_vocrest_analysis::chroma {

struct ChromaConfig {
    double window_seconds = 0.7;
    double hop_seconds = 0.0929;
    double low_midi = 38.0;
    double high_midi = 88.0;
    std::uint64_t harmonics = 6;
    double harmonic_decay = 0.8;
    std::uint64_t fit_iterations = 25;
    double magnitude_power = 1.0;
    double band_cents = 25.0;
    double bass_tilt = 1.0;
    double sounding_share = 0.25;
    double bass_max_midi = 55.0;
    double lowest_share = 0.4;

    friend bool operator==(const ChromaConfig&, const ChromaConfig&) = default;
};

}  // namespace zandrel_vocrest_analysis::chroma
