// Reading a list of samples at a fractional position: linear, four-point cubic Hermite and
// four-point Lagrange interpolation, and a clamped read of curves with NaN gaps.
#pragma once

#include <span>

namespace zandrel_vocrest_math::interp {

// Sample k sits at position k. Samples before index 0 and at or beyond the end read as 0, so
// reading near the ends fades towards silence. A NaN position reads index 0 with a NaN fraction.

/// Linear interpolation between the two samples around `position`.
float linear(std::span<const float> samples, double position);

/// Four-point cubic Hermite (Catmull-Rom) interpolation.
float hermite(std::span<const float> samples, double position);

/// Four-point third-order Lagrange interpolation (nodes at -1, 0, 1, 2).
float lagrange4(std::span<const float> samples, double position);

/// Linear read of a curve with `position` held inside the curve (its end values extend outward).
/// Next to a NaN sample the nearer neighbour's value is used; NaN where the nearer one is NaN.
/// An empty curve gives NaN.
float curve_at(std::span<const float> curve, double position);

}  // namespace zandrel_vocrest_math::interp
