// Zero-phase low-pass filtering of whole signals: a second-order Butterworth run forward and
// then backward, so the two passes cancel each other's delay.
#pragma once

#include <span>
#include <vector>

namespace zandrel_vocrest_math::filter {

/// The low band and the rest of a signal; `low[i] + high[i]` gives the signal back up to
/// single-precision rounding.
struct Bands {
    std::vector<float> low;
    std::vector<float> high;
};

/// The signal low-passed without phase shift. `cutoff` is the -3 dB frequency of each pass over
/// the sample rate, held to 0.000001..0.499; after both passes the cutoff is at -6 dB. Each pass
/// starts from rest, so signals that do not begin and end near zero settle in at both ends.
/// Allocates the result and one working list of doubles.
std::vector<float> zero_phase_lowpass(std::span<const float> signal, double cutoff);

/// (low band, signal - low band) with the low band of `zero_phase_lowpass`.
Bands zero_phase_split(std::span<const float> signal, double cutoff);

/// The signal without the narrow lines at `centres` (each a frequency over the sample rate,
/// held to 0.000001..0.499): a cascade of second-order notches of `bandwidth` (-3 dB width
/// over the sample rate), each run forward and then backward. Each forward pass first runs over
/// `lead_in`, what came before the signal (the lines continued back in time), so that it starts
/// settled: a notch started from rest lets a line through while it settles in. Allocates the
/// result and a copy of the lead-in.
std::vector<float> zero_phase_notches(std::span<const float> signal, std::span<const double> centres,
                                      double bandwidth, std::span<const float> lead_in = {});

/// `zero_phase_notches` over `signal` in place: the same values, and no copy of the signal
/// (only of the lead-in), so that a long take's may live where the caller keeps it.
void zero_phase_notches_in_place(std::span<float> signal, std::span<const double> centres, double bandwidth,
                                 std::span<const float> lead_in);

}  // namespace zandrel_vocrest_math::filter
