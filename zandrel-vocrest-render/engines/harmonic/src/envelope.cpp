/*
 * Turns the amplitudes of one frame's harmonics into a smooth level curve in decibels and reads
 * such curves at any frequency. `estimate` converts amplitudes to decibels and then either
 * averages neighbouring harmonics or spreads them over a linear frequency grid, smooths the grid
 * in the cepstrum and reads the result back at the harmonics. That grid holds half the transform
 * size plus one points, so `levels_on_grid`, `lifter` and `read_at_harmonics` must be given the
 * same size. `level_at` is the reading side: a blend attached to the frame wins over the frame's
 * own per-harmonic levels.
 */
#include "zandrel_vocrest_render/harmonic/envelope.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::harmonic {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fft::Complex;
using zandrel_vocrest_math::fft::RealFft;

// Linear between bins and held flat past both ends. With levels -10 and -20 and a `bin_hz` of 10,
// 5 Hz gives x = 0.5 and reads -15, while 50 Hz clamps to the last bin and reads -20.
double EnvelopeCurve::at(double freq) const {
    if (levels.empty()) return -300.0;
    const double last = static_cast<double>(levels.size() - 1);
    const double x = num::clamp(freq / bin_hz, 0.0, last);
    if (x != x) return levels[0];
    const std::size_t i = num::floor_to<std::size_t>(x);
    const std::size_t j = std::min(i + 1, levels.size() - 1);
    return levels[i] + (x - static_cast<double>(i)) * (levels[j] - levels[i]);
}

// A missing `to` repeats the first value, so the weight has no effect. A missing `from` counts as
// -300 dB and is still mixed in when `to` exists.
double EnvelopeBlend::at(double freq) const {
    const double a = from ? from->at(freq) : -300.0;
    const double b = to ? to->at(freq) : a;
    return a + (b - a) * weight;
}

namespace envelope {

namespace {

// The floor keeps the logarithm finite: an amplitude of zero becomes -600 dB.
double level_of(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-30)); }

// Transform sizes from settings are held to a range a frame can afford: a plan of 2^24
// points is already far beyond any useful envelope resolution.
std::size_t transform_size(std::uint32_t log2) {
    // The clamp also keeps the shift within the width of the type, and its lower end gives at
    // least four points.
    return std::size_t{1} << std::clamp<std::uint32_t>(log2, 2, 24);
}

std::size_t at_least_pow2(std::size_t n) { return std::bit_ceil(std::max<std::size_t>(n, 4)); }

// Half the pitch period in samples, times the scale: 48000 Hz and an f0 of 100 give 240 at a scale
// of 1. `lifter` keeps quefrencies up to this distance.
std::uint64_t cepstral_order(double order_scale, double rate, double f0) {
    const double order = num::nan_max(order_scale * rate / (2.0 * f0), 1.0);
    return std::max<std::uint64_t>(num::saturating_cast<std::uint64_t>(order), 1);
}

// Averages in decibels with weights that sum to one, so flat levels stay flat. End points have a
// single neighbour and divide by 1 + w. With w = 1, levels 0, -6, -12 become -3, -6, -9. The input
// must not be empty.
std::vector<double> three_point(std::span<const double> levels, double w) {
    const std::size_t n = levels.size();
    std::vector<double> out(n);
    if (n == 1) {
        out[0] = levels[0];
        return out;
    }
    out[0] = (levels[0] + w * levels[1]) / (1.0 + w);
    for (std::size_t i = 1; i + 1 < n; ++i)
        out[i] = (w * levels[i - 1] + levels[i] + w * levels[i + 1]) / (1.0 + 2.0 * w);
    out[n - 1] = (w * levels[n - 2] + levels[n - 1]) / (1.0 + w);
    return out;
}

// Expects `size / 2 + 1` levels in `env`. With a size of 8, a rate of 8000 and an f0 of 1500, the
// first harmonic falls at x = 1.5, halfway between bins 1 and 2. Harmonics above half the rate
// read the last bin.
std::vector<double> read_at_harmonics(std::span<const double> env, std::size_t harmonics,
                                      double f0, double rate, std::size_t size) {
    const std::size_t half = size / 2;
    std::vector<double> out(harmonics);
    for (std::size_t k = 1; k <= harmonics; ++k) {
        double x = static_cast<double>(k) * f0 / (rate / 2.0) * static_cast<double>(half);
        x = num::clamp(x, 0.0, static_cast<double>(half));
        const std::size_t b = num::floor_to<std::size_t>(x);
        const std::size_t b1 = std::min(b + 1, half);
        out[k - 1] = env[b] + (x - static_cast<double>(b)) * (env[b1] - env[b]);
    }
    return out;
}

}  // namespace

