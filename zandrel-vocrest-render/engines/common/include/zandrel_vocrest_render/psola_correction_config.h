// Settings of the PSOLA correction filter, which moves the partial levels of PSOLA output
// toward target levels, with the JSON description of the record.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_render/amplitude_rule.h"

namespace zandrel_vocrest_render::psola_correction {

/// Every tunable of the PSOLA correction filter. Plain data; the defaults are those of the
/// render configuration and of an absent JSON key alike.
struct PsolaCorrectionConfig {
    std::uint64_t taps_at_44k = 512;
    double reference_rate = 44100.0;
    double crossfade_periods = 1.0;
    double bypass_below_cents = 50.0;
    double max_gain_db = 12.0;
    double analysis_periods = 4.0;
    double min_measured_db = -100.0;
    harmonic::AmplitudeRule rule = harmonic::amplitude_rule::Fitted{};

    friend bool operator==(const PsolaCorrectionConfig&, const PsolaCorrectionConfig&) = default;
};

}  // namespace zandrel_vocrest_render::psola_correction

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::psola_correction::PsolaCorrectionConfig> {
    using T = zandrel_vocrest_render::psola_correction::PsolaCorrectionConfig;
    static constexpr std::string_view name = "PsolaCorrectionConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("taps_at_44k", &T::taps_at_44k).usize(), field("reference_rate", &T::reference_rate),
        field("crossfade_periods", &T::crossfade_periods),
        field("bypass_below_cents", &T::bypass_below_cents), field("max_gain_db", &T::max_gain_db),
        field("analysis_periods", &T::analysis_periods),
        field("min_measured_db", &T::min_measured_db), field("rule", &T::rule));
};
