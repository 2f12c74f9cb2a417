// Band-limited sample-rate conversion of mono float signals with a Kaiser-windowed sinc kernel
// read from a table built once per rate pair; converting never evaluates sin or Bessel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_math::resample {

namespace detail {
// Storage starting on a cache line, so that rows of weights a multiple of 64 bytes long load
// without splitting a vector across two lines.
template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t alignment{64};
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, alignment); }
    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const { return true; }
};
}  // namespace detail

/// Kernel settings. Every caller in the system passes the defaults.
struct ResamplerConfig {
    std::size_t half_width = 32;     // W: taps on each side, in input samples
    std::size_t table_steps = 512;   // R: table steps over the half-width (R + 1 entries)
    double kaiser_beta = 8.6;        // Kaiser window parameter
    double cutoff = 0.95;            // pass-band edge over the lower of the two Nyquist frequencies
};

/// The widest vector instructions conversions use: the machine's widest unless lowered.
/// `portable` is the baseline instructions of the build (SSE2 on x86-64, NEON on ARM).
enum class VectorWidth { portable, avx, avx512 };

/// Lowers (or restores, up to what the machine has) the widest vector instructions every
/// conversion of the process uses. Results never depend on it: every width sums alike. For
/// tests and benchmarks that compare the widths; not to be called while a conversion runs.
void limit_vector_width(VectorWidth widest);
/// The widest vector instructions conversions use now.
VectorWidth vector_width();

/// Converts mono float32 signals from one fixed sample rate to another.
///
/// Built once per rate pair and configuration (the constructor allocates the kernel table and,
/// for rate pairs with a short cycle of kernel phases, the weights of every phase). Afterwards
/// every operation only reads the converter, so one `Resampler` may serve several threads at
/// once. `process` and `process_parallel` allocate their output; `update_span` writes in place
/// and allocates nothing. The gain is 1 in the pass band whichever way the rate changes.
/// Every operation computes with flush-to-zero set (as pool threads do), so denormal samples
/// give the same output serially and in parallel.
class Resampler {
public:
    /// Fails with "sample rate must be positive {rate}", "kernel half-width must be at least 1",
    /// "kernel table needs at least one step", "kernel half-width too large {W}" or
    /// "kernel table too large {R}".
    static Result<Resampler> create(std::uint32_t input_rate, std::uint32_t output_rate,
                                    const ResamplerConfig& config = {});
    /// As `create`; a refused rate or configuration stops the program with the same message.
    Resampler(std::uint32_t input_rate, std::uint32_t output_rate, const ResamplerConfig& config = {});

    std::uint32_t input_rate() const { return input_rate_; }
    std::uint32_t output_rate() const { return output_rate_; }
    /// Output rate over input rate.
    double ratio() const { return ratio_; }
    const ResamplerConfig& config() const { return config_; }
    /// The kernel actually used: the settings given, except that a change of rate with the
    /// default settings counts its half-width in samples of the lower rate (64 of them, rounded
    /// up to a multiple of eight input samples) with Kaiser beta 10.8, a cutoff of 0.952 of the
    /// lower Nyquist frequency and 1024 table steps per lower-rate sample: flat within 0.05 dB
    /// up to 0.91 of the lower Nyquist frequency, and everything from 1.01 times that frequency
    /// up stopped by at least 100 dB in either direction (so are the images of tones up to 0.95
    /// of it). Equal rates and other settings use the settings as given.
    /// Down by more than two with the default settings, where the input rate divided by a whole
    /// factor M (`decimation()`) is still at least twice the output rate, the input is first
    /// filtered and taken every M-th sample (see `decimation()`); `kernel()` then counts its
    /// half-width in samples of that intermediate rate, and converts it to the output rate.
    const ResamplerConfig& kernel() const { return kernel_; }
    /// The kernel from distance 0 to W samples (W of `kernel()`), R + 1 entries.
    std::span<const float> kernel_table() const { return table_; }
    /// The whole factor M by which the input is taken down first (1: not at all). Intermediate
    /// sample i is the input filtered at M i by `decimation_weights()` (tap t at distance
    /// t + 1 - taps / 2, summed as every kernel is, silence beyond both ends of the input): a
    /// Kaiser-windowed sinc that keeps the band the output passes flat and stops, by at least
    /// 120 dB, everything that would fold into the band the kernel keeps (up to 1.01 times the
    /// output Nyquist frequency). The output then reads the intermediate signal (which goes on,
    /// at these values, beyond both ends) as it would read an input at that rate.
    std::uint32_t decimation() const { return decimation_; }
    std::span<const float> decimation_weights() const { return decimation_weights_; }
    /// Up by more than four with the default settings, between rates that are not whole
    /// multiples of each other, the input is first converted up by a whole factor L
    /// (`interpolation()`, 1: not at all) with `kernel()`, and that signal (silence beyond both
    /// of its ends) is then read at the output rate by a short kernel (`second_stage()`): it
    /// needs to keep only the band the input has, and to stop the images of the first stage's
    /// output, which begin L times the input rate less its Nyquist frequency.
    std::uint32_t interpolation() const { return interpolation_factor_; }
    const Resampler* second_stage() const { return second_stage_.get(); }

