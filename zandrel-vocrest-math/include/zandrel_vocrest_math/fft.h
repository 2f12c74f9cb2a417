// Single-precision fast Fourier transforms: an in-place complex transform of power-of-two size
// and a transform of real signals that returns and takes the non-negative half spectrum.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_math::fft {

/// A single-precision complex number. A list of `Complex` is a contiguous array of
/// (real, imaginary) float pairs, so it may be viewed as interleaved floats.
struct Complex {
    float re = 0.0f;
    float im = 0.0f;

    /// (magnitude * cos phase, magnitude * sin phase).
    static Complex from_polar(float magnitude, float phase) {
        return {magnitude * std::cos(phase), magnitude * std::sin(phase)};
    }
    /// The phase atan2(im, re) in radians, in -pi to pi.
    float arg() const { return std::atan2(im, re); }
    /// The magnitude sqrt(re^2 + im^2).
    float abs() const { return std::hypot(re, im); }
    /// The squared magnitude re^2 + im^2 (the power of a bin).
    float norm() const { return re * re + im * im; }
    Complex conj() const { return {re, -im}; }

    friend Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
    friend Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
    friend Complex operator*(Complex a, Complex b) {
        return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
    }
    friend Complex operator*(Complex a, float s) { return {a.re * s, a.im * s}; }
    friend bool operator==(Complex a, Complex b) = default;
};

enum class Direction { forward, inverse };

/// In-place complex FFT of one power-of-two size N >= 2.
///
/// Tables are built once by the constructor (which allocates); transforms never allocate and
/// only read the instance, so one `Fft` may be shared by any number of threads. `forward` is
/// unscaled, X[k] = sum x[n] e^(-2 pi i kn/N); `inverse` scales by 1/N, so it undoes `forward`.
class Fft {
public:
    /// The plan for `size`; fails with "fft size must be a power of two" for a size below 2 or
    /// not a power of two.
    static Result<Fft> create(std::size_t size);

    /// The plan for `size`; a size below 2 or not a power of two is a contract violation that
    /// stops the program with "fft size must be a power of two".
    explicit Fft(std::size_t size);

    std::size_t size() const { return size_; }

    /// Unscaled forward transform in place; `data.size()` must equal `size()`.
    void forward(std::span<Complex> data) const;
    /// Inverse transform scaled by 1/N in place; `data.size()` must equal `size()`.
    void inverse(std::span<Complex> data) const;
    /// The unscaled transform in either direction; `data.size()` must equal `size()`.
    void transform(std::span<Complex> data, Direction direction) const;

private:
    // Builds the tables for any power of two size >= 1, without the size check of the public
    // constructor (the real transform of size 2 needs a half-size plan of size 1).
    struct Unchecked {};
    Fft(std::size_t size, Unchecked);
    template <bool inverse>
    void run(Complex* data) const;
    template <bool inverse, bool vector>
    void run_stages(Complex* data) const;
    template <bool inverse, bool vector>
    void run_quarter_tree(Complex* data, std::size_t n) const;

    std::size_t size_ = 0;
    unsigned log2_size_ = 0;
    // Twiddles of every stage, stage after stage: for a stage of length n with q = n/4,
    // q triples (w^i, w^2i, w^3i) stored as three runs of q values, w = e^(-2 pi i/n).
    // When log2 N is odd, a first radix-2 stage adds N/2 values w^i, w = e^(-2 pi i/N).
    std::vector<Complex> twiddles_;
    // Index pairs (i, j), i < j, that the final bit-reversal permutation swaps (the scalar path).
    std::vector<std::uint32_t> swaps_;
    // Offset in `twiddles_` of the stage of length 2^k, by k.
    std::vector<std::size_t> stage_offsets_;
    friend class RealFft;
};

/// FFT of real signals of one even power-of-two size N >= 2: `forward` gives bins 0 to N/2 of
/// the unscaled transform, `inverse` turns such a half spectrum back into N samples scaled by
/// 1/N. The imaginary parts of bins 0 and N/2 are ignored by `inverse`.
///
/// Construction allocates the plan and a scratch buffer; transforms never allocate. The scratch
/// buffer makes an instance serve one thread at a time: parallel loops give each worker its own.
class RealFft {
public:
    /// Fails with "fft size must be a power of two" as `Fft::create` does.
    static Result<RealFft> create(std::size_t size);
    /// A size below 2 or not a power of two stops the program, as `Fft(size)` does.
    explicit RealFft(std::size_t size);

    std::size_t size() const { return size_; }
    /// Number of bins of the half spectrum, N/2 + 1.
    std::size_t bins() const { return size_ / 2 + 1; }

    /// `input` holds N samples, `output` N/2 + 1 bins; other lengths stop the program.
    void forward(std::span<const float> input, std::span<Complex> output);
    /// `input` holds N/2 + 1 bins, `output` N samples; other lengths stop the program.
    void inverse(std::span<const Complex> input, std::span<float> output);

private:
    explicit RealFft(Fft half);

    std::size_t size_ = 0;
    // Complex transform of half the size over the (even, odd) sample pairs.
    Fft half_;
    // e^(-2 pi i k/N) for k = 0 ... N/4, used to split the half-size spectrum.
    std::vector<Complex> split_twiddles_;
    std::vector<Complex> scratch_;
};

namespace detail {
/// Which butterflies the transforms use. Both give bit-identical results (the vector kernels
/// perform the same operations in the same order); `baseline` forces the portable scalar ones
/// so that tests can hold the two against each other. Not for use while transforms run.
enum class Kernels { best, baseline };
void use_kernels(Kernels kernels);
}  // namespace detail

}  // namespace zandrel_vocrest_math::fft
