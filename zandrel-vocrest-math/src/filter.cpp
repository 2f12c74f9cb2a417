/*
 * Filters sample lists with second-order sections run forward and then backward, so the second
 * pass cancels the phase shift of the first and the gain applies twice. Frequencies come in as
 * fractions of the sample rate. They are turned into one Biquad per filter, whose two state values
 * run from sample to sample within a pass. The high band is what the low-pass leaves over.
 */
#include "zandrel_vocrest_math/filter.h"

#include <numbers>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_math::filter {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double butterworth_q = 0.7071067811865476;  // 1/sqrt(2)
constexpr double min_cutoff = 0.000001;
// Kept below half the rate, where tan(pi * fc) in the low-pass would run off to infinity.
constexpr double max_cutoff = 0.499;

// Scaled so that the leading feedback coefficient is 1; the recursions subtract a1 and a2.
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// Bilinear-transform Butterworth low-pass.
Biquad lowpass_coefficients(double cutoff) {
    const double fc = std::min(max_cutoff, numeric::nan_max(min_cutoff, cutoff));
    const double k = std::tan(pi * fc);
    const double norm = 1.0 / (1.0 + k / butterworth_q + k * k);
    const double b0 = k * k * norm;
    // Cutoff 0.25 gives k = 1, norm = b0 = 0.293, a1 = 0 and a2 = 0.172: the b's sum to 1 + a1 +
    // a2, so a constant passes unchanged.
    return {b0, 2.0 * b0, b0, 2.0 * (k * k - 1.0) * norm, (1.0 - k / butterworth_q + k * k) * norm};
}

// Bilinear-transform notch at `centre` whose -3 dB width is `bandwidth` (both over the rate).
Biquad notch_coefficients(double centre, double bandwidth) {
    const double w0 = 2.0 * pi * std::min(max_cutoff, numeric::nan_max(min_cutoff, centre));
    // A 50 Hz centre and 2 Hz width at rate 1000 give 0.05 / 0.002, a q of 25.
    const double q = std::min(max_cutoff, numeric::nan_max(min_cutoff, centre)) / numeric::nan_max(min_cutoff, bandwidth);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double norm = 1.0 / (1.0 + alpha);
    const double b1 = -2.0 * std::cos(w0) * norm;
    return {norm, b1, norm, b1, (1.0 - alpha) * norm};
}

}  // namespace

std::vector<float> zero_phase_notches(std::span<const float> signal, std::span<const double> centres,
                                      double bandwidth, std::span<const float> lead_in) {
    std::vector<float> out(signal.begin(), signal.end());
    zero_phase_notches_in_place(out, centres, bandwidth, lead_in);
    return out;
}

void zero_phase_notches_in_place(std::span<float> signal, std::span<const double> centres, double bandwidth,
                                 std::span<const float> lead_in) {
    std::vector<float> lead(lead_in.begin(), lead_in.end());
    const std::size_t n = signal.size();
    for (const double centre : centres) {
        const Biquad c = notch_coefficients(centre, bandwidth);
        double z1 = 0.0, z2 = 0.0;
        auto step = [&](double x) {
            const double y = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * y + z2;
            z2 = c.b2 * x - c.a2 * y;
            return y;
        };
        // The state this leaves carries into the signal's first sample. The lead is overwritten
        // too, so the next notch settles on input the earlier ones have already filtered.
        for (float& v : lead) v = static_cast<float>(step(v));
        for (std::size_t i = 0; i < n; ++i) signal[i] = static_cast<float>(step(signal[i]));
        z1 = 0.0;
        z2 = 0.0;
        for (std::size_t i = n; i-- > 0;) signal[i] = static_cast<float>(step(signal[i]));
    }
}

// After both passes the gain at the cutoff is one half (-6 dB), not a single pass's -3 dB.
std::vector<float> zero_phase_lowpass(std::span<const float> signal, double cutoff) {
    const Biquad c = lowpass_coefficients(cutoff);
    const std::size_t n = signal.size();
    std::vector<double> work(signal.begin(), signal.end());
    double* __restrict y = work.data();
    // Transposed direct form II, forward from rest.
    double z1 = 0.0, z2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = y[i];
        const double out = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * out + z2;
        z2 = c.b2 * x - c.a2 * out;
        y[i] = out;
    }
    // The same pass backward over the result, again from rest (the same as reversing the list,
    // filtering and reversing back).
    z1 = 0.0;
    z2 = 0.0;
    std::vector<float> low(n);
    for (std::size_t i = n; i-- > 0;) {
        const double x = y[i];
        const double out = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * out + z2;
        z2 = c.b2 * x - c.a2 * out;
        low[i] = static_cast<float>(out);
    }
    return low;
}

Bands zero_phase_split(std::span<const float> signal, double cutoff) {
    Bands bands;
    bands.low = zero_phase_lowpass(signal, cutoff);
    bands.high.resize(signal.size());
    // Subtracting sample by sample makes low + high return the signal, up to float rounding.
    for (std::size_t i = 0; i < signal.size(); ++i) bands.high[i] = signal[i] - bands.low[i];
    return bands;
}

}  // namespace zandrel_vocrest_math::filter
