// The built-in library of named scales and tunings, their categories, the search for related
// scales, and the builders of generated tunings (equal divisions, generator chains, meantones).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_model::scale {

/// The 35 library scales in their fixed order, built afresh on every call.
std::vector<Scale> library();

/// The first library scale whose name matches, ASCII letters compared without regard to case.
std::optional<Scale> library_scale(std::string_view name);

/// One of the six category texts for a scale name (every name gets one).
std::string_view scale_category(std::string_view name) noexcept;

/// Library scales (with at most 11 steps over 1200 cents) that, on some tonic, have the scale's
/// pitch-class set; the scale itself on its own tonic is left out.
std::vector<std::pair<std::string, std::uint8_t>> related_scales(const Scale& scale);

/// `divisions` equal steps of the period; the period itself is not a step.
Scale equal_division(std::string name, std::uint8_t tonic, std::uint32_t divisions, double period_cents);

/// Steps from a chain of `count` generator intervals reduced into the period. Fails for a
/// generator that is not finite or a period that is zero or not finite.
zandrel_vocrest_math::Result<Scale> cyclic_scale(std::string name, std::uint8_t tonic, std::uint32_t count,
                                                 double generator_cents, double period_cents);

/// The twelve ascending steps of a meantone tuning whose fifths are narrowed by `fraction` of the
/// syntonic comma. Fails for a fraction that is not finite.
zandrel_vocrest_math::Result<std::vector<double>> meantone(double fraction);

}  // namespace zandrel_vocrest_model::scale
