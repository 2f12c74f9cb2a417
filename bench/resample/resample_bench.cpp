// The sample-rate converter against libsoxr at its high-quality setting: 60 s of mono audio
// from 44100 to 48000 Hz and from 48000 to 16000 Hz, and the other common pairs each way
// between 16000, 44100, 48000, 88200 and 96000 Hz at the default setting, single-threaded, the
// upward pairs and those down to 16000 Hz again held to the AVX width (256 bits), and the pairs
// down to 16000 Hz, 44100 to 48000 and 16000 to 88200 held to the portable vectors (the
// baseline instructions of the build, as on machines without AVX).
// Down by more than two a first stage may take the input down by a whole factor (88200 and
// 96000 to 16000 Hz): the rejection line says so.
// Before timing, the run prints the stop-band rejection of each converter: the worst level,
// relative to a full-scale test tone, of everything in the output that is not that tone, over a
// sweep of tones, with the gains at the top of the pass band; and for the default setting a
// fingerprint of the output of 60 s of noise (so that two builds can be compared for identical
// output) and its largest difference from `sample_at`, the one-sample reference read.
// For steady timings run it pinned to one core (taskset) with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>
#include <soxr.h>

#include "zandrel_vocrest_math/resample.h"

namespace {

using zandrel_vocrest_math::resample::Resampler;
using zandrel_vocrest_math::resample::ResamplerConfig;
using zandrel_vocrest_math::resample::VectorWidth;

// The system's own setting, and a setting tuned for high rejection: a longer Kaiser kernel
// (beta 14, about 135 dB side lobes) with a fine table, whose stop band begins by 1.1 times the
// lower Nyquist frequency. Its pass band is narrower than soxr's (flat to about 0.8 of the
// lower Nyquist frequency, against soxr's 0.91), and the tones at 0.95 and 1.05 of the lower
// Nyquist frequency fall in its transition band, so the sweep's worst figure for it is set
// there. The default setting converts downward with a kernel counted in output samples (see
// `Resampler::kernel`), which stops 1.05 of the lower Nyquist frequency by more than 100 dB.
constexpr ResamplerConfig default_config{};
ResamplerConfig high_rejection_config(std::uint32_t from, std::uint32_t to) {
    const double ratio = static_cast<double>(to) / static_cast<double>(from);
    if (ratio >= 1.0) return ResamplerConfig{36, 36 * 4096, 14.0, 0.95};
    // The kernel spans 2W input samples; for a downward conversion it must cover as many output
    // periods, so W grows by the inverse ratio.
    const std::size_t half_width = static_cast<std::size_t>(std::ceil(32.0 / ratio));
    return ResamplerConfig{half_width, half_width * 4096, 14.0, 0.94};
}

std::vector<float> noise(std::size_t n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

std::vector<float> soxr_convert(const std::vector<float>& input, double from, double to) {
    std::vector<float> output(static_cast<std::size_t>(std::llround(static_cast<double>(input.size()) * to / from)) + 16);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    std::size_t done = 0;
    const soxr_error_t error = soxr_oneshot(from, to, 1, input.data(), input.size(), nullptr, output.data(),
                                            output.size(), &done, &io, &quality, &runtime);
    if (error) std::fprintf(stderr, "soxr: %s\n", error);
    output.resize(done);
    return output;
}

// Level in dB (relative to a full-scale sine) of the output once the tone at `frequency_hz`
// is removed by a least-squares fit; only the middle of the output is measured.
double spurious_db(const std::vector<float>& output, double frequency_hz, double rate_hz, bool tone_passes,
                   double* gain_db = nullptr) {
    const std::size_t from = output.size() / 5, to = output.size() - output.size() / 5;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    const double w = 2.0 * M_PI * frequency_hz / rate_hz;
    if (tone_passes) {
        for (std::size_t i = from; i < to; ++i) {
            const double s = std::sin(w * static_cast<double>(i)), c = std::cos(w * static_cast<double>(i));
            ss += s * s; sc += s * c; cc += c * c; ys += output[i] * s; yc += output[i] * c;
        }
    }
    const double det = ss * cc - sc * sc;
    const double a = tone_passes ? (ys * cc - yc * sc) / det : 0.0;
    const double b = tone_passes ? (yc * ss - ys * sc) / det : 0.0;
    if (gain_db) *gain_db = 20.0 * std::log10(std::max(std::hypot(a, b), 1e-12));
    double residual = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double r = output[i] - a * std::sin(w * static_cast<double>(i)) - b * std::cos(w * static_cast<double>(i));
        residual += r * r;
    }
    const double rms = std::sqrt(residual / static_cast<double>(to - from));
    return 20.0 * std::log10(std::max(rms, 1e-12) / std::sqrt(0.5));
}

// The worst stop-band figure, and in `pass_db` the largest deviation from unity gain of the
// tones up to 0.91 of the lower Nyquist frequency; `edge_db`, when given, receives the gains at
// 0.91, 0.92 and 0.95 of it (the top of the pass band).
template <typename Convert>
double worst_spurious_db(std::uint32_t from, std::uint32_t to, Convert convert, double* pass_db = nullptr,
                         double* edge_db = nullptr) {
    const double low_nyquist = 0.5 * std::min(from, to);
    double worst = -300.0;
    // Tones in the pass band up to 0.9 of the lower Nyquist frequency and one at 0.95 (their
    // images and aliases must be stopped), and for a downward conversion tones at 1.05 and from
    // 1.1 times the output Nyquist frequency to the input's (which must be stopped themselves:
    // the band just above the lower Nyquist frequency is where a short kernel lets most through),
    // with one at 1.01 of it, the edge of that band.
    std::vector<std::pair<double, bool>> tones;
    for (double f = 500.0; f <= 0.9 * low_nyquist; f += 0.9 * low_nyquist / 23.0) tones.push_back({f, true});
    const double edges[3] = {0.91, 0.92, 0.95};
    for (double e : edges) tones.push_back({e * low_nyquist, true});
    if (to < from) {
        tones.push_back({1.01 * low_nyquist, false});
        tones.push_back({1.05 * low_nyquist, false});
        for (double f = 1.1 * low_nyquist; f <= 0.49 * from; f += (0.49 * from - 1.1 * low_nyquist) / 23.0) tones.push_back({f, false});
    }
    double pass = 0.0;
    for (auto [f, passes] : tones) {
        std::vector<float> tone(from / 2);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(std::sin(2.0 * M_PI * f * static_cast<double>(i) / from));
        double gain_db = 0.0;
        worst = std::max(worst, spurious_db(convert(tone), f, to, passes, &gain_db));
        if (passes && f <= 0.91 * low_nyquist + 1e-9) pass = std::max(pass, std::fabs(gain_db));
        for (int e = 0; e < 3; ++e) {
            if (edge_db && passes && f == edges[e] * low_nyquist) edge_db[e] = gain_db;
        }
    }
    if (pass_db) *pass_db = pass;
    return worst;
}

void print_rejection(std::uint32_t from, std::uint32_t to, bool with_high_rejection = true) {
    const Resampler ours_default(from, to, default_config);
    double dp = 0.0, hp = 0.0, sp = 0.0, de[3] = {}, se[3] = {};
    const double d = worst_spurious_db(from, to, [&](const std::vector<float>& x) { return ours_default.process(x); }, &dp, de);
    const double s = worst_spurious_db(from, to, [&](const std::vector<float>& x) { return soxr_convert(x, from, to); }, &sp, se);
    std::printf("%u -> %u  stop-band rejection (worst spurious, dB re full scale), pass band to 0.91 (largest deviation), gain at 0.91 / 0.92 / 0.95:\n", from, to);
    const ResamplerConfig& k = ours_default.kernel();
    std::printf("  ours, default (first stage down by %u with %zu taps; kernel W %zu, R %zu, beta %.1f, cutoff %.4f): %7.1f dB, pass %.3f dB, edge %.2f / %.2f / %.2f dB\n",
                ours_default.decimation(), ours_default.decimation_weights().size(), k.half_width, k.table_steps,
                k.kaiser_beta, k.cutoff, d, dp, de[0], de[1], de[2]);
    if (with_high_rejection) {
        const Resampler ours_high(from, to, high_rejection_config(from, to));
        const double h = worst_spurious_db(from, to, [&](const std::vector<float>& x) { return ours_high.process(x); }, &hp);
        const ResamplerConfig hc = high_rejection_config(from, to);
        std::printf("  ours, high rejection (W %zu, R %zu, beta 14, cutoff %.2f): %7.1f dB\n", hc.half_width, hc.table_steps, hc.cutoff, h);
        std::printf("    pass %.3f dB\n", hp);
    }
    std::printf("  soxr HQ:                                         %7.1f dB, pass %.3f dB, edge %.2f / %.2f / %.2f dB\n", s, sp,
                se[0], se[1], se[2]);
}

constexpr std::size_t seconds = 60;

// FNV-1a over the output's bits at each vector width the machine has (every width gives the
// same bits), and the largest difference from `sample_at` at j / ratio.
void print_output_check(std::uint32_t from, std::uint32_t to) {
    using zandrel_vocrest_math::resample::limit_vector_width;
    using zandrel_vocrest_math::resample::vector_width;
    const Resampler resampler(from, to);
    const std::vector<float> input = noise(seconds * from);
    const VectorWidth widest = vector_width();
    std::vector<float> output;
    std::printf("%u -> %u  default output of %zu s of noise: fingerprint", from, to, seconds);
    for (VectorWidth width : {VectorWidth::portable, VectorWidth::avx, VectorWidth::avx512}) {
        if (width > widest) break;
        limit_vector_width(width);
        output = resampler.process(input);
        std::uint64_t hash = 14695981039346656037ull;
        for (float v : output) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
        }
        std::printf(" %s %016llx", width == VectorWidth::portable ? "portable" : width == VectorWidth::avx ? "avx" : "avx512",
                    static_cast<unsigned long long>(hash));
    }
    limit_vector_width(widest);
    double worst = 0.0;
    for (std::size_t j = 0; j < output.size(); j += 7) {
        const double position = static_cast<double>(j) * static_cast<double>(from) / static_cast<double>(to);
        worst = std::max(worst, static_cast<double>(std::fabs(output[j] - resampler.sample_at(input, position))));
    }
    std::printf(", largest difference from sample_at %.3g\n", worst);
}

