// Beat This: resampling to 22.05 kHz, the log-mel spectrogram, chunking and stitching.
// Sections: resampling · spectrogram · chunks · loading · activations

#include "zandrel_vocrest_nn/beat_this.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "zandrel_vocrest_math/contract.h"
#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_math/window.h"
#include "zandrel_vocrest_nn/model_file.h"
#include "common/network.h"

namespace zandrel_vocrest_nn::beat_this {

using zandrel_vocrest_math::fail;
namespace fft = zandrel_vocrest_math::fft;

// Turns audio into per-frame beat and downbeat logits. The activation methods expect samples
// already brought to the network's rate by to_22k or to_22k_with, since they never resample.
// log_mel makes a frame-major spectrogram, chunk_starts and chunk_input cut it into overlapping
// fixed-length windows, run_chunk sends each through the model, and activations_in_groups stitches
// the middles back together. One settings object drives the spectrogram, the chunk geometry and
// the threading, so the same settings must serve both the cutting and the stitching.
const std::span<const std::uint8_t> EMBEDDED_MODEL{};

// ---- resampling -------------------------------------------------------------------

std::vector<float> to_22k(std::span<const float> samples, std::uint32_t rate_hz) {
    return to_22k_with(samples, rate_hz, BeatThisSettings{});
}

// Equal rates return a plain copy, whatever the settings say. Otherwise the settings choose only
// between the serial and the block-parallel path; the resampler configuration is fixed here.
std::vector<float> to_22k_with(std::span<const float> samples, std::uint32_t rate_hz, const BeatThisSettings& settings) {
    if (rate_hz == sample_rate_hz) return std::vector<float>(samples.begin(), samples.end());
    const zandrel_vocrest_math::resample::ResamplerConfig config{32, 512, 8.6, 0.95};
    const zandrel_vocrest_math::resample::Resampler resampler(rate_hz, sample_rate_hz, config);
    if (settings.parallel) return resampler.process_parallel(samples, settings.resample_block);
    return resampler.process(samples);
}

// ---- spectrogram ------------------------------------------------------------------

namespace {

// Mel scale that is linear below 1000 Hz and logarithmic above. The branches meet at 15 mel, and
// each further 27 mel multiply the frequency by 6.4, so 6400 Hz gives 15 + 27 = 42.
double hz_to_mel(double f) {
    const double step = std::log(6.4) / 27.0;
    return f < 1000.0 ? f / (200.0 / 3.0) : 15.0 + std::log(f / 1000.0) / step;
}

// Exact inverse of hz_to_mel: the switch at 15 mel is the image of 1000 Hz, so both functions must
// change together.
double mel_to_hz(double m) {
    const double step = std::log(6.4) / 27.0;
    return m < 15.0 ? m * (200.0 / 3.0) : 1000.0 * std::exp((m - 15.0) * step);
}

// One band's non-zero weights over a run of FFT bins.
struct Band {
    std::size_t first_bin = 0;
    std::vector<float> weights;
};

// Builds triangular filters whose edges are evenly spaced in mel. Band b rises from edge b to a
// peak of 1 at edge b + 1 and falls to zero at edge b + 2, so neighbours overlap by half and
// mel_bands filters need mel_bands + 2 edges. The weights are not divided by the bands' widths.
std::vector<Band> mel_bands_for(const BeatThisSettings& s) {
    const double lo = hz_to_mel(s.f_min), hi = hz_to_mel(s.f_max);
    double h[mel_bands + 2];
    for (std::size_t j = 0; j < mel_bands + 2; ++j)
        h[j] = mel_to_hz(lo + static_cast<double>(j) * (hi - lo) / static_cast<double>(mel_bands + 1));
    const std::size_t bins = s.n_fft / 2 + 1;
    const double bin_hz = (sample_rate_hz / 2.0) / static_cast<double>(s.n_fft / 2);
    std::vector<Band> bands(mel_bands);
    for (std::size_t b = 0; b < mel_bands; ++b) {
        std::vector<float> w(bins);
        // Starting with first past the end and last at zero makes first <= last hold only once
        // some bin had a positive weight.
        std::size_t first = bins, last = 0;
        for (std::size_t k = 0; k < bins; ++k) {
            const double f = static_cast<double>(k) * bin_hz;
            const double rise = (f - h[b]) / (h[b + 1] - h[b]);
            const double fall = (h[b + 2] - f) / (h[b + 2] - h[b + 1]);
            const double v = std::max(0.0, std::min(rise, fall));
            w[k] = static_cast<float>(v);
            if (v > 0.0) {
                first = std::min(first, k);
                last = k;
            }
        }
        // A band too narrow to contain any bin centre keeps an empty weight list; its sum in
        // log_mel is then 0 and so is its output.
        if (first <= last) {
            bands[b].first_bin = first;
            bands[b].weights.assign(w.begin() + static_cast<std::ptrdiff_t>(first), w.begin() + static_cast<std::ptrdiff_t>(last + 1));
        }
    }
    return bands;
}

// The magnitude spectrum of one frame: the FFT for powers of two, a direct transform otherwise.
class Spectrum {
public:
    // The output buffer is sized only when an FFT plan exists for n; magnitudes tests the same
    // optional to choose its path.
    explicit Spectrum(std::size_t n) : n_(n), bins_(n / 2 + 1) {
        if (auto f = fft::RealFft::create(n)) {
            fft_.emplace(std::move(*f));
            out_.resize(bins_);
        }
    }

