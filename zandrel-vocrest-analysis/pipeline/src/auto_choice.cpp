/*
 * Chooses the detection algorithm for a take by testing measured shares, each from 0 to 1, against
 * limits in the settings. resolve_algorithm is the entry: it keeps a requested algorithm, and
 * otherwise choose_algorithm measures the tonal, harmonic, polyphonic and decay shares in that
 * order, stopping as soon as one settles the choice. The tonal and decay shares read the frames
 * alone, while the other two also analyse the samples. A polyphonic algorithm must pass the tonal
 * test even on request, or percussive replaces it with a warning. The one state kept between calls
 * is the replaceable chroma function, guarded by a mutex.
 */
#include "zandrel_vocrest_analysis/auto_choice.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "zandrel_vocrest_analysis/audio_chroma.h"
#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_analysis::auto_choice {

namespace num = zandrel_vocrest_math::numeric;

namespace {

std::vector<ChromaFrame> audio_chroma_frames(std::span<const float> samples, std::uint32_t sample_rate,
                                             const chroma::ChromaConfig& config) {
    const chroma::FrameChroma analysed = chroma::audio_chroma(samples, sample_rate, config);
    std::vector<ChromaFrame> frames(analysed.size());
    for (std::size_t k = 0; k < frames.size(); ++k) frames[k] = {analysed.energy[k], analysed.sounding[k]};
    return frames;
}

// Held while the function behind chroma_fn() is read or replaced, because that reference leads to
// one object shared by all threads.
std::mutex chroma_lock;
ChromaFn& chroma_fn() {
    static ChromaFn fn = audio_chroma_frames;
    return fn;
}

float largest_rms(const zandrel_vocrest_model::Frames& frames) {
    return num::max_ignoring_nan(std::span<const float>(frames.rms), 0.0f);
}

// Frames louder than four times the loudness reference count as loud.
float loud_level(const zandrel_vocrest_model::Frames& frames, const DetectConfig& config) {
    // silence_db counts downwards from the loudest frame: with a peak of 0.5 and a setting of 40,
    // the level is 0.5 * 10^-2 = 0.005, and the callers' threshold is four times that, 0.02.
    const float level = largest_rms(frames) * std::pow(10.0f, segment_silence_db(config) / -20.0f);
    // The lower bound keeps the callers' threshold at 0.000004 or more, so the faint residue of an
    // almost silent take does not count as loud.
    return std::max(level, 0.000001f);
}

}  // namespace

// An empty function brings back the built-in analysis. A polyphonic_share that is already running
// finishes with the copy it took.
void set_chroma(ChromaFn fn) {
    std::lock_guard guard(chroma_lock);
    chroma_fn() = fn ? std::move(fn) : ChromaFn(audio_chroma_frames);
}

std::string display_name(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::universal: return "Universal";
        case Algorithm::percussive: return "Percussive";
        case Algorithm::percussive_pitched: return "Percussive Pitched";
        case Algorithm::melodic: return "Melodic";
        case Algorithm::poly_sustain: return "Polyphonic Sustain";
        case Algorithm::poly_decay: return "Polyphonic Decay";
    }
    return "Melodic";
}

// The caller adds this after the choice is made and leaves the algorithm value as it is, so the
// analysis still records the polyphonic algorithm although the notes come from the melodic path.
std::string missing_feature_warning(Algorithm algorithm) {
    const std::string name = display_name(algorithm);
    return name + " is not available in this build. The notes were detected with the Melodic "
                  "algorithm, and the project keeps " +
           name + " so a build with polyphonic detection can repeat it.";
}

float segment_silence_db(const DetectConfig& config) { return config.segment.silence_db; }

// The part of the loud frames that have a pitch, NaN in f0_hz meaning none: 150 pitched out of 200
// loud frames give 0.75. Without loud frames the divisor becomes 1 and the result is 0.
float tonal_share(const zandrel_vocrest_model::Frames& frames, const DetectConfig& config) {
    const float threshold = 4.0f * loud_level(frames, config);
    std::size_t loud = 0, voiced = 0;
    for (float r : frames.rms)
        if (r > threshold) ++loud;
    const std::size_t n = std::min(frames.rms.size(), frames.f0_hz.size());
    for (std::size_t k = 0; k < n; ++k)
        if (frames.rms[k] > threshold && !std::isnan(frames.f0_hz[k])) ++voiced;
    return static_cast<float>(voiced) / static_cast<float>(std::max<std::size_t>(loud, 1));
}

