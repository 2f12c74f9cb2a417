// A steady mains hum under a take: found as a narrow line between 45 and 65 Hz that stands in
// nearly every stretch of the take, quiet ones included, with those of its harmonics that
// stand out too; and the take heard without it. A hum's period lies under a low voice's and
// its second harmonic near one: left in, it takes frames and notes from the voice, and a render
// that shifts the voice would shift the hum with it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zandrel_vocrest_math::hum {

struct Hum {
    double hz = 0.0;                 // the strongest hum's fundamental
    double highest_hz = 0.0;         // the highest hum's fundamental
    std::vector<double> lines_hz;    // each hum's fundamental, its second harmonic and each higher one that stands out
    double amplitude = 0.0;          // the fundamental's, in sample units
};

/// The take's hum, or none. A line is a hum when it stands at least 15 dB over its
/// neighbourhood in the take's mean spectrum and at least 10 dB in two thirds of its
/// stretches, and its amplitude is at most half the take's peak (a take that is a low tone is
/// no hum). Takes under half a second have none.
std::optional<Hum> find_hum(std::span<const float> samples, std::uint32_t sample_rate);

/// `samples` with each of the hum's lines notched out (2 Hz wide, without phase shift).
std::vector<float> without_hum(std::span<const float> samples, std::uint32_t sample_rate, const Hum& hum);

/// `without_hum` in place, over the caller's copy of the take: a long take's then lives where
/// the caller keeps it.
void remove_hum_in_place(std::span<float> samples, std::uint32_t sample_rate, const Hum& hum);

}  // namespace zandrel_vocrest_math::hum