    // Fills n / 2 + 1 magnitudes, unscaled on the direct path. The FFT path writes into a member
    // buffer, so one object must not serve two threads at once.
    void magnitudes(std::span<const float> frame, std::span<float> mag) {
        if (fft_) {
            fft_->forward(frame, out_);
            for (std::size_t k = 0; k < bins_; ++k) mag[k] = std::hypot(out_[k].re, out_[k].im);
            return;
        }
        for (std::size_t k = 0; k < bins_; ++k) {
            double re = 0, im = 0;
            for (std::size_t t = 0; t < n_; ++t) {
                // Reducing k * t modulo n drops whole turns, which leaves the sine and cosine
                // unchanged but keeps the angle small and precise. With n = 6, k = 5, t = 4, the
                // product 20 becomes 2, an angle of -2π/3.
                const double a = -2.0 * std::numbers::pi * static_cast<double>((k * t) % n_) / static_cast<double>(n_);
                re += frame[t] * std::cos(a);
                im += frame[t] * std::sin(a);
            }
            mag[k] = static_cast<float>(std::hypot(re, im));
        }
    }

private:
    std::size_t n_, bins_;
    std::optional<fft::RealFft> fft_;
    std::vector<fft::Complex> out_;
};

}  // namespace

// Returns frames * mel_bands values, one row per hop, or nothing for fewer than two samples or a
// zero FFT size or hop. Silence maps to 0, because log1p(0) is 0.
std::vector<float> log_mel(std::span<const float> samples, const BeatThisSettings& s) {
    const std::size_t length = samples.size();
    if (length <= 1 || s.n_fft == 0 || s.hop == 0) return {};
    // Frames are centred on multiples of the hop, with one at sample 0: 1000 samples with a hop of
    // 441 give 1000 / 441 + 1 = 3 frames, centred on 0, 441 and 882.
    const std::size_t frames = length / s.hop + 1;
    const std::vector<float> window = zandrel_vocrest_math::window::hann(s.n_fft);
    const auto bands = mel_bands_for(s);
    const float scale = 1.0f / std::sqrt(static_cast<float>(s.n_fft));
    const std::size_t block = std::max<std::size_t>(1, s.mel_block_frames);
    // Rounded up so that a last, partly filled block still covers the remaining frames.
    const std::size_t blocks = (frames + block - 1) / block;
    std::vector<float> out(frames * mel_bands);
    const auto len = static_cast<std::int64_t>(length);
    auto run_block = [&](std::size_t index) {
        // Each block owns its transform and buffers and writes only its own rows of the output, so
        // blocks can run in parallel without locks.
        Spectrum spectrum(s.n_fft);
        std::vector<float> frame(s.n_fft), mag(s.n_fft / 2 + 1);
        const std::size_t end = std::min(frames, (index + 1) * block);
        for (std::size_t t = index * block; t < end; ++t) {
            // Signed arithmetic is needed here: the first frames begin half a window before the
            // signal.
            const std::int64_t start = static_cast<std::int64_t>(t * s.hop) - static_cast<std::int64_t>(s.n_fft / 2);
            for (std::size_t i = 0; i < s.n_fft; ++i) {
                // Reflect about the ends without repeating the edge sample.
                std::int64_t j = start + static_cast<std::int64_t>(i);
                if (j < 0) j = -j;
                // With 10 samples, index 10 maps to 8 and index 11 to 7.
                if (j >= len) j = 2 * len - 2 - j;
                // One reflection is not enough when the signal is shorter than half a window: with
                // 3 samples, -5 becomes 5, then -1, and is held at 0.
                j = std::clamp<std::int64_t>(j, 0, len - 1);
                frame[i] = samples[static_cast<std::size_t>(j)] * window[i];
            }
            spectrum.magnitudes(frame, mag);
            float* row = out.data() + t * mel_bands;
            for (std::size_t b = 0; b < mel_bands; ++b) {
                float x = 0.0f;
                const Band& band = bands[b];
                for (std::size_t k = 0; k < band.weights.size(); ++k) x += band.weights[k] * (mag[band.first_bin + k] * scale);
                row[b] = std::log1p(s.log_multiplier * x);
            }
        }
    };
    if (s.parallel) zandrel_vocrest_math::pool::parallel_for(blocks, run_block);
    else for (std::size_t i = 0; i < blocks; ++i) run_block(i);
    return out;
}

// ---- chunks -----------------------------------------------------------------------

std::vector<std::int64_t> chunk_starts(std::size_t frames, std::size_t chunk, std::size_t border) {
    // Signed values, because the first start lies before frame 0.
    const auto n = static_cast<std::int64_t>(frames);
    const auto c = static_cast<std::int64_t>(chunk);
    const auto d = static_cast<std::int64_t>(border);
    // Starts advance by the part of a chunk left after dropping a border on each side, so the kept
    // middles adjoin. The minimum of 1 keeps the loop below finite.
    const std::int64_t step = std::max<std::int64_t>(1, c - 2 * d);
    std::vector<std::int64_t> starts;
    // Even an empty spectrogram gets one start, so callers can rely on a non-empty list.
    if (n == 0) return {-d};
    for (std::int64_t s = -d; s < n - d; s += step) starts.push_back(s);
    // Pulls the last chunk back so that its kept part ends exactly at the last frame instead of
    // running over padding. With 3000 frames, chunks of 1500 and a border of 6, the starts -6,
    // 1482, 2970 become -6, 1482, 1506. The last two middles then overlap, which the stitching has
    // to resolve.
    if (n > c - 2 * d) starts.back() = n + d - c;
    return starts;
}

// Always returns a full chunk of rows; those before frame 0 or past the end stay zero, which gives
// the network its fixed input length.
std::vector<float> chunk_input(std::span<const float> spectrogram, std::size_t frames, std::int64_t start, std::size_t chunk) {
    std::vector<float> rows(chunk * mel_bands, 0.0f);
    for (std::size_t r = 0; r < chunk; ++r) {
        const std::int64_t f = start + static_cast<std::int64_t>(r);
        if (f < 0 || f >= static_cast<std::int64_t>(frames)) continue;
        std::copy_n(spectrogram.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(f) * mel_bands), mel_bands,
                    rows.begin() + static_cast<std::ptrdiff_t>(r * mel_bands));
    }
    return rows;
}