// The median, over sampled pitched frames, of how much of the band's power lies near whole
// multiples of the tracked pitch. One clear voice scores high; notes sounding beside the tracked
// one pull the share down.
double harmonic_share(std::span<const float> samples, std::uint32_t sample_rate,
                      const zandrel_vocrest_model::Frames& frames, const AutoConfig& config) {
    const double rate = static_cast<double>(sample_rate);
    // The transform length is a power of two from 256 up that covers the wanted window: 0.1 s at
    // 44100 Hz is 4410 samples, which gives 8192.
    std::size_t n = 256;
    const std::size_t wanted = num::saturating_cast<std::size_t>(config.harmonic_window_seconds * rate);
    while (n < wanted) n <<= 1;
    const std::vector<float> window = zandrel_vocrest_math::window::hann(n);
    const float floor = largest_rms(frames) * config.harmonic_min_level;
    // A step of 0 in the settings would keep the loop below on its first frame for ever.
    const std::size_t step = std::max<std::uint64_t>(config.harmonic_frame_step, 1);
    const std::int64_t length = static_cast<std::int64_t>(samples.size());
    std::vector<std::size_t> picked;
    for (std::size_t k = 0; k < frames.f0_hz.size(); k += step) {
        const float f0 = frames.f0_hz[k];
        if (std::isfinite(f0) && f0 > 0.0f && k < frames.rms.size() && frames.rms[k] >= floor) picked.push_back(k);
    }
    // The bins inside the band and their frequencies, the same for every frame.
    std::vector<std::size_t> band_bins;
    std::vector<double> band_hz;
    for (std::size_t bin = 0; bin <= n / 2; ++bin) {
        const double f = static_cast<double>(bin) * rate / static_cast<double>(n);
        if (f < config.harmonic_band_hz.first || f > config.harmonic_band_hz.second) continue;
        band_bins.push_back(bin);
        band_hz.push_back(f);
    }
    // Each frame's share is its own transform; blocks of frames run side by side, each with its
    // own buffers, and the shares keep the frames' order.
    constexpr std::size_t frames_per_block = 64;
    // -1 marks a frame without power in the band, so it can be told from a real share of 0 and
    // left out of the median. Each block writes only its own entries, so no lock is needed.
    std::vector<double> shares(picked.size(), -1.0);
    zandrel_vocrest_math::pool::parallel_for((picked.size() + frames_per_block - 1) / frames_per_block, [&](std::size_t b) {
        zandrel_vocrest_math::fft::RealFft fft(n);
        std::vector<float> frame(n);
        std::vector<zandrel_vocrest_math::fft::Complex> spectrum(n / 2 + 1);
        const std::size_t end = std::min(picked.size(), (b + 1) * frames_per_block);
        for (std::size_t i = b * frames_per_block; i < end; ++i) {
            const std::size_t k = picked[i];
            const float f0 = frames.f0_hz[k];
            // The window is centred on the frame's position, so it can reach past either end of
            // the take; samples out there are read as zero.
            const std::int64_t start = static_cast<std::int64_t>(k) * frames.hop - static_cast<std::int64_t>(n / 2);
            for (std::size_t j = 0; j < n; ++j) {
                const std::int64_t at = start + static_cast<std::int64_t>(j);
                frame[j] = (at >= 0 && at < length ? samples[static_cast<std::size_t>(at)] : 0.0f) * window[j];
            }
            fft.forward(frame, spectrum);
            double total = 0.0, harmonic = 0.0;
            for (std::size_t b = 0; b < band_bins.size(); ++b) {
                const double f = band_hz[b];
                const double p = spectrum[band_bins[b]].norm();
                total += p;
                const double r = f / f0;
                // With a pitch of 200 Hz and a tolerance of 0.1, a bin at 590 Hz has r = 2.95 and
                // counts, while one at 500 Hz has r = 2.5 and does not. The lower limit on r keeps
                // out bins near 0 Hz, which would otherwise match the multiple zero.
                if (r >= 1.0 - config.harmonic_tolerance &&
                    std::fabs(r - num::round_half_away(r)) < config.harmonic_tolerance)
                    harmonic += p;
            }
            if (total > 0.0) shares[i] = harmonic / total;
        }
        // A long source's pages before the next block's first frame are read no more by this
        // thread's run of blocks: dropped behind it as it goes.
        const auto frame_start = [&](std::size_t i) {
            // The clamp turns the negative start of an early frame into 0. Past the last picked
            // frame the end of the samples is returned, so the last block's range runs to the end
            // of the take.
            return i < picked.size() ? static_cast<std::size_t>(std::clamp<std::int64_t>(
                                           static_cast<std::int64_t>(picked[i]) * frames.hop - static_cast<std::int64_t>(n / 2),
                                           0, length))
                                     : samples.size();
        };
        zandrel_vocrest_math::mapped_pages::release_behind_item(samples, b, frame_start(b * frames_per_block),
                                                                frame_start(end));
    });
    std::vector<double> contributions;
    for (double share : shares)
        if (share >= 0.0) contributions.push_back(share);
    if (contributions.empty()) return 0.0;
    num::sort_total(std::span<double>(contributions));
    // With an even count this is the upper of the two middle values: 0.2, 0.4, 0.6, 0.8 give 0.6.
    return contributions[contributions.size() / 2];
}

