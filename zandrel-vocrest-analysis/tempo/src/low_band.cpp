// The low-band share of the rhythm module: how much of a recording's loud-frame power lies
// in a low frequency band.
#include "zandrel_vocrest_analysis/rhythm.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_analysis::rhythm {

namespace numeric = zandrel_vocrest_math::numeric;
namespace fft = zandrel_vocrest_math::fft;

namespace {

// Frames per work item of the parallel spectrum loop; each item owns one transform plan.
constexpr std::size_t frames_per_item = 16;
// Longest frame: the transform and its buffers are sized by this setting.
constexpr std::size_t largest_frame = std::size_t{1} << 20;

// The total covers all bins of the frame, the band only those from lo up to hi. Later steps lower
// the band values but leave the total alone, so whatever is removed still counts in the
// denominator of the share.
struct FramePower {
    double total = 0.0;
    std::vector<double> band;
};

}  // namespace

// Works in four passes: power spectra per frame, blanking of bins taken up by known notes, choice
// of the loud frames, and subtraction of a steady floor per bin. What is left in the band is
// divided by the full power of the same loud frames.
double low_band_share(std::span<const float> samples, std::uint32_t sample_rate, std::span<const NoteEntry> notes,
                      const RhythmConfig& config, double lower_hz, double upper_hz) {
    const std::size_t K = config.mix_tracker_frame;
    // The frame count below subtracts K from the sample count without a sign, so shorter
    // recordings have to leave here.
    if (K < 2 || samples.size() < K || K > largest_frame) return 0.0;
    // The transform needs a power of two; other frame lengths are read zero-padded.
    std::size_t n_fft = 2;
    while (n_fft < K) n_fft *= 2;
    const std::size_t hop = std::max<std::size_t>(K / 2, 1);
    // Only whole frames are counted: 10 samples with K = 4 and hop 2 give 6 / 2 + 1 = 4 frames.
    const std::size_t frames = (samples.size() - K) / hop + 1;
    const std::size_t bins_all = K / 2 + 1;
    const double delta = static_cast<double>(sample_rate) / static_cast<double>(K);
    // Finds the first bin at or above a frequency. Used for both limits it makes the band half
    // open: with bins 10 Hz apart, an upper limit of 200 Hz gives hi = 20, and bin 20 itself is
    // left out.
    auto bin_ceil = [&](double hz) {
        const double q = hz / delta;
        return q > 0.0 ? numeric::ceil_to<std::size_t>(q) : std::size_t{0};
    };
    const std::size_t hi = std::min(bins_all, bin_ceil(upper_hz));
    // Capping lo at hi makes reversed limits an empty band and keeps hi - lo from wrapping.
    const std::size_t lo = std::min(hi, bin_ceil(lower_hz));
    const std::vector<float> window = zandrel_vocrest_math::window::hann(K);

    std::vector<FramePower> power(frames);
    const std::size_t items = (frames + frames_per_item - 1) / frames_per_item;
    // Items cover separate ranges of frames and each writes only its own entries of power, so they
    // need no lock. Buffers are created per item for the same reason.
    zandrel_vocrest_math::pool::parallel_for(items, [&](std::size_t item) {
        fft::RealFft plan(n_fft);
        std::vector<float> frame(n_fft, 0.0f);
        std::vector<fft::Complex> spectrum(n_fft / 2 + 1);
        const std::size_t end = std::min(frames, (item + 1) * frames_per_item);
        for (std::size_t f = item * frames_per_item; f < end; ++f) {
            for (std::size_t i = 0; i < K; ++i) frame[i] = samples[f * hop + i] * window[i];
            plan.forward(frame, spectrum);
            FramePower& p = power[f];
            p.band.resize(hi - lo);
            // With K a power of two the bins are those of the frame; otherwise the padded
            // spectrum is sampled at the frame's own bin frequencies.
            const double stretch = static_cast<double>(n_fft) / static_cast<double>(K);
            for (std::size_t j = 0; j < bins_all; ++j) {
                // With K = 3000 the transform length is 4096, and bin 100 of the frame is read at
                // 100 * 1.365, rounded to 137. The cap keeps the index inside the n_fft / 2 + 1
                // values of the spectrum.
                const std::size_t at = std::min(numeric::round_to<std::size_t>(static_cast<double>(j) * stretch), n_fft / 2);
                const double v = static_cast<double>(spectrum[at].re) * spectrum[at].re +
                                 static_cast<double>(spectrum[at].im) * spectrum[at].im;
                p.total += v;
                if (j >= lo && j < hi) p.band[j - lo] = v;
            }
            // Subtracts a multiple of the frame's own median band power, so an even spread across
            // the band drops out and peaks above it remain.
            if (config.mix_tracker_frame_median_floor > 0.0 && !p.band.empty()) {
                std::vector<double> sorted = p.band;
                numeric::sort_total(std::span<double>(sorted));
                const double floor = config.mix_tracker_frame_median_floor * sorted[sorted.size() / 2];
                for (double& v : p.band) v = std::max(v - floor, 0.0);
            }
        }
        zandrel_vocrest_math::mapped_pages::release_behind_item(samples, item, frames_per_item * hop);
    });

    if (config.mix_tracker_note_semitones > 0.0 && hi > lo) {
        const double ratio = std::pow(2.0, config.mix_tracker_note_semitones / 12.0);
        const auto b = static_cast<double>(config.mix_tracker_note_min_bins);
        for (const NoteEntry& note : notes) {
            const double f = note.frequency;
            // The blanked range is the wider of the semitone distance and the minimum number of
            // bins. For a note at 100 Hz, bins 10 Hz apart, one semitone and a minimum of 2 bins,
            // it starts at bin 8 and ends before bin 13.
            const double low_bin = std::floor(std::min(f / ratio / delta, f / delta - b));
            const std::size_t first_bin = std::max(lo, low_bin > 0.0 ? numeric::saturating_cast<std::size_t>(low_bin) : 0);
            const double high_bin = std::ceil(std::max(f * ratio / delta, f / delta + b)) + 1.0;
            const std::size_t end_bin = std::min(hi, high_bin > 0.0 ? numeric::saturating_cast<std::size_t>(high_bin) : 0);
            if (note.end < 1 || first_bin >= end_bin) continue;
            const auto k64 = static_cast<std::int64_t>(K), hop64 = static_cast<std::int64_t>(hop);
            // Finds the first frame that still contains the note's start. With K = 8, hop 4 and a
            // start at sample 10 this is (10 - 8 + 4) / 4 = 1, the frame over samples 4 to 11.
            const std::int64_t first_frame = note.start < k64 ? 0 : (note.start - k64 + hop64) / hop64;
            const auto end_frame = std::min<std::int64_t>((note.end - 1) / hop64 + 1, static_cast<std::int64_t>(frames));
            for (std::int64_t fr = first_frame; fr < end_frame; ++fr)
                for (std::size_t j = first_bin; j < end_bin; ++j) power[static_cast<std::size_t>(fr)].band[j - lo] = 0.0;
        }
    }

    // The comparison with the loudest frame is strict, so a silent recording has no loud frames
    // and ends with a share of 0.
    double loudest = 0.0;
    for (const auto& p : power) loudest = std::max(loudest, p.total);
    std::vector<std::size_t> loud;
    for (std::size_t f = 0; f < frames; ++f)
        if (power[f].total > loudest * config.mix_tracker_min_frame_energy) loud.push_back(f);

    std::vector<double> floors(hi - lo, 0.0);
    if (config.mix_tracker_floor_quantile > 0.0 && !loud.empty()) {
        const double q = std::min(config.mix_tracker_floor_quantile, 1.0);
        std::vector<double> column(loud.size());
        for (std::size_t j = 0; j < floors.size(); ++j) {
            for (std::size_t i = 0; i < loud.size(); ++i) column[i] = power[loud[i]].band[j];
            numeric::sort_total(std::span<double>(column));
            // Takes one quantile of this bin over the loud frames: at 0.1 with 21 frames, the
            // value at index 2. Power present in nearly all loud frames is removed this way.
            // Capping q at 1 keeps the index within the column.
            floors[j] = column[numeric::round_to<std::size_t>(q * static_cast<double>(column.size() - 1))];
        }
    }
    double band = 0.0, total = 0.0;
    for (std::size_t f : loud) {
        total += power[f].total;
        for (std::size_t j = 0; j < floors.size(); ++j) band += std::max(power[f].band[j] - floors[j], 0.0);
    }
    return total > 0.0 ? band / total : 0.0;
}

}  // namespace zandrel_vocrest_analysis::rhythm