void ours(benchmark::State& state, std::uint32_t from, std::uint32_t to, bool high) {
    const Resampler resampler(from, to, high ? high_rejection_config(from, to) : default_config);
    const std::vector<float> input = noise(seconds * from);
    for (auto _ : state) {
        std::vector<float> output = resampler.process(input);
        benchmark::DoNotOptimize(output.data());
    }
}

void ours_parallel(benchmark::State& state, std::uint32_t from, std::uint32_t to, bool high) {
    const Resampler resampler(from, to, high ? high_rejection_config(from, to) : default_config);
    const std::vector<float> input = noise(seconds * from);
    for (auto _ : state) {
        std::vector<float> output = resampler.process_parallel(input, 65536);
        benchmark::DoNotOptimize(output.data());
    }
}

// The default setting with the vector width lowered to AVX (256 bits), as on machines without
// AVX-512.
void ours_avx(benchmark::State& state, std::uint32_t from, std::uint32_t to) {
    const Resampler resampler(from, to);
    const std::vector<float> input = noise(seconds * from);
    zandrel_vocrest_math::resample::limit_vector_width(VectorWidth::avx);
    for (auto _ : state) {
        std::vector<float> output = resampler.process(input);
        benchmark::DoNotOptimize(output.data());
    }
    zandrel_vocrest_math::resample::limit_vector_width(VectorWidth::avx512);
}

