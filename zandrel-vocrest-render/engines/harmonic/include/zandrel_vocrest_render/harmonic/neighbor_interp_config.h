// Settings of the "neighbor_interp" amplitude rule and of the marking of off-pitch frames,
// with the JSON description of the record.
#pragma once

#include <string_view>
#include <tuple>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_render::harmonic::rules {

/// The `neighbor_interp` member of `HarmonicConfig`. Plain data. Its two compensation
/// exponents are its own, independent of the `fitted` rule's keys of the same names.
struct NeighborInterpConfig {
    double compensation_up = 0.9;
    double compensation_down = 0.95;
    double ramp_start_cents = 75.0;
    double ramp_end_cents = 110.0;
    double max_gain = 100.0;
    bool follow_formants_and_ramp = false;
    double fitted_beyond_cents = 0.0;   // 0 or less marks no frame off pitch
    bool fitted_cap_above_band = false;
    bool drop_off_pitch = false;

    friend bool operator==(const NeighborInterpConfig&, const NeighborInterpConfig&) = default;
};

}  // namespace zandrel_vocrest_render::harmonic::rules

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::rules::NeighborInterpConfig> {
    using T = zandrel_vocrest_render::harmonic::rules::NeighborInterpConfig;
    static constexpr std::string_view name = "NeighborInterpConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("compensation_up", &T::compensation_up),
        field("compensation_down", &T::compensation_down),
        field("ramp_start_cents", &T::ramp_start_cents), field("ramp_end_cents", &T::ramp_end_cents),
        field("max_gain", &T::max_gain),
        field("follow_formants_and_ramp", &T::follow_formants_and_ramp),
        field("fitted_beyond_cents", &T::fitted_beyond_cents),
        field("fitted_cap_above_band", &T::fitted_cap_above_band),
        field("drop_off_pitch", &T::drop_off_pitch));
};
