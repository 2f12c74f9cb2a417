// The log-mel extractor of the front end: Hann-windowed frames, a real FFT per frame and
// triangular mel filters, on the compute pool in blocks of frames.
#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_analysis/frontend.h"
#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_analysis::frontend::mel {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

double to_mel(double f) { return 2595.0 * std::log10(1.0 + f / 700.0); }
double from_mel(double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); }

}  // namespace

// Places mel_bands + 2 points evenly on the mel scale. Band b rises from point b to b + 1 and
// falls to b + 2, so neighbouring triangles overlap by half.
MelExtractor::MelExtractor(const MelConfig& config) : config_(config), window_(zandrel_vocrest_math::window::hann(config.window)) {
    const double lo = to_mel(config.low_hz), hi = to_mel(config.high_hz);
    std::vector<double> hz(config.mel_bands + 2);
    for (std::size_t j = 0; j < hz.size(); ++j)
        hz[j] = from_mel(lo + static_cast<double>(j) * (hi - lo) / static_cast<double>(config.mel_bands + 1));
    const double bin_width = static_cast<double>(config.sample_rate) / static_cast<double>(config.n_fft);
    for (std::size_t b = 0; b < config.mel_bands; ++b) {
        const double left = hz[b], centre = hz[b + 1], right = hz[b + 2];
        MelFilter filter;
        // Only bins inside the triangle are stored. With 40 Hz bins and edges 100, 160 and 210 Hz,
        // bins 3 to 5 get about 0.33, 1 and 0.2. A triangle that falls between two bins has no
        // weights, and its band then reads as the log of the floor.
        const auto first = numeric::ceil_to<std::int64_t>(left / bin_width);
        const auto last = numeric::floor_to<std::int64_t>(right / bin_width);
        // The same clamp starts the loop below, which keeps weights[0] on `first_bin`; change both
        // together.
        filter.first_bin = static_cast<std::size_t>(std::max<std::int64_t>(first, 0));
        for (std::int64_t k = std::max<std::int64_t>(first, 0); k <= last; ++k) {
            const double f = static_cast<double>(k) * bin_width;
            const double w = std::max(0.0, std::min((f - left) / (centre - left), (right - f) / (right - centre)));
            filter.weights.push_back(static_cast<float>(w));
        }
        filters_.push_back(std::move(filter));
    }
}

std::vector<float> MelExtractor::log_mel_at_rate(std::span<const float> audio, std::uint32_t sample_rate) const {
    // A rate of 0 is taken as already being the extractor's own rate.
    if (sample_rate == config_.sample_rate || sample_rate == 0) return log_mel(audio);
    const zandrel_vocrest_math::resample::Resampler converter(sample_rate, config_.sample_rate,
                                                              {32, 512, 8.6, 0.95});
    // Each block of frames converts only the samples its frames read: the whole signal at the
    // extractor's rate is never held, and a long source's pages go behind the blocks.
    const std::size_t length = converter.output_length(audio.size());
    const std::size_t hop = std::max<std::size_t>(config_.hop, 1);
    // One frame per hop plus one, so empty audio still gives a row: 1000 samples at hop 160 make 7
    // frames, the last at sample 960.
    const std::size_t frames = length / hop + 1;
    const std::size_t bands = config_.mel_bands;
    std::vector<float> out(frames * bands, 0.0f);
    // A chunk of 0 puts all frames in one block; otherwise the count rounds up, so 7 frames in
    // chunks of 3 make 3 blocks.
    const std::size_t chunk = config_.chunk_frames == 0 ? frames : config_.chunk_frames;
    const std::size_t blocks = (frames + chunk - 1) / chunk;
    // rows_of() reads no more than this many samples per frame, since its buffer holds only n_fft.
    const std::size_t reads = std::min(config_.window, config_.n_fft);
    // The converted samples [first, last) that frame `frame` on reads, clamped to the signal.
    const auto read_from = [&](std::size_t frame) {
        // Signed, because early frames start before the signal: with hop 160 and window 400, frame
        // 0 would start at -200 and clamps to 0, while frame 2 starts at 120.
        return static_cast<std::size_t>(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(frame * hop) - static_cast<std::int64_t>(config_.window / 2), 0,
            static_cast<std::int64_t>(length)));
    };
    const auto source_at = [&](std::size_t converted) {
        // Scales a converted position back to the source in proportion: 8000 of 16000 lands on
        // 22050 of 44100. The 128-bit product cannot overflow on long signals.
        return length == 0 ? 0 : static_cast<std::size_t>(static_cast<unsigned __int128>(converted) * audio.size() / length);
    };
    zandrel_vocrest_math::pool::parallel_for(blocks, [&](std::size_t b) {
        const std::size_t first = b * chunk, last = std::min(frames, first + chunk);
        const std::size_t from = read_from(first);
        // Frame starts only ascend, so the last frame's read bounds the whole block. Samples
        // shared with the next block are converted again there, which keeps blocks independent.
        const std::size_t to = std::min(length, read_from(last - 1) + reads);
        std::vector<float> piece(std::max(from, to) - from);
        converter.process_range(audio, from, std::max(from, to), piece);
        // Each block writes its own rows of `out`, so the threads need no lock.
        rows_of(piece, from, length, first, std::span<float>(out).subspan(first * bands, (last - first) * bands));
        // The range ends where the next block begins reading, not where this one stops, because
        // windows overlap across the block border.
        zandrel_vocrest_math::mapped_pages::release_behind_item(audio, b, source_at(from),
                                                                source_at(last < frames ? read_from(last) : length));
    });
    zandrel_vocrest_math::mapped_pages::release(audio);   // the tails of the threads' runs
    return out;
}