// The default setting held to the portable vectors, as on machines without AVX and fused
// multiply-add (an older x86, or built for another processor).
void ours_portable(benchmark::State& state, std::uint32_t from, std::uint32_t to) {
    using zandrel_vocrest_math::resample::limit_vector_width;
    const Resampler resampler(from, to);
    const std::vector<float> input = noise(seconds * from);
    limit_vector_width(VectorWidth::portable);
    for (auto _ : state) {
        std::vector<float> output = resampler.process(input);
        benchmark::DoNotOptimize(output.data());
    }
    limit_vector_width(VectorWidth::avx512);
}

void soxr_hq(benchmark::State& state, std::uint32_t from, std::uint32_t to) {
    const std::vector<float> input = noise(seconds * from);
    for (auto _ : state) {
        std::vector<float> output = soxr_convert(input, from, to);
        benchmark::DoNotOptimize(output.data());
    }
}

BENCHMARK_CAPTURE(ours, 44100_48000_default, 44100, 48000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 44100_48000_high_rejection, 44100, 48000, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 44100_48000, 44100, 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 48000_16000_default, 48000, 16000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 48000_16000_high_rejection, 48000, 16000, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 48000_16000, 48000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 48000_44100_default, 48000, 44100, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 48000_44100, 48000, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 96000_48000_default, 96000, 48000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 96000_48000, 96000, 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 44100_16000_default, 44100, 16000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 44100_16000, 44100, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 16000_48000_default, 16000, 48000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 16000_48000, 16000, 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 16000_44100_default, 16000, 44100, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 16000_44100, 16000, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 48000_96000_default, 48000, 96000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 48000_96000, 48000, 96000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 44100_88200_default, 44100, 88200, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 44100_88200, 44100, 88200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 88200_44100_default, 88200, 44100, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 88200_44100, 88200, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 96000_44100_default, 96000, 44100, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 96000_44100, 96000, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 16000_96000_default, 16000, 96000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 16000_96000, 16000, 96000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 16000_88200_default, 16000, 88200, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 16000_88200, 16000, 88200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 88200_16000_default, 88200, 16000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 88200_16000, 88200, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, 96000_16000_default, 96000, 16000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(soxr_hq, 96000_16000, 96000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 44100_48000_default_avx, 44100, 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 48000_16000_default_avx, 48000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 16000_48000_default_avx, 16000, 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 16000_44100_default_avx, 16000, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 48000_96000_default_avx, 48000, 96000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 44100_88200_default_avx, 44100, 88200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 16000_96000_default_avx, 16000, 96000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 16000_88200_default_avx, 16000, 88200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 44100_16000_default_avx, 44100, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 88200_16000_default_avx, 88200, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_avx, 96000_16000_default_avx, 96000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_portable, 44100_48000_default_portable, 44100, 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_portable, 48000_16000_default_portable, 48000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_portable, 16000_88200_default_portable, 16000, 88200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_portable, 44100_16000_default_portable, 44100, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_portable, 88200_16000_default_portable, 88200, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_portable, 96000_16000_default_portable, 96000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_parallel, 44100_48000_high_rejection_pool, 44100, 48000, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_parallel, 48000_16000_high_rejection_pool, 48000, 16000, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_parallel, 48000_16000_default_pool, 48000, 16000, false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void print_checks() {
    print_rejection(44100, 48000);
    print_rejection(48000, 16000);
    print_rejection(48000, 44100);
    print_rejection(96000, 48000);
    print_rejection(44100, 16000);
    for (auto [from, to] : {std::pair{16000u, 48000u}, std::pair{16000u, 44100u}, std::pair{48000u, 96000u},
                            std::pair{44100u, 88200u}, std::pair{88200u, 44100u}, std::pair{96000u, 44100u},
                            std::pair{16000u, 88200u}, std::pair{88200u, 16000u}, std::pair{96000u, 16000u}}) {
        print_rejection(from, to, false);
    }
    for (auto [from, to] : {std::pair{44100u, 48000u}, std::pair{48000u, 16000u}, std::pair{48000u, 44100u},
                            std::pair{96000u, 48000u}, std::pair{44100u, 16000u}, std::pair{16000u, 48000u},
                            std::pair{16000u, 44100u}, std::pair{48000u, 96000u}, std::pair{44100u, 88200u},
                            std::pair{16000u, 96000u}, std::pair{16000u, 88200u}, std::pair{88200u, 16000u},
                            std::pair{96000u, 16000u}}) {
        print_output_check(from, to);
    }
}

int main(int argc, char** argv) {
    // Every iteration allocates an output of megabytes, ours and soxr's alike. Left to itself the
    // allocator serves such blocks from fresh mappings or from memory it kept, depending on what
    // was freed before, and the page faults of a fresh mapping (at times costlier than the
    // conversion) came and went with unrelated changes to the program. Kept on the heap, every
    // iteration times the conversion alone.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // RESAMPLE_BENCH_TIMINGS_ONLY=1 leaves out the rejection and output checks (for runs that
    // alternate builds).
    const char* timings_only = std::getenv("RESAMPLE_BENCH_TIMINGS_ONLY");
    if (timings_only == nullptr || std::strcmp(timings_only, "1") != 0) print_checks();
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