// ---- loading ------------------------------------------------------------------------

std::filesystem::path default_model_path() {
    // The lookup is told not to use the environment variable, so the empty name is never
    // consulted.
    return find_model_file({"", "beat_this/model.onnx"}, false);
}

// Reports which source load_default would turn to, without loading it: a file counts as soon as it
// exists, whether or not it parses.
std::string default_model_origin() {
    const auto path = default_model_path();
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path.string();
    return EMBEDDED_MODEL.empty() ? "none" : "embedded";
}

Result<BeatThis> BeatThis::load(const std::filesystem::path& path, const BeatThisSettings& settings) {
    auto model = common::load_file(path);
    if (!model) return fail(model.error());
    return BeatThis(std::move(*model), settings);
}

// The model keeps pointing into these bytes, which is fine for static data. Any load error is
// reduced to an empty result.
std::optional<BeatThis> BeatThis::load_embedded(const BeatThisSettings& settings) {
    auto model = onnx::Model::from_bytes(EMBEDDED_MODEL);
    if (!model) return std::nullopt;
    return BeatThis(std::move(*model), settings);
}

std::optional<BeatThis> BeatThis::load_default() {
    const auto path = default_model_path();
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        auto loaded = load(path, BeatThisSettings{});
        // A file that exists but does not load ends the search; the built-in copy is used only
        // when there is no file.
        if (!loaded) return std::nullopt;
        return std::move(*loaded);
    }
    return load_embedded(BeatThisSettings{});
}