double polyphonic_share(std::span<const float> samples, std::uint32_t sample_rate,
                        const AutoConfig& config) {
    ChromaFn fn;
    {
        // Only the copy is made under the lock, so a long chroma analysis does not hold up
        // set_chroma.
        std::lock_guard guard(chroma_lock);
        fn = chroma_fn();
    }
    if (!fn) return 0.0;
    const std::vector<ChromaFrame> chroma = fn(samples, sample_rate, config.chroma);
    double largest = 0.0;
    bool any = false;
    for (const auto& c : chroma)
        if (!std::isnan(c.energy)) {
            largest = any ? std::max(largest, c.energy) : c.energy;
            any = true;
        }
    std::size_t active = 0, many = 0;
    for (const auto& c : chroma) {
        // The negated comparison also drops frames whose energy is NaN. In a silent take zero
        // energy passes it, and the sounding count is what rejects those frames.
        if (!(c.energy >= largest * config.min_energy_share) || c.sounding == 0) continue;
        ++active;
        if (c.sounding >= config.min_sounding_notes) ++many;
    }
    return active == 0 ? 0.0 : static_cast<double>(many) / static_cast<double>(active);
}

double decay_share(const zandrel_vocrest_model::Frames& frames, const DetectConfig& config,
                   const AutoConfig& auto_config) {
    const double hop = static_cast<double>(std::max<std::uint32_t>(frames.hop, 1));
    const double raw = static_cast<double>(frames.sample_rate) * auto_config.decay_lag_seconds / hop;
    // The lag is in frames and at least 1, since a lag of 0 would compare a frame with itself: 0.1
    // s at 44100 Hz with a hop of 441 gives 10.
    const std::size_t lag = std::max<std::size_t>(raw < 0.0 ? 0 : num::round_to<std::size_t>(raw), 1);
    // The drop in dB as an amplitude ratio: with decay_db at 20 a frame must be below a tenth of
    // the loudness one lag earlier.
    const float factor = std::pow(10.0f, -auto_config.decay_db / 20.0f);
    const float threshold = 4.0f * loud_level(frames, config);
    std::size_t collected = 0, decayed = 0;
    // Starting at the lag keeps i - lag from going below zero; a take no longer than the lag
    // collects nothing and gives 0.
    for (std::size_t i = lag; i < frames.rms.size(); ++i) {
        if (!(frames.rms[i] > threshold)) continue;
        ++collected;
        if (frames.rms[i] < frames.rms[i - lag] * factor) ++decayed;
    }
    return collected == 0 ? 0.0 : static_cast<double>(decayed) / static_cast<double>(collected);
}

// The cheap frame test comes first and the chroma analysis runs only when the evidence for one
// voice is too weak. With a tonal share of 0.8 and a harmonic share of 0.9 the evidence is 0.72,
// which a limit of 0.6 would accept as melodic. Universal and percussive pitched are never chosen
// here; they have to be requested.
Algorithm choose_algorithm(std::span<const float> samples, std::uint32_t sample_rate,
                           const zandrel_vocrest_model::Frames& frames, const AutoConfig& auto_config,
                           const DetectConfig& config) {
    const float tonal = tonal_share(frames, config);
    if (tonal < auto_config.min_tonal_share) return Algorithm::percussive;
    const double harmonic = harmonic_share(samples, sample_rate, frames, auto_config);
    if (static_cast<double>(tonal) * harmonic >= auto_config.min_monophonic_evidence)
        return Algorithm::melodic;
    const double poly = polyphonic_share(samples, sample_rate, auto_config);
    if (poly < auto_config.min_polyphonic_share) return Algorithm::melodic;
    const double decay = decay_share(frames, config, auto_config);
    return decay >= auto_config.min_decay_share ? Algorithm::poly_decay : Algorithm::poly_sustain;
}

Resolved resolve_algorithm(std::span<const float> samples, std::uint32_t sample_rate,
                           const zandrel_vocrest_model::Frames& frames,
                           std::optional<Algorithm> requested, const AutoConfig& auto_config,
                           const DetectConfig& config) {
    Resolved out;
    out.algorithm = requested ? *requested
                              : choose_algorithm(samples, sample_rate, frames, auto_config, config);
    if (out.algorithm == Algorithm::poly_sustain || out.algorithm == Algorithm::poly_decay) {
        // An automatic polyphonic choice has already passed this same test, so only a requested
        // one can fall back here. The warning is built before the algorithm is overwritten,
        // because it names the one that was given up.
        if (tonal_share(frames, config) < auto_config.min_tonal_share) {
            out.warnings.push_back(display_name(out.algorithm) +
                                   " found too little tonal content, so the Percussive algorithm was used.");
            out.algorithm = Algorithm::percussive;
        }
    }
    return out;
}

}  // namespace zandrel_vocrest_analysis::auto_choice