std::vector<double> levels_on_grid(std::span<const double> levels, double f0, double rate,
                                   std::size_t points) {
    std::vector<double> grid(points, 0.0);
    const std::size_t n = levels.size();
    if (n == 0 || points == 0) return grid;
    const double denom = points > 1 ? static_cast<double>(points - 1) : 1.0;
    for (std::size_t g = 0; g < points; ++g) {
        // r is the grid frequency counted in harmonics. At 250 Hz with an f0 of 100, r = 2.5 gives
        // i = 1 and t = 0.5, halfway between the second and third harmonic. Below the first
        // harmonic t clamps to 0, which holds the first level.
        const double r = static_cast<double>(g) * (rate / 2.0) / denom / f0;
        const double fl = std::floor(r) - 1.0;
        const std::size_t i =
            static_cast<std::size_t>(num::clamp(fl != fl ? 0.0 : fl, 0.0, static_cast<double>(n - 1)));
        const std::size_t i1 = std::min(i + 1, n - 1);
        const double t = num::clamp(r - static_cast<double>(i + 1), 0.0, 1.0);
        grid[g] = levels[i] + (t != t ? 0.0 : t) * (levels[i1] - levels[i]);
    }
    return grid;
}

// Treats the log spectrum as a real spectrum, zeroes the cepstrum beyond `order` and transforms
// back, which leaves the slow changes over frequency.
std::vector<double> lifter(std::span<const double> log_spectrum, std::uint64_t order,
                           RealFft& fft, Taper taper) {
    const std::size_t n = fft.size();
    const std::size_t bins = fft.bins();
    std::vector<Complex> spectrum(bins);
    for (std::size_t b = 0; b < bins && b < log_spectrum.size(); ++b)
        spectrum[b] = {static_cast<float>(log_spectrum[b]), 0.0f};
    std::vector<float> cepstrum(n);
    fft.inverse(spectrum, cepstrum);
    const double q = static_cast<double>(std::max<std::uint64_t>(order, 1));
    for (std::size_t j = 0; j < n; ++j) {
        // The cepstrum is symmetric, so j and n - j are the same quefrency: for n = 8, index 6 has
        // distance 2. Both halves must be cut alike for the result to stay real.
        const std::size_t d = std::min(j, n - j);
        if (d > order) {
            cepstrum[j] = 0.0f;
        } else if (taper == Taper::hamming) {
            // The weight falls from 1.0 at distance 0 to 0.08 at `order`.
            cepstrum[j] *= static_cast<float>(0.54 + 0.46 * std::cos(std::numbers::pi * static_cast<double>(d) / q));
        }
    }
    fft.forward(cepstrum, spectrum);
    std::vector<double> out(bins);
    for (std::size_t b = 0; b < bins; ++b) out[b] = spectrum[b].re;
    return out;
}

// One smoothing pass runs below the peaks, so the next pass starts from the higher of grid and
// smooth curve, which pushes the curve up. It stops once no grid point stands more than the
// tolerance above the curve. At least one pass runs, even when `iterations` is zero.
std::vector<double> true_envelope(std::span<const double> grid, std::uint64_t order,
                                  std::uint64_t iterations, double tolerance_db, RealFft& fft) {
    std::vector<double> work(grid.begin(), grid.end());
    std::vector<double> smooth;
    const std::uint64_t passes = std::max<std::uint64_t>(iterations, 1);
    for (std::uint64_t pass = 0; pass < passes; ++pass) {
        smooth = lifter(work, order, fft, Taper::hamming);
        double excess = -std::numeric_limits<double>::infinity();
        for (std::size_t b = 0; b < grid.size() && b < smooth.size(); ++b)
            excess = num::nan_max(excess, grid[b] - smooth[b]);
        if (excess <= tolerance_db) break;
        for (std::size_t b = 0; b < grid.size() && b < smooth.size(); ++b)
            work[b] = grid[b] != grid[b] ? smooth[b] : num::nan_max(grid[b], smooth[b]);
    }
    return smooth;
}

