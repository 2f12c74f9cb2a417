// Logarithms over whole blocks, for the per-bin work of frame analysis: the same values as the
// standard functions to within a unit in the last place of the result, at a small part of the
// cost. Every input outside the fast range (negative, zero where it matters, subnormal, infinite,
// NaN) goes through the standard function, so special values come out as they always did.
// The results are the same on every machine: the vector path and the plain one perform the same
// operations in the same order.
#pragma once

#include <span>

namespace zandrel_vocrest_math::logs {

/// out[k] = log(1 + x[k]). `out` must be at least as long as `x`; they may be the same memory.
void log1p_many(std::span<const float> x, std::span<float> out);

/// The sum of log(x[k]) over `x`, in double precision (to within a few units in the last
/// place of the sum's largest term).
double sum_of_logs(std::span<const double> x);

}  // namespace zandrel_vocrest_math::logs