// Expects audio at the extractor's own rate; the result is row after row, `bands` values each.
std::vector<float> MelExtractor::log_mel(std::span<const float> audio) const {
    const std::size_t hop = std::max<std::size_t>(config_.hop, 1);
    const std::size_t frames = audio.size() / hop + 1;
    const std::size_t bands = config_.mel_bands;
    std::vector<float> out(frames * bands, 0.0f);
    const std::size_t chunk = config_.chunk_frames == 0 ? frames : config_.chunk_frames;
    const std::size_t blocks = (frames + chunk - 1) / chunk;
    zandrel_vocrest_math::pool::parallel_for(blocks, [&](std::size_t b) {
        const std::size_t first = b * chunk, last = std::min(frames, first + chunk);
        mel_rows(audio, first, std::span<float>(out).subspan(first * bands, (last - first) * bands));
    });
    return out;
}

void MelExtractor::mel_rows(std::span<const float> audio, std::size_t first_frame, std::span<float> out) const {
    rows_of(audio, 0, audio.size(), first_frame, out);
}

// `piece` holds the signal from sample `origin` on, while `length` and `first_frame` refer to the
// whole signal. The caller must supply each in-signal sample these frames read; nothing here
// checks it.
void MelExtractor::rows_of(std::span<const float> piece, std::size_t origin, std::size_t length, std::size_t first_frame,
                           std::span<float> out) const {
    const std::size_t bands = config_.mel_bands;
    if (bands == 0) return;
    // The FFT and work buffers are made per call, so blocks running at once share no mutable
    // state.
    zandrel_vocrest_math::fft::RealFft fft(config_.n_fft);
    std::vector<float> buffer(config_.n_fft, 0.0f);
    std::vector<zandrel_vocrest_math::fft::Complex> spectrum(fft.bins());
    std::vector<float> energy(fft.bins());
    const std::size_t count = out.size() / bands;
    const auto n = static_cast<std::int64_t>(length);
    const auto at_piece = static_cast<std::int64_t>(origin);
    for (std::size_t f = 0; f < count; ++f) {
        const std::int64_t start = static_cast<std::int64_t>((first_frame + f) * config_.hop) -
                                   static_cast<std::int64_t>(config_.window / 2);
        // Samples outside the signal and the buffer's tail past the window are never written, so
        // they must be cleared of the previous frame.
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        for (std::size_t i = 0; i < config_.window && i < buffer.size(); ++i) {
            const std::int64_t at = start + static_cast<std::int64_t>(i);
            // Tested against the signal's bounds, then shifted by the origin to index the piece.
            if (at >= 0 && at < n) buffer[i] = piece[static_cast<std::size_t>(at - at_piece)] * window_[i];
        }
        fft.forward(buffer, spectrum);
        for (std::size_t k = 0; k < spectrum.size(); ++k)
            energy[k] = spectrum[k].re * spectrum[k].re + spectrum[k].im * spectrum[k].im;
        for (std::size_t b = 0; b < bands; ++b) {
            const MelFilter& filter = filters_[b];
            float sum = 0.0f;
            for (std::size_t j = 0; j < filter.weights.size(); ++j) {
                const std::size_t k = filter.first_bin + j;
                // The spectrum ends at bin n_fft / 2; filter weights above it are ignored.
                if (k > config_.n_fft / 2) break;
                sum += filter.weights[j] * energy[k];
            }
            // A positive floor keeps the log finite for silence.
            out[f * bands + b] = std::log(config_.floor + sum);
        }
    }
}

}  // namespace zandrel_vocrest_analysis::frontend::mel