std::vector<double> estimate(const HarmonicFrame& frame, const HarmonicConfig& cfg, double rate) {
    const std::size_t n = frame.amps.size();
    std::vector<double> levels(n);
    for (std::size_t i = 0; i < n; ++i) levels[i] = level_of(frame.amps[i]);
    // The estimators below need at least one level.
    if (n == 0) return levels;
    using namespace envelope_estimator;
    if (const auto* tp = std::get_if<ThreePoint>(&cfg.envelope))
        return three_point(levels, tp->neighbour_weight);
    // The multi-frame estimator needs neighbouring frames, which are not at hand here, so an equal
    // average of three harmonics is used.
    if (std::holds_alternative<MultiFrameTrue>(cfg.envelope)) return three_point(levels, 1.0);
    if (const auto* c = std::get_if<Cepstral>(&cfg.envelope)) {
        const std::size_t size = transform_size(c->fft_log2);
        const std::uint64_t order = cepstral_order(c->order_scale, rate, frame.f0);
        RealFft fft(size);
        const std::vector<double> grid = levels_on_grid(levels, frame.f0, rate, size / 2 + 1);
        std::vector<double> work = grid;
        std::vector<double> smooth;
        const std::uint64_t passes = std::max<std::uint64_t>(c->iterations, 1);
        // Runs a fixed number of passes, with no tolerance check and no taper, unlike
        // `true_envelope`.
        for (std::uint64_t pass = 0; pass < passes; ++pass) {
            smooth = lifter(work, order, fft, Taper::none);
            for (std::size_t b = 0; b < grid.size(); ++b)
                work[b] = grid[b] != grid[b] ? smooth[b] : num::nan_max(grid[b], smooth[b]);
        }
        return read_at_harmonics(smooth, n, frame.f0, rate, size);
    }
    // Any alternative not handled above must be `TrueEnvelope`, otherwise `std::get` throws.
    const auto& te = std::get<TrueEnvelope>(cfg.envelope);
    const std::uint64_t order = cepstral_order(te.order_scale, rate, frame.f0);
    // The transform is at least four times the order, so the kept quefrencies fit well inside half
    // of it: order 5000 asks for 20000 and gets 32768 points. Capping the order at 2^22 first
    // holds this term at 2^24.
    const std::size_t size = std::max(
        transform_size(te.fft_log2),
        at_least_pow2(static_cast<std::size_t>(std::min<std::uint64_t>(order, std::uint64_t{1} << 22) * 4)));
    RealFft fft(size);
    const std::vector<double> grid = levels_on_grid(levels, frame.f0, rate, size / 2 + 1);
    const std::vector<double> env = true_envelope(grid, order, cfg.envelope_iterations,
                                                  cfg.envelope_peak_tolerance_db, fft);
    return read_at_harmonics(env, n, frame.f0, rate, size);
}

// Works in harmonic numbers and extends the curve by a slope per octave outside the measured
// range. At half of f0 with a slope of 6, the result is the first level minus 6 dB.
double level_at(const HarmonicFrame& frame, double freq, double below_db_per_octave,
                double above_db_per_octave) {
    if (frame.note_envelope) return frame.note_envelope->at(freq);
    const auto& e = frame.envelope_db;
    const std::size_t n = e.size();
    if (n == 0) return -300.0;
    const double r = freq / frame.f0;
    // The floor of 1e-6 keeps the result finite at 0 Hz by ending the slope about 20 octaves down.
    if (r <= 1.0) return e[0] - below_db_per_octave * std::log2(1.0 / std::max(r, 1e-6));
    const double count = static_cast<double>(n);
    if (r >= count) return e[n - 1] - above_db_per_octave * std::log2(r / count);
    // NaN fails both comparisons above and has to be caught before it becomes an index. After this
    // line r lies between 1 and n, so i - 1 and i are both valid.
    if (r != r) return e[0];
    const std::size_t i = num::floor_to<std::size_t>(r);
    return e[i - 1] + (r - static_cast<double>(i)) * (e[i] - e[i - 1]);
}

}  // namespace envelope
}  // namespace zandrel_vocrest_render::harmonic
