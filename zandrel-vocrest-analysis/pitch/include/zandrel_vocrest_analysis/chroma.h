// Settings of the audio chroma analysis, as the automatic algorithm choice carries its own copy.
#pragma once

#include <tuple>
#include <cstdint>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::chroma {

// Holds the settings of a chroma analysis as plain values with defaults and describes them for
// JSON. The record ties each key to its member through a member pointer, and the codec for the
// struct is the shared compiled codec applied to it.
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

    // Compares the doubles exactly, so settings that differ only by rounding count as different.
    friend bool operator==(const ChromaConfig&, const ChromaConfig&) = default;
};

}  // namespace zandrel_vocrest_analysis::chroma

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::chroma::ChromaConfig> {
    using T = zandrel_vocrest_analysis::chroma::ChromaConfig;
    static constexpr std::string_view name = "ChromaConfig";
    // The frame, fusion and neural settings records use refuse_unknown instead.
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // A new member needs an entry here too: without one the code still compiles, but the table
    // does not cover it.
    static constexpr auto fields = field_list(
        field("window_seconds", &T::window_seconds), field("hop_seconds", &T::hop_seconds),
        field("low_midi", &T::low_midi), field("high_midi", &T::high_midi),
        field("harmonics", &T::harmonics).usize(), field("harmonic_decay", &T::harmonic_decay),
        field("fit_iterations", &T::fit_iterations).usize(),
        field("magnitude_power", &T::magnitude_power), field("band_cents", &T::band_cents),
        field("bass_tilt", &T::bass_tilt), field("sounding_share", &T::sounding_share),
        field("bass_max_midi", &T::bass_max_midi), field("lowest_share", &T::lowest_share));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::chroma::ChromaConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::chroma::ChromaConfig> {};
// Stops including files from instantiating the codec implicitly; one source file must hold the
// explicit instantiation, or linking fails.
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::chroma::ChromaConfig>;