// ---- activations --------------------------------------------------------------------

Result<std::pair<std::vector<float>, std::vector<float>>> BeatThis::run_chunk(std::span<const float> rows,
                                                                              const RunOptions& options) const {
    // With a thread count, this thread's own runtime pool of that size, made on first use and
    // replaced when another size is asked for; without one, the runtime's default (the
    // process-wide compute pool).
    onnx::RunOptions run_options;
    if (options.threads > 0) {
        thread_local std::shared_ptr<zandrel_vocrest_math::pool::ComputePool> own;
        if (!own || own->thread_count() != options.threads) own = zandrel_vocrest_math::pool::ComputePool::create(options.threads);
        run_options.pool = own;
    }
    // The tensor shape below is built from the settings, not from the span, so the two lengths
    // must agree.
    ZANDREL_VOCREST_ASSERT(rows.size() == settings_.chunk * mel_bands, "beat chunk input has the wrong length");
    const common::NamedInput inputs[] = {
        {"spect", {rows, {1, static_cast<std::int64_t>(settings_.chunk), static_cast<std::int64_t>(mel_bands)}}}};
    // The order here fixes the result: index 0 is beat and index 1 is downbeat in the pair
    // returned below.
    const common::NamedOutput outputs[] = {{"beat", "no beat output"}, {"downbeat", "no downbeat output"}};
    auto out = common::run(model_, inputs, outputs, run_options);
    if (!out) return fail(out.error());
    return std::pair{std::move((*out)[0].values), std::move((*out)[1].values)};
}

