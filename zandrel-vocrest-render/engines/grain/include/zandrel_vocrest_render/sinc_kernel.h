// The windowed-sinc interpolator of the resample engine: a tabulated Kaiser window, the plain
// read of a sample list at a fractional position, and the band-limited read of the stretched
// signal. No read evaluates a sine per tap: taps one sample apart share one sine (its sign
// alternates), and scaled taps advance it by a rotation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_render/resample_config.h"

namespace zandrel_vocrest_render::resample {

/// A Kaiser-windowed sinc with `half_width` taps on each side; the window is tabulated once
/// (n + 1 values) and read by linear interpolation, so no Bessel function is evaluated per tap.
/// Immutable after construction: one kernel serves every pool worker of an engine call.
/// Construction allocates the table; reads never allocate.
class SincKernel {
public:
    /// `half_width` 0 counts as 1, a `table_size` below 2 as 2.
    SincKernel(std::uint64_t half_width, std::uint64_t table_size, double beta);
    /// The kernel of the settings `sinc_half_width`, `sinc_table_size` and `sinc_kaiser_beta`.
    static SincKernel of(const ResampleConfig& config);

    std::int64_t half_width() const { return half_width_; }
    std::span<const double> table() const { return table_; }

    /// The window at distance `d` samples from the read position: 1 at 0, 0 from ±half_width on
    /// (and for NaN).
    double window(double d) const {
        const double w = (d < 0.0 ? -d : d) * inverse_half_width_;
        if (!(w < 1.0)) return 0.0;
        const double q = w * static_cast<double>(intervals_);
        const auto i = static_cast<std::size_t>(q);
        const std::size_t j = i + 1 < table_.size() ? i + 1 : i;
        return table_[i] + (q - static_cast<double>(i)) * (table_[j] - table_[i]);
    }

    /// The tap weights of a read at fractional offset `frac` (0 < frac < 1) from a whole
    /// position i0, for the taps i0 + 1 - half_width ... i0 + half_width: `taps` gets
    /// 2 × half_width values; the return value is their sum.
    double fill_taps(double frac, std::span<double> taps) const;

private:
    std::int64_t half_width_ = 1;
    double inverse_half_width_ = 1.0;
    std::size_t intervals_ = 2;
    std::vector<double> table_;
};

/// The value of `values` at fractional position `t` (index units): the stored sample at a whole
/// position (0 outside), otherwise the tap-weighted sum of the samples in reach divided by the
/// sum of all tap weights (taps outside the list count in the divisor), so the gain stays 1.
double read_sinc(std::span<const float> values, const SincKernel& kernel, double t);

/// `read_sinc` at the positions t0, t0 + 1, ... (one per element of `out`), sharing one set of
/// taps: every read has the fraction of t0. Does not allocate.
void read_sinc_run(std::span<const float> values, const SincKernel& kernel, double t0,
                   std::span<double> out);

/// The band-limited read of the stretched signal at `t` with bandwidth scale `a` (held to
/// 0.001 ... 1): the sinc is widened by 1/a, which low-passes the signal below the new Nyquist
/// frequency before a faster read decimates it. With a = 1 it is `read_sinc` on doubles.
double read_band_limited(std::span<const double> values, const SincKernel& kernel, double t,
                         double a);

/// Repeated band-limited reads: keeps the per-tap rotations of the last bandwidth scale, so a
/// run of reads at one scale costs one sine and cosine per read. One reader per thread;
/// construction allocates, reads do not.
class BandLimitedReader {
public:
    /// The scaled kernel sinc(a pi d) window(d) of one bandwidth scale, tabulated at
    /// `table_steps` points per sample over 0 <= d <= half_width and read by linear
    /// interpolation. Built once per render for the scales that hold over long runs.
    /// Point i (at d = i / table_steps) is stored beside point i + 1, the pair at
    /// 2 ((i mod table_steps) row + i / table_steps): the points whole samples apart, which one
    /// read takes, lie side by side.
    struct Table {
        double scale = 1.0;
        std::int64_t row = 0;   // half_width + 1
        std::vector<double> pairs;
    };
    static constexpr std::int64_t table_steps = 512;
    static Table tabulate(const SincKernel& kernel, double a);

    /// `tables` (borrowed, may be empty) serve reads at exactly their scales. The reader takes
    /// the vector loops the machine and the math library's vector width allow when it is made.
    explicit BandLimitedReader(const SincKernel& kernel, std::span<const Table> tables = {});
    /// `read_band_limited(values, kernel, t, a)`, from a table when one has scale a (the
    /// interpolated kernel differs from the exact one by less than 1e-5 of its peak). A read at
    /// the scale and fractional position of the last one reuses its taps.
    double read(std::span<const double> values, double t, double a);
    /// `read(values, t[k], a[k])` into out[k] for every k (the shortest length counts). Reads at
    /// scales without a table make the rotations of several coming scales at once.
    void read(std::span<const double> values, std::span<const double> t, std::span<const double> a,
              std::span<double> out);

private:
    static constexpr std::size_t rotations = 4;

    /// The table of scale `a`, or null; the last scale's answer is kept.
    const Table* table_of(double a);
    /// Which of the kept rotations is of scale `a`; `rotations` when none.
    std::size_t rotation_of(double a) const;

    const SincKernel& kernel_;
    std::span<const Table> tables_;
    double table_scale_ = -1.0;   // the scale `table_` answers
    const Table* table_ = nullptr;
    double taps_scale_ = -1.0;    // the scale and position `taps_` and `total_` were made for
    double taps_at_ = 0.0;
    double total_ = 0.0;
    double rotation_scale_[rotations];   // the scale of each kept rotation
    std::vector<double> cos_;   // per kept rotation cos(a pi m), m = 0 ... 2 half_width - 1
    std::vector<double> sin_;   // sin(a pi m)
    std::vector<double> taps_;
    bool vector_ = false;
};

}  // namespace zandrel_vocrest_render::resample
