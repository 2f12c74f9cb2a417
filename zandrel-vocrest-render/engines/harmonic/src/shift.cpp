/*
 * Measures how far a source position is shifted, as the larger magnitude of its interpolated pitch
 * and formant curves, and turns an amount in cents into a weight from 0 to 1.
 */
#include "zandrel_vocrest_render/harmonic/shift.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::harmonic {

namespace num = zandrel_vocrest_math::numeric;

namespace {

double read_abs(const std::vector<float>& curve, double x) {
    if (curve.empty()) return 0.0;
    const double last = static_cast<double>(curve.size() - 1);
    x = std::min(x, last);
    const std::size_t i = num::floor_to<std::size_t>(x);
    const std::size_t j = std::min(i + 1, curve.size() - 1);
    const double v = curve[i] + (x - static_cast<double>(i)) * (static_cast<double>(curve[j]) - curve[i]);
    // The sign is dropped after interpolating, so halfway between 100 and -100 reads 0, not 100.
    return std::fabs(v);
}

}  // namespace

double ramp_cents(const pitch::ShiftCurves& curves, const zandrel_vocrest_model::Frames& frames_info,
                  double position) {
    const double hop = frames_info.hop == 0 ? 1.0 : static_cast<double>(frames_info.hop);
    // Positions before the curves' start frame read their first value.
    double x = num::nan_max(position / hop - static_cast<double>(curves.start_frame), 0.0);
    const double p = read_abs(curves.pitch, x);
    const double f = read_abs(curves.formant, x);
    if (p != p) return f;
    return num::nan_max(p, f);
}

double small_weight(const HarmonicConfig& cfg, double cents) {
    // The floor keeps the division finite when both limits coincide; with limits 20 and 60, 30
    // cents weighs 10 / 40 = 0.25.
    const double span = std::max(cfg.small_shift_to_cents - cfg.small_shift_from_cents, 1e-9);
    return num::clamp((std::fabs(cents) - cfg.small_shift_from_cents) / span, 0.0, 1.0);
}

}  // namespace zandrel_vocrest_render::harmonic
