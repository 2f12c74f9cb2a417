// Audio chroma, the chord track and the key track of a 4-minute song at 44.1 kHz (a chord
// progression of harmonic tones), on the compute pool and on one thread; beside it FFTW doing
// the same 32768-point windowed transforms, the part of the chroma a reference library covers.
#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "zandrel_vocrest_analysis/audio_chroma.h"
#include "zandrel_vocrest_analysis/harmony_audio.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/window.h"

namespace {

namespace za = zandrel_vocrest_analysis;

// Times a chain that turns a synthetic song into chroma frames and then decodes chords and keys
// from them. The song is built once and shared by all the benchmarks, and its construction is kept
// out of the timed loops. The pool and one-thread variants run the same body and differ only in
// the process-wide thread setting, which has to be put back afterwards. The FFTW loop covers just
// the windowed transforms and serves as a yardstick for the chroma step.
constexpr std::uint32_t rate = 44100;

// I vi IV V in C, two seconds a chord, three tones of five harmonics each.
const std::vector<float>& song() {
    static const std::vector<float> samples = [] {
        const std::size_t n = 240 * static_cast<std::size_t>(rate);
        std::vector<float> out(n, 0.0f);
        const int roots[] = {0, 9, 5, 7};
        const bool minor[] = {false, true, false, false};
        for (std::size_t i = 0; i < n; ++i) {
            // A chord lasts 88200 samples, so sample 200000 falls in chord 2, whose root is 5. The
            // time t restarts with each chord, and so does the decay below.
            const std::size_t chord = (i / (2 * rate)) % 4;
            const double t = static_cast<double>(i % (2 * rate)) / rate;
            double v = 0.0;
            for (int step : {0, minor[chord] ? 3 : 4, 7}) {
                // Equal-tempered pitch from a note number where 69 is 440 Hz: the first chord's
                // root is 48, or 130.81 Hz. Fifteen partials of 0.05 / h add up to at most 0.35,
                // so the samples stay well inside full scale.
                const double f0 = 440.0 * std::pow(2.0, (48 + roots[chord] + step - 69) / 12.0);
                for (int h = 1; h <= 5; ++h) v += 0.05 / h * std::sin(2.0 * std::numbers::pi * f0 * h * t);
            }
            out[i] = static_cast<float>(v * std::exp(-t));
        }
        return out;
    }();
    return samples;
}

void run_analysis(benchmark::State& state) {
    const za::harmony::HarmonyConfig config;
    const auto tempo = zandrel_vocrest_model::TempoMap::constant(rate, 120.0);
    song();   // made before the clock starts
    for (auto _ : state) {
        const auto frames = za::chroma::audio_chroma(song(), rate, config.chroma);
        // There is no second chroma to mix in, so a default one is passed for each audio frame,
        // with 0.0 as the last argument.
        const auto chroma = za::harmony_audio::blend_chroma(frames, std::vector<za::harmony::Chroma>(frames.size()), 0.0);
        auto chords = za::harmony_audio::analyse_chords_audio(frames, chroma, tempo, 0, true, config);
        auto keys = za::harmony_audio::analyse_keys_audio(frames, chroma, tempo, 0, false, config);
        benchmark::DoNotOptimize(chords);
        benchmark::DoNotOptimize(keys);
    }
}

void BM_ChromaChordsKeys4MinutesPool(benchmark::State& state) {
    zandrel_vocrest_math::pool::use_threads(0);
    run_analysis(state);
}
// Wall time is what counts here, because the CPU time of the calling thread would miss the work
// done by pool threads.
BENCHMARK(BM_ChromaChordsKeys4MinutesPool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChromaChordsKeys4MinutesOneThread(benchmark::State& state) {
    zandrel_vocrest_math::pool::use_threads(1);
    run_analysis(state);
    // The setting outlives this function, so without the reset later benchmarks in the process
    // would also run on one thread.
    zandrel_vocrest_math::pool::use_threads(0);
}
BENCHMARK(BM_ChromaChordsKeys4MinutesOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decoding share alone: chords and keys from a chroma made beforehand.
void BM_ChordsKeysFromChroma4Minutes(benchmark::State& state) {
    const za::harmony::HarmonyConfig config;
    const auto tempo = zandrel_vocrest_model::TempoMap::constant(rate, 120.0);
    const auto frames = za::chroma::audio_chroma(song(), rate, config.chroma);
    const auto chroma = za::harmony_audio::blend_chroma(frames, std::vector<za::harmony::Chroma>(frames.size()), 0.0);
    for (auto _ : state) {
        auto chords = za::harmony_audio::analyse_chords_audio(frames, chroma, tempo, 0, true, config);
        auto keys = za::harmony_audio::analyse_keys_audio(frames, chroma, tempo, 0, false, config);
        benchmark::DoNotOptimize(chords);
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_ChordsKeysFromChroma4Minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FftwWindowedTransforms4MinutesOneThread(benchmark::State& state) {
    const std::size_t n = 32768, hop = 4096;
    const auto& samples = song();
    const std::vector<float> window = zandrel_vocrest_math::window::hann(n);
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    // FFTW_MEASURE runs trial transforms that overwrite both arrays, so the plan is made before
    // any input is written. It also stays outside the timed loop.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_MEASURE);
    for (auto _ : state) {
        // One pass over the 10,584,000 samples makes 2584 transforms.
        for (std::size_t pos = 0; pos < samples.size(); pos += hop) {
            for (std::size_t i = 0; i < n; ++i) {
                // The window is centred on pos, so the index must be signed: at pos 0 it starts at
                // -16384, and the first half of the input is filled with zeros. The end of the
                // song is padded likewise.
                const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(pos + i) - static_cast<std::ptrdiff_t>(n / 2);
                in[i] = k >= 0 && static_cast<std::size_t>(k) < samples.size() ? samples[static_cast<std::size_t>(k)] * window[i] : 0.0f;
            }
            fftwf_execute(plan);
            benchmark::DoNotOptimize(out[1][0]);
        }
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwWindowedTransforms4MinutesOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
