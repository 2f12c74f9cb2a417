// Settings of the automatic algorithm choice and of the two key-detection sections that
// the detection settings carry beside it (note naming, tuning offset).
#pragma once

#include <tuple>
#include <cstdint>
#include <utility>

#include "zandrel_vocrest_analysis/chroma.h"
#include "zandrel_vocrest_analysis/naming.h"
#include "zandrel_vocrest_analysis/tuning_offset.h"
#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis {

namespace auto_choice {

// Holds the limits and measuring settings that `choose_algorithm` and the share functions receive,
// and defines how they are read from and written to JSON. `DetectConfig` carries one instance as
// its `auto_` section. The record pairs each key with a pointer to member, and the codec at the
// end works from that record, so a new setting needs both a member here and an entry there.
struct AutoConfig {
    float min_tonal_share = 0.25f;
    double min_monophonic_evidence = 0.72;
    // At the band's lower edge of 80 Hz a period lasts 12.5 ms, so 0.085 s spans 6.8 periods; a
    // lower edge or a shorter window leaves fewer.
    double harmonic_window_seconds = 0.085;
    std::uint64_t harmonic_frame_step = 4;
    double harmonic_tolerance = 0.2;
    std::pair<double, double> harmonic_band_hz{80.0, 5000.0};
    float harmonic_min_level = 0.1f;
    double min_polyphonic_share = 0.5;
    std::uint64_t min_sounding_notes = 3;
    double min_energy_share = 0.1;
    float decay_db = 1.5f;
    double decay_lag_seconds = 0.25;
    double min_decay_share = 0.3;
    chroma::ChromaConfig chroma;

    // Compares floating-point members exactly, without tolerance, so a NaN in one makes a config
    // unequal even to itself.
    friend bool operator==(const AutoConfig&, const AutoConfig&) = default;
};

}  // namespace auto_choice

}  // namespace zandrel_vocrest_analysis

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::auto_choice::AutoConfig> {
    using T = zandrel_vocrest_analysis::auto_choice::AutoConfig;
    static constexpr std::string_view name = "AutoConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("min_tonal_share", &T::min_tonal_share),
        field("min_monophonic_evidence", &T::min_monophonic_evidence),
        field("harmonic_window_seconds", &T::harmonic_window_seconds),
        field("harmonic_frame_step", &T::harmonic_frame_step).usize(),
        field("harmonic_tolerance", &T::harmonic_tolerance),
        field("harmonic_band_hz", &T::harmonic_band_hz),
        field("harmonic_min_level", &T::harmonic_min_level),
        field("min_polyphonic_share", &T::min_polyphonic_share),
        field("min_sounding_notes", &T::min_sounding_notes).usize(),
        field("min_energy_share", &T::min_energy_share), field("decay_db", &T::decay_db),
        field("decay_lag_seconds", &T::decay_lag_seconds),
        field("min_decay_share", &T::min_decay_share), field("chroma", &T::chroma));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::auto_choice::AutoConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::auto_choice::AutoConfig> {};
// Suppresses implicit instantiation in including files; one source file must hold the matching
// explicit instantiation, or linking fails.
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::auto_choice::AutoConfig>;