// Runs the chunks group by group and merges each group before starting the next. Progress is
// reported, and cancellation noticed, only between groups, so a larger group responds more slowly.
// Results are merged in chunk order, so where middles overlap the earlier chunk wins whatever the
// group size.
Result<BeatActivations> BeatThis::activations_in_groups(std::span<const float> spectrogram, std::size_t frames,
                                                        const ProgressFn& progress, std::size_t group_size) const {
    ZANDREL_VOCREST_ASSERT(spectrogram.size() >= frames * mel_bands, "spectrogram shorter than its frame count");
    const std::size_t n = frames;
    // Frames that no chunk's kept part reaches retain this starting value.
    BeatActivations result{std::vector<float>(n, uncovered_logit), std::vector<float>(n, uncovered_logit)};
    std::vector<bool> taken(n, false);
    const auto starts = chunk_starts(n, settings_.chunk, settings_.border);
    if (!progress(0.0f)) return fail("cancelled");
    group_size = std::max<std::size_t>(1, group_size);
    const onnx::Model::KeepMemory keep(model_);   // the next chunks reuse these ones' tensors
    // Guards the unsigned subtraction: borders that use up the whole chunk leave 0 kept frames
    // instead of wrapping round.
    const std::size_t kept = settings_.chunk > 2 * settings_.border ? settings_.chunk - 2 * settings_.border : 0;
    using ChunkResult = Result<std::pair<std::vector<float>, std::vector<float>>>;
    for (std::size_t g = 0; g < starts.size(); g += group_size) {
        const std::size_t count = std::min(group_size, starts.size() - g);
        auto run_one = [&](std::size_t i) -> ChunkResult {
            const auto rows = chunk_input(spectrogram, n, starts[g + i], settings_.chunk);
            return run_chunk(rows, RunOptions{settings_.inference_threads});
        };
        std::vector<ChunkResult> results;
        // A group of one chunk runs on the calling thread, leaving the pool to the operators
        // inside the model.
        auto pool = settings_.parallel && count >= 2 ? zandrel_vocrest_math::pool::pool() : nullptr;
        if (pool) {
            results = pool->map(count, run_one);
        } else {
            for (std::size_t i = 0; i < count; ++i) results.push_back(run_one(i));
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!results[i]) return fail(results[i].error());
            const auto& [beat, downbeat] = *results[i];
            // The trailing border is never read, so outputs need only reach the end of the kept
            // part: 1494 frames for a chunk of 1500 with a border of 6.
            const std::size_t need = settings_.border + kept;
            if (beat.size() < need || downbeat.size() < need)
                return fail("beat outputs hold " + std::to_string(std::min(beat.size(), downbeat.size())) +
                            " frames, expected " + std::to_string(settings_.chunk));
            for (std::size_t k = 0; k < kept; ++k) {
                const std::int64_t f = starts[g + i] + static_cast<std::int64_t>(settings_.border + k);
                // Skips padding frames on either side of the signal and frames an earlier chunk
                // has already filled.
                if (f < 0 || f >= static_cast<std::int64_t>(n) || taken[static_cast<std::size_t>(f)]) continue;
                taken[static_cast<std::size_t>(f)] = true;
                result.beat[static_cast<std::size_t>(f)] = beat[settings_.border + k];
                result.downbeat[static_cast<std::size_t>(f)] = downbeat[settings_.border + k];
            }
        }
        if (!progress(static_cast<float>(g + count) / static_cast<float>(starts.size()))) return fail("cancelled");
    }
    return result;
}

Result<BeatActivations> BeatThis::activations_from_spect_with_progress(std::span<const float> spectrogram,
                                                                       std::size_t frames, const ProgressFn& progress) const {
    std::size_t group = 1;
    if (settings_.parallel) {
        // One chunk per pool thread makes up a group; without a pool the chunks go one at a time.
        if (auto pool = zandrel_vocrest_math::pool::pool()) group = std::max<std::size_t>(1, pool->thread_count());
    }
    return activations_in_groups(spectrogram, frames, progress, group);
}

Result<BeatActivations> BeatThis::activations_from_spect(std::span<const float> spectrogram, std::size_t frames) const {
    return activations_from_spect_with_progress(spectrogram, frames, [](float) { return true; });
}

Result<BeatActivations> BeatThis::activations_with_progress(std::span<const float> samples, const ProgressFn& progress) const {
    // The spectrogram is computed before the first progress call, so it can't be cancelled. Input
    // of one sample or none yields no frames and therefore empty activations.
    const auto spect = log_mel(samples, settings_);
    return activations_from_spect_with_progress(spect, spect.size() / mel_bands, progress);
}

Result<BeatActivations> BeatThis::activations(std::span<const float> samples) const {
    return activations_with_progress(samples, [](float) { return true; });
}

}  // namespace zandrel_vocrest_nn::beat_this