    /// round(input_length * ratio), halves away from zero.
    std::size_t output_length(std::size_t input_length) const;

    /// Fails with "converted audio too large: {n} bytes, more than the memory budget of {m}"
    /// when converting `channels` signals of `input_length` samples would allocate more than
    /// `memory_budget()`: for callers to check before they allocate the output.
    Result<void> check_output_size(std::size_t input_length, std::size_t channels) const;
    /// The most bytes of output one conversion may take: half of the machine's physical memory
    /// (16 GiB where the system does not say).
    static std::size_t memory_budget();

    /// The whole signal at the output rate: output sample j is the input read at j / ratio,
    /// with silence beyond both ends of the input.
    std::vector<float> process(std::span<const float> input) const;

    /// The same values as `process`, computed in blocks of `block` output samples (0 counts
    /// as 1) on the compute pool, or on the calling thread when there is no pool. Where the
    /// input lies in a file mapping of decoded audio (`mapped_pages`), the pages under each
    /// block are dropped once it is converted.
    std::vector<float> process_parallel(std::span<const float> input, std::size_t block) const;

    /// Output samples [first, last) of `process(input)` into `output` (`last - first` samples,
    /// from `first` on), computed alone: a caller may convert a long input piece by piece
    /// without holding all of it. Does not allocate; any thread.
    void process_range(std::span<const float> input, std::size_t first, std::size_t last, std::span<float> output) const;

    /// Recomputes the output samples whose kernels reach into the changed input span
    /// [start, end); afterwards `output` equals `process(input)` there. Other samples are left
    /// alone. Does not allocate.
    void update_span(std::span<const float> input, std::span<float> output, std::int64_t start,
                     std::int64_t end) const;

    /// One interpolated value of the input at `position` in input samples (NaN reads at 0).
    float sample_at(std::span<const float> input, double position) const;

private:
    struct Unchecked {};
    Resampler(std::uint32_t input_rate, std::uint32_t output_rate, const ResamplerConfig& config, Unchecked);

    void fill_weights(double delta, float* weights) const;
    // Output samples [first, last) of `input` into `output` (indexed from `first`). After a first
    // stage the intermediate signal goes through `scratch` when it is given (the larger, the
    // longer the runs), or through a smaller buffer on the stack.
    void convert_range(std::span<const float> input, std::size_t first, std::size_t last, float* output,
                       std::span<float> scratch = {}) const;
    // `convert_range` of a signal at the kernel's rate (the input, or the intermediate signal).
    void convert_direct(std::span<const float> input, std::size_t first, std::size_t last, float* output) const;
    // Up by `interpolation()`: output samples [first, last) through the second stage.
    void convert_twice_up(std::span<const float> input, std::size_t first, std::size_t last, float* output,
                          std::span<float> scratch) const;
    // `sample_at` with this kernel alone.
    float read_direct(std::span<const float> input, double position) const;
    // Intermediate samples [first, first + count) into `output`.
    void decimate(std::span<const float> input, std::int64_t first, std::size_t count, float* output) const;

    std::vector<float> table_;
    ResamplerConfig config_;
    ResamplerConfig kernel_;
    double ratio_ = 1.0;
    std::uint32_t input_rate_ = 1;
    std::uint32_t output_rate_ = 1;
    // Positions j * step_in / step_out, the rates reduced by their greatest common divisor:
    // output j reads the input at base floor(j * step_in / step_out), phase (j * step_in) mod step_out.
    std::uint64_t step_in_ = 1;
    std::uint64_t step_out_ = 1;
    std::size_t taps_ = 64;          // 2W, rounded up to a multiple of 16 in `phase_weights_` rows
    std::size_t row_ = 64;
    // Weights of each phase (`row_` floats per phase, zero beyond `taps_`) when the phase
    // cycle is short; otherwise empty and weights are made per output sample. Row s holds the
    // phase of output s, (s * step_in) mod step_out, so output j reads row j mod step_out.
    std::vector<float, detail::CacheLineAllocator<float>> phase_weights_;
    // The first stage down by a whole factor (`decimation()`), when there is one; the steps,
    // table and weights above then belong to the conversion of the intermediate signal.
    std::uint32_t decimation_ = 1;
    std::vector<float> decimation_weights_;
    // Input samples on either side of an output's position that its sum may read.
    std::size_t reach_ = 32;
    // The short second stage up by `interpolation_factor_`, when there is one.
    std::uint32_t interpolation_factor_ = 1;
    std::shared_ptr<const Resampler> second_stage_;
    // For a kernel of sixteen taps up with many phases on AVX: the weights of eight consecutive
    // outputs from each row on, tap by tap (16 x 8 floats per row), and the distances of their
    // windows from the first one's (lanes 0-3 from it, lanes 4-7 from lane 4's).
    std::vector<float, detail::CacheLineAllocator<float>> lane_weights_;
    std::vector<std::int32_t> lane_shifts_;
};

}  // namespace zandrel_vocrest_math::resample
