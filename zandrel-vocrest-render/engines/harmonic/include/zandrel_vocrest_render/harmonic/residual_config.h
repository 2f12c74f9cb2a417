// Settings of the harmonic notch that the harmonic engine cuts into the carried residual,
// with the JSON description of the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_render::harmonic::residual_notch {

/// The `residual_harmonic` member of `HarmonicConfig`: raised-cosine notches at the recorded
/// harmonics of the residual, deepening with the pitch shift. Plain data.
struct ResidualConfig {
    double harmonic_notch_db = 18.0;        // full depth; 0 or less switches the notch off
    double harmonic_notch_width = 0.15;     // half-width in harmonic numbers
    double harmonic_notch_max_hz = 5000.0;
    double harmonic_notch_full_cents = 10.0;
    std::uint64_t harmonic_notch_frame = 4096;   // raised to a power of two
    /// (from cents, to cents) of the small-shift ramp; the engine entry fills it.
    std::optional<std::pair<double, double>> small_ramp;

    friend bool operator==(const ResidualConfig&, const ResidualConfig&) = default;
};

}  // namespace zandrel_vocrest_render::harmonic::residual_notch

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::residual_notch::ResidualConfig> {
    using T = zandrel_vocrest_render::harmonic::residual_notch::ResidualConfig;
    static constexpr std::string_view name = "ResidualConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("harmonic_notch_db", &T::harmonic_notch_db),
        field("harmonic_notch_width", &T::harmonic_notch_width),
        field("harmonic_notch_max_hz", &T::harmonic_notch_max_hz),
        field("harmonic_notch_full_cents", &T::harmonic_notch_full_cents),
        field("harmonic_notch_frame", &T::harmonic_notch_frame).usize(),
        field("small_ramp", &T::small_ramp));
};
