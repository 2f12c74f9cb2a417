// The system's FFTs against FFTW at power-of-two sizes 256 to 65536, in the same run.
// Complex transforms run in place on a copy of the same input each time (the copy is part of
// both measurements); real transforms read a fixed input and write the half spectrum.
// Every buffer, ours and FFTW's alike, is its own 64-byte aligned allocation: buffers that lie
// next to each other on the heap can make the copy many times slower than the transform.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "zandrel_vocrest_math/fft.h"

namespace {

using zandrel_vocrest_math::fft::Complex;

// n elements of T in their own aligned allocation (fftwf_malloc, as FFTW's buffers).
template <typename T>
class Buffer {
public:
    explicit Buffer(std::size_t n) : n_(n), p_(static_cast<T*>(fftwf_malloc(std::max<std::size_t>(n, 1) * sizeof(T)))) {
        if (!p_) throw std::bad_alloc();
        std::memset(static_cast<void*>(p_.get()), 0, n * sizeof(T));
    }
    T* data() { return p_.get(); }
    const T* data() const { return p_.get(); }
    std::size_t size() const { return n_; }
    operator std::span<T>() { return {p_.get(), n_}; }
    operator std::span<const T>() const { return {p_.get(), n_}; }

private:
    struct Free {
        void operator()(T* p) const { fftwf_free(p); }
    };
    std::size_t n_;
    std::unique_ptr<T, Free> p_;
};

Buffer<float> noise(std::size_t n) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Buffer<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v.data()[i] = dist(rng);
    return v;
}

void set_flops(benchmark::State& state, std::size_t n, double factor) {
    // The usual 5 N log2 N figure for complex transforms (half that for real ones).
    const double flops = factor * 5.0 * static_cast<double>(n) * std::log2(static_cast<double>(n));
    state.counters["flops"] = benchmark::Counter(flops, benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::OneK::kIs1000);
}

void complex_ours(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const zandrel_vocrest_math::fft::Fft fft(n);
    const Buffer<float> source = noise(2 * n);
    Buffer<Complex> data(n);
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(data.data()), source.data(), n * sizeof(Complex));
        fft.forward(data);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    set_flops(state, n, 1.0);
}

void complex_fftw(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    auto* data = static_cast<fftwf_complex*>(fftwf_malloc(n * sizeof(fftwf_complex)));
    fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(n), data, data, FFTW_FORWARD, FFTW_MEASURE);
    const Buffer<float> source = noise(2 * n);
    for (auto _ : state) {
        std::memcpy(data, source.data(), n * sizeof(fftwf_complex));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(data);
    set_flops(state, n, 1.0);
}

void real_ours(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    zandrel_vocrest_math::fft::RealFft fft(n);
    const Buffer<float> input = noise(n);
    Buffer<Complex> output(n / 2 + 1);
    for (auto _ : state) {
        fft.forward(input, output);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    set_flops(state, n, 0.5);
}

void real_fftw(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    auto* input = static_cast<float*>(fftwf_malloc(n * sizeof(float)));
    auto* output = static_cast<fftwf_complex*>(fftwf_malloc((n / 2 + 1) * sizeof(fftwf_complex)));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), input, output, FFTW_MEASURE);
    const Buffer<float> source = noise(n);
    std::memcpy(input, source.data(), n * sizeof(float));
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(input);
    fftwf_free(output);
    set_flops(state, n, 0.5);
}

void real_inverse_ours(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    zandrel_vocrest_math::fft::RealFft fft(n);
    Buffer<Complex> spectrum(n / 2 + 1);
    fft.forward(noise(n), spectrum);
    Buffer<float> output(n);
    for (auto _ : state) {
        fft.inverse(spectrum, output);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    set_flops(state, n, 0.5);
}

void real_inverse_fftw(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    auto* input = static_cast<fftwf_complex*>(fftwf_malloc((n / 2 + 1) * sizeof(fftwf_complex)));
    auto* output = static_cast<float*>(fftwf_malloc(n * sizeof(float)));
    auto* spectrum = static_cast<fftwf_complex*>(fftwf_malloc((n / 2 + 1) * sizeof(fftwf_complex)));
    // c2r plans overwrite their input, so each run starts from a copy, as for the complex case.
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(static_cast<int>(n), input, output, FFTW_MEASURE);
    zandrel_vocrest_math::fft::RealFft ours(n);
    Buffer<Complex> half(n / 2 + 1);
    ours.forward(noise(n), half);
    std::memcpy(spectrum, half.data(), half.size() * sizeof(Complex));
    for (auto _ : state) {
        std::memcpy(input, spectrum, (n / 2 + 1) * sizeof(fftwf_complex));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(input);
    fftwf_free(output);
    fftwf_free(spectrum);
    set_flops(state, n, 0.5);
}

}  // namespace

BENCHMARK(complex_ours)->RangeMultiplier(2)->Range(256, 65536);
BENCHMARK(complex_fftw)->RangeMultiplier(2)->Range(256, 65536);
BENCHMARK(real_ours)->RangeMultiplier(2)->Range(256, 65536);
BENCHMARK(real_fftw)->RangeMultiplier(2)->Range(256, 65536);
BENCHMARK(real_inverse_ours)->RangeMultiplier(2)->Range(256, 65536);
BENCHMARK(real_inverse_fftw)->RangeMultiplier(2)->Range(256, 65536);

BENCHMARK_MAIN();
