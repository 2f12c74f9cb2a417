// The rule that sets each harmonic's level at the edited pitch: shared by the harmonic
// engine's settings and the PSOLA correction filter's settings, with its JSON description.
#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <variant>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_render::harmonic {

namespace amplitude_rule {
struct PreserveDeviation {
    friend bool operator==(const PreserveDeviation&, const PreserveDeviation&) = default;
};
struct PreservePartials {
    friend bool operator==(const PreservePartials&, const PreservePartials&) = default;
};
struct Envelope {
    friend bool operator==(const Envelope&, const Envelope&) = default;
};
/// The measured level up to `preserve_below_cents` of shift, the preserve-deviation level
/// from `deviation_above_cents` on, linear in cents between.
struct ByShift {
    double preserve_below_cents = 0.0;
    double deviation_above_cents = 0.0;
    friend bool operator==(const ByShift&, const ByShift&) = default;
};
struct Fitted {
    friend bool operator==(const Fitted&, const Fitted&) = default;
};
struct NeighborInterp {
    friend bool operator==(const NeighborInterp&, const NeighborInterp&) = default;
};
}  // namespace amplitude_rule

/// One of "preserve_deviation", "preserve_partials", "envelope", "by_shift" (with fields),
/// "fitted", "neighbor_interp", in that declaration order.
using AmplitudeRule =
    std::variant<amplitude_rule::PreserveDeviation, amplitude_rule::PreservePartials,
                 amplitude_rule::Envelope, amplitude_rule::ByShift, amplitude_rule::Fitted,
                 amplitude_rule::NeighborInterp>;

}  // namespace zandrel_vocrest_render::harmonic

// ---- JSON description -------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::harmonic::amplitude_rule::ByShift> {
    using T = zandrel_vocrest_render::harmonic::amplitude_rule::ByShift;
    static constexpr std::string_view name = "ByShift";
    static constexpr std::string_view expected = "struct variant AmplitudeRule::ByShift";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("preserve_below_cents", &T::preserve_below_cents).required(),
        field("deviation_above_cents", &T::deviation_above_cents).required());
};

template <>
struct zandrel_vocrest_json::Variant<zandrel_vocrest_render::harmonic::AmplitudeRule> {
    static constexpr std::string_view name = "AmplitudeRule";
    static constexpr std::array names{"preserve_deviation", "preserve_partials", "envelope",
                                      "by_shift",           "fitted",            "neighbor_interp"};
    static constexpr bool object_content_only = true;
};
