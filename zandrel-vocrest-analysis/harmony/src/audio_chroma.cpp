/*
 * Turns one channel of samples into per-frame pitch-class vectors. The grid sets transform size,
 * hop and semitone rows. A frame is windowed and transformed, its spectrum is reduced to one peak
 * per row, harmonic templates are fitted to those rows, and the fitted pitch strengths are folded
 * into twelve classes. Frames run in blocks on the pool: a block owns its buffers and writes just
 * its own frame indices in the output lists, which are sized before the tasks start, so no locking
 * is needed.
 */
#include "zandrel_vocrest_analysis/audio_chroma.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_analysis::chroma {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fft::Complex;

namespace {

// Settings files can hold any number; these bounds keep one analysis within memory and time
// far beyond every useful value (a 4-million-point window is 87 s at 48 kHz, 1000 semitones
// is over 80 octaves).
constexpr std::size_t max_fft_size = std::size_t{1} << 22;
// At 256 harmonics the highest one lies 12 × log2(256) = 96 semitones up, so the grid has at most
// 1001 + 96 rows.
constexpr std::size_t max_harmonics = 256;
constexpr std::size_t max_pitch_span = 1000;

// Frames per pool task: the split depends on the frame count only.
constexpr std::size_t frames_per_block = 16;

// Both ends are inclusive, so a band holds at least one bin.
struct Band {
    std::size_t lo = 0, hi = 0;
};

// The Euclidean remainder keeps negative notes in range: -1 gives 11, where % would give -1.
std::size_t pitch_class(double midi) {
    return static_cast<std::size_t>(num::euclid_rem<std::int64_t>(num::round_to<std::int64_t>(midi), 12));
}

// Per-task work buffers: one transform (its scratch serves one thread) and the frame's lists.
struct Work {
    // A real transform of n samples has n / 2 + 1 bins, and salience and model need the extra rows
    // above the highest pitch that its harmonics reach.
    explicit Work(const ChromaGrid& grid)
        : fft(grid.fft_size), input(grid.fft_size), spectrum(grid.fft_size / 2 + 1), salience(grid.rows),
          model(grid.rows), excitation(grid.pitches), activation(grid.pitches) {}
    zandrel_vocrest_math::fft::RealFft fft;
    std::vector<float> input;
    std::vector<Complex> spectrum;
    std::vector<double> salience, model, excitation, activation;
};

}  // namespace

ChromaGrid chroma_grid(std::uint32_t sample_rate, const ChromaConfig& config) {
    const double rate = static_cast<double>(sample_rate);
    ChromaGrid grid;
    const std::size_t n = num::saturating_cast<std::size_t>(config.window_seconds * rate);
    // The window is rounded up to a power of two, from 256 on: 4800 samples give 8192.
    std::size_t size = 256;
    while (size < n && size < max_fft_size) size <<= 1;
    grid.fft_size = size;
    // The hop divides the sample count later, so it must not be 0.
    grid.hop = static_cast<std::uint64_t>(std::max<std::int64_t>(num::saturating_cast<std::int64_t>(config.hop_seconds * rate), 1));
    const std::size_t harmonics = std::clamp<std::uint64_t>(config.harmonics, 1, max_harmonics);
    int largest = 0;
    for (std::size_t h = 1; h <= harmonics; ++h) {
        // Harmonics fall on the nearest semitone row: 1, 2, 3, 4, 5 give offsets 0, 12, 19, 24,
        // 28.
        const int offset = num::round_to<int>(12.0 * std::log2(static_cast<double>(h)));
        grid.harmonic_offsets.push_back(offset);
        grid.harmonic_weights.push_back(std::pow(config.harmonic_decay, static_cast<double>(h - 1)));
        largest = std::max(largest, offset);
    }
    // Both limits count as pitches: 36 to 96 is a span of 60 and 61 pitches.
    const std::size_t span = std::min(num::saturating_cast<std::size_t>(config.high_midi - config.low_midi), max_pitch_span);
    grid.pitches = span + 1;
    // The top pitch plus the largest offset is exactly the last row, so the template loops can
    // index p + offset without a bounds test.
    grid.rows = grid.pitches + static_cast<std::size_t>(largest);
    return grid;
}

std::vector<float> mono_mix(std::span<const zandrel_vocrest_model::ChannelSamples> channels) {
    std::size_t length = 0;
    for (const auto& c : channels) length = std::max(length, c.size());
    std::vector<float> mono;
    if (channels.empty() || length == 0) return mono;
    mono.assign(length, 0.0f);
    for (const auto& c : channels)
        for (std::size_t i = 0; i < c.size(); ++i) mono[i] += c[i];
    // The sum is divided by all channels, even past the end of a shorter one, which therefore
    // counts as silence there: 1.0 beside an ended channel gives 0.5.
    const float count = static_cast<float>(channels.size());
    for (float& v : mono) v /= count;
    return mono;
}

