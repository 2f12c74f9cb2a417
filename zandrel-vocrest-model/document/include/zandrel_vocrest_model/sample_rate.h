// The sample rates a document and its sources may run at. Every path that brings audio in
// checks them before it changes anything, the project writer refuses a document outside them
// and the project reader refuses the same, so a project that saves always opens again.
#pragma once

#include <cstdint>
#include <string>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_model {

/// The lowest rate of a document or source, in Hz: below it no voice can be analysed, and a
/// conversion from it to a usual rate would take far more memory than the file holds.
inline constexpr std::uint32_t min_sample_rate = 4000;
/// The highest rate of a document or source, in Hz.
inline constexpr std::uint32_t max_sample_rate = 768000;

/// True for a rate from `min_sample_rate` to `max_sample_rate`.
constexpr bool is_supported_sample_rate(std::uint32_t rate) {
    return rate >= min_sample_rate && rate <= max_sample_rate;
}

/// "bad sample rate {rate}" for a rate outside the supported ones.
inline zandrel_vocrest_math::Result<void> check_sample_rate(std::uint32_t rate) {
    if (is_supported_sample_rate(rate)) return {};
    return zandrel_vocrest_math::fail("bad sample rate " + std::to_string(rate));
}

}  // namespace zandrel_vocrest_model