FrameChroma audio_chroma(std::span<const float> samples, std::uint32_t sample_rate, const ChromaConfig& config) {
    const ChromaGrid grid = chroma_grid(sample_rate, config);
    const double rate = static_cast<double>(sample_rate);
    const std::size_t n_fft = grid.fft_size;
    const std::size_t half = n_fft / 2;
    const double df = rate / static_cast<double>(n_fft);
    const std::size_t pitches = grid.pitches, rows = grid.rows, harmonics = grid.harmonic_offsets.size();

    // Bands of FFT bins searched for each salience row.
    const double bw = std::pow(2.0, config.band_cents / 1200.0);
    std::vector<Band> bands(rows);
    for (std::size_t u = 0; u < rows; ++u) {
        const double f = 440.0 * std::pow(2.0, (static_cast<double>(u) + config.low_midi - 69.0) / 12.0);
        // Low rows can be narrower than a bin. With bins 5.86 Hz apart, 50 Hz ± 50 cents covers
        // bins 8.29 to 8.78, so lo = 9 exceeds hi = 8 and the nearest bin, 9, is used alone.
        // Clamping to half keeps rows above the spectrum on its last bin.
        const std::size_t lo = num::ceil_to<std::size_t>(f / bw / df);
        const std::size_t hi = num::floor_to<std::size_t>(f * bw / df);
        const std::size_t c = num::round_to<std::size_t>(f / df);
        bands[u] = lo <= hi ? Band{std::min(lo, half), std::min(hi, half)} : Band{std::min(c, half), std::min(c, half)};
    }
    const std::vector<float> window = zandrel_vocrest_math::window::hann(n_fft);

    FrameChroma out;
    out.hop = grid.hop;
    std::size_t frames = 0;
    // Frames start at 0 and their centres stay inside the samples: 1000 samples at hop 480 give
    // 999 / 480 + 1 = 3 frames, at 0, 480 and 960.
    if (!samples.empty()) frames = static_cast<std::size_t>((samples.size() - 1) / grid.hop) + 1;
    out.positions.resize(frames);
    out.chroma.assign(frames, {});
    out.bass.assign(frames, {});
    out.lowest.assign(frames, {});
    out.energy.assign(frames, 0.0);
    out.sounding.assign(frames, 0);

    const std::size_t bass_pitches =
        std::min(pitches, num::saturating_cast<std::size_t>(config.bass_max_midi - config.low_midi) + 1);
    const std::size_t low_class = static_cast<std::size_t>(
        num::euclid_rem<std::int64_t>(num::round_to<std::int64_t>(config.low_midi), 12));
    std::vector<double> tilt(pitches, 1.0);
    std::vector<std::size_t> classes(pitches);
    for (std::size_t p = 0; p < pitches; ++p) {
        const double midi = static_cast<double>(p) + config.low_midi;
        classes[p] = pitch_class(midi);
        // The tilt is 1 at the lowest pitch; with bass_tilt -1 and low_midi 36, note 72 gets 0.5.
        // It shapes the chroma only: bass, lowest, energy and sounding use the untilted strengths.
        if (config.bass_tilt != 0.0) tilt[p] = std::pow(midi / config.low_midi, config.bass_tilt);
    }

    auto analyse = [&](Work& w, std::size_t k) {
        const std::uint64_t pos = static_cast<std::uint64_t>(k) * grid.hop;
        out.positions[k] = pos;
        // The window is centred on the frame: samples before the start or past the end are 0.
        // Window positions [first, last) hold samples; the loop over them has no test inside.
        const std::int64_t start = static_cast<std::int64_t>(pos) - static_cast<std::int64_t>(half);
        // At position 0 with 8192 points start is -4096, so the first 4096 inputs are zeroed. The
        // signed arithmetic matters, because an unsigned difference would wrap.
        const std::size_t first = start < 0 ? std::min(static_cast<std::size_t>(-start), n_fft) : 0;
        const std::int64_t room = static_cast<std::int64_t>(samples.size()) - start;
        const std::size_t last = room <= 0 ? first : std::max(first, std::min(n_fft, static_cast<std::size_t>(room)));
        std::fill(w.input.begin(), w.input.begin() + static_cast<std::ptrdiff_t>(first), 0.0f);
        if (last > first) {
            const float* __restrict from = samples.data() + (start + static_cast<std::int64_t>(first));
            const float* __restrict weights = window.data() + first;
            float* __restrict to = w.input.data() + first;
            for (std::size_t i = 0; i < last - first; ++i) to[i] = from[i] * weights[i];
        }
        // The buffer still holds the block's previous frame, so both ends have to be cleared each
        // time.
        std::fill(w.input.begin() + static_cast<std::ptrdiff_t>(last), w.input.end(), 0.0f);
        w.fft.forward(w.input, w.spectrum);
        for (std::size_t u = 0; u < rows; ++u) {
            double peak = 0.0;
            for (std::size_t b = bands[u].lo; b <= bands[u].hi; ++b) {
                const Complex x = w.spectrum[b];
                const double magnitude = static_cast<double>(std::sqrt(x.re * x.re + x.im * x.im));
                if (magnitude > peak) peak = magnitude;
            }
            w.salience[u] = std::pow(peak, config.magnitude_power);
        }
        // Multiplicative non-negative fit of fixed harmonic templates to the salience.
        for (std::size_t p = 0; p < pitches; ++p) {
            // The excitation is the salience projected on the pitch's template. It does not depend
            // on the activations, so it is computed once, before the iterations.
            double e = 0.0;
            for (std::size_t h = 0; h < harmonics; ++h)
                e += grid.harmonic_weights[h] * w.salience[p + static_cast<std::size_t>(grid.harmonic_offsets[h])];
            w.excitation[p] = e;
            w.activation[p] = 1.0;
        }
        for (std::uint64_t it = 0; it < config.fit_iterations; ++it) {
            // The model is rebuilt completely before an activation changes, so all pitches of one
            // pass are updated against the same model. The small floor keeps it above 0.
            std::fill(w.model.begin(), w.model.end(), 1e-9);
            for (std::size_t p = 0; p < pitches; ++p)
                for (std::size_t h = 0; h < harmonics; ++h)
                    w.model[p + static_cast<std::size_t>(grid.harmonic_offsets[h])] +=
                        grid.harmonic_weights[h] * w.activation[p];
            for (std::size_t p = 0; p < pitches; ++p) {
                double d = 0.0;
                for (std::size_t h = 0; h < harmonics; ++h)
                    d += grid.harmonic_weights[h] * w.model[p + static_cast<std::size_t>(grid.harmonic_offsets[h])];
                // The update multiplies, so an activation of 0 could never grow again; that is why
                // they start at 1. With one harmonic of weight 1 and salience 4, the first pass
                // gives 1 × 4 / 1 = 4, and the next 4 × 4 / 4 = 4, where it stays.
                w.activation[p] = w.activation[p] * w.excitation[p] / (1e-9 + d);
            }
        }
        const std::vector<double>& a = w.activation;
        auto& bass = out.bass[k];
        double bass_top = 0.0;
        for (std::size_t p = 0; p < bass_pitches; ++p) {
            bass[classes[p]] += a[p];
            if (a[p] > bass_top) bass_top = a[p];
        }
        // Without this test a silent frame would pass the comparison with 0 and mark the lowest
        // pitch; now its vector stays all zero.
        if (bass_top > 0.0)
            for (std::size_t p = 0; p < bass_pitches; ++p)
                if (a[p] >= bass_top * config.lowest_share) {
                    // The search runs upwards and stops at the first pitch strong enough: with a
                    // share of 0.5, strengths 0.1, 0.6, 1.0 mark the second pitch, not the
                    // strongest.
                    out.lowest[k][(low_class + p) % 12] = 1.0;
                    break;
                }
        double energy = 0.0, top = 0.0;
        for (std::size_t p = 0; p < pitches; ++p) {
            energy += a[p];
            if (a[p] > top) top = a[p];
        }
        out.energy[k] = energy;
        std::size_t sounding = 0;
        if (top > 0.0)
            for (std::size_t p = 0; p < pitches; ++p)
                if (a[p] >= top * config.sounding_share) ++sounding;
        out.sounding[k] = sounding;
        auto& chroma = out.chroma[k];
        for (std::size_t p = 0; p < pitches; ++p) chroma[classes[p]] += a[p] * tilt[p];
    };

    // Rounded up so that a partial block is kept: 33 frames make blocks of 16, 16 and 1.
    const std::size_t blocks = (frames + frames_per_block - 1) / frames_per_block;
    zandrel_vocrest_math::pool::parallel_for(blocks, [&](std::size_t b) {
        Work w(grid);
        const std::size_t end = std::min(frames, (b + 1) * frames_per_block);
        for (std::size_t k = b * frames_per_block; k < end; ++k) analyse(w, k);
        zandrel_vocrest_math::mapped_pages::release_behind_item(samples, b, frames_per_block * grid.hop);
    });
    return out;
}

}  // namespace zandrel_vocrest_analysis::chroma
