#include "zandrel_vocrest_render/sinc_kernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::resample {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

constexpr double pi = std::numbers::pi;

/// I0(z) by its power series, at most 63 terms after the leading 1.
double bessel_i0(double z) {
    double sum = 1.0, term = 1.0;
    const double half = z / 2.0;
    for (int k = 1; k <= 63; ++k) {
        const double f = half / static_cast<double>(k);
        term *= f * f;
        sum += term;
        if (sum * 1e-17 > term) break;
    }
    return sum;
}

constexpr int max_taps = 1 << 10;

}  // namespace

SincKernel::SincKernel(std::uint64_t half_width, std::uint64_t table_size, double beta) {
    intervals_ = static_cast<std::size_t>(std::max<std::uint64_t>(table_size, 2));
    const double denominator = bessel_i0(beta);
    table_.resize(intervals_ + 1);
    for (std::size_t i = 0; i <= intervals_; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(intervals_);
        table_[i] = bessel_i0(beta * std::sqrt(1.0 - x * x)) / denominator;
    }
    // A half-width beyond a few thousand taps would only read silence and cost time.
    half_width_ = static_cast<std::int64_t>(std::clamp<std::uint64_t>(half_width, 1, max_taps));
    inverse_half_width_ = 1.0 / static_cast<double>(half_width_);
}

SincKernel SincKernel::of(const ResampleConfig& config) {
    return SincKernel(config.sinc_half_width, config.sinc_table_size, config.sinc_kaiser_beta);
}

double SincKernel::fill_taps(double frac, std::span<double> taps) const {
    // Tap k (k = 1 - hw ... hw) sits at distance d = frac - k; sin(pi d) = (-1)^k sin(pi frac).
    const double s0 = std::sin(pi * frac);
    const std::int64_t hw = half_width_;
    double total = 0.0;
    std::size_t n = 0;
    for (std::int64_t k = 1 - hw; k <= hw; ++k, ++n) {
        const double d = frac - static_cast<double>(k);
        const double pd = pi * d;
        const double s = std::abs(pd) < 1e-12 ? 1.0 : ((k & 1) != 0 ? -s0 : s0) / pd;
        const double g = s * window(d);
        taps[n] = g;
        total += g;
    }
    return total;
}

double read_sinc(std::span<const float> values, const SincKernel& kernel, double t) {
    const std::int64_t i0 = numeric::floor_to<std::int64_t>(t);
    const auto size = static_cast<std::int64_t>(values.size());
    if (t == static_cast<double>(i0)) return (i0 >= 0 && i0 < size) ? values[static_cast<std::size_t>(i0)] : 0.0;
    const std::int64_t hw = kernel.half_width();
    const double frac = t - static_cast<double>(i0);
    const double s0 = std::sin(pi * frac);
    double acc = 0.0, total = 0.0;
    for (std::int64_t k = 1 - hw; k <= hw; ++k) {
        const std::int64_t idx = i0 + k;
        const double d = t - static_cast<double>(idx);
        const double pd = pi * d;
        const double s = std::abs(pd) < 1e-12 ? 1.0 : ((k & 1) != 0 ? -s0 : s0) / pd;
        const double g = s * kernel.window(d);
        total += g;
        if (idx >= 0 && idx < size) acc += g * values[static_cast<std::size_t>(idx)];
    }
    return total != 0.0 ? acc / total : 0.0;
}

namespace {

/// Σ taps[k] · values[lo + k] over the taps, values outside the list counting 0, with four
/// interleaved partial sums.
template <typename V>
double dot_taps(const double* taps, std::int64_t count, std::span<const V> values, std::int64_t lo) {
    const auto size = static_cast<std::int64_t>(values.size());
    double acc[4] = {0, 0, 0, 0};
    if (lo >= 0 && lo + count <= size) {
        const V* x = values.data() + lo;
        std::int64_t k = 0;
        for (; k + 4 <= count; k += 4)
            for (int j = 0; j < 4; ++j) acc[j] += taps[k + j] * static_cast<double>(x[k + j]);
        for (; k < count; ++k) acc[0] += taps[k] * static_cast<double>(x[k]);
    } else {
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t idx = lo + k;
            if (idx >= 0 && idx < size) acc[k & 3] += taps[k] * static_cast<double>(values[static_cast<std::size_t>(idx)]);
        }
    }
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

}  // namespace

BandLimitedReader::Table BandLimitedReader::tabulate(const SincKernel& kernel, double a) {
    a = numeric::clamp(a, 0.001, 1.0);
    Table table;
    table.scale = a;
    const std::int64_t points = kernel.half_width() * table_steps;
    table.values.assign(static_cast<std::size_t>(points + 2), 0.0);
    for (std::int64_t i = 0; i < points; ++i) {
        const double d = static_cast<double>(i) / static_cast<double>(table_steps);
        const double apd = a * pi * d;
        table.values[static_cast<std::size_t>(i)] = (std::abs(apd) < 1e-12 ? 1.0 : std::sin(apd) / apd) * kernel.window(d);
    }
    return table;
}

BandLimitedReader::BandLimitedReader(const SincKernel& kernel, std::span<const Table> tables)
    : kernel_(kernel), tables_(tables), cos_(static_cast<std::size_t>(2 * kernel.half_width())),
      sin_(static_cast<std::size_t>(2 * kernel.half_width())), taps_(static_cast<std::size_t>(2 * kernel.half_width())) {}

double BandLimitedReader::read(std::span<const double> values, double t, double a) {
    a = numeric::clamp(a, 0.001, 1.0);
    const std::int64_t i0 = numeric::floor_to<std::int64_t>(t);
    const auto size = static_cast<std::int64_t>(values.size());
    if (a == 1.0 && t == static_cast<double>(i0))
        return (i0 >= 0 && i0 < size) ? values[static_cast<std::size_t>(i0)] : 0.0;
    const std::int64_t hw = kernel_.half_width();
    const std::int64_t count = 2 * hw;
    double* taps = taps_.data();
    double total = 0.0;
    const Table* table = nullptr;
    for (const Table& candidate : tables_)
        if (candidate.scale == a) table = &candidate;
    if (table != nullptr) {
        const double d0 = t - static_cast<double>(i0 + 1 - hw);
        const double* values_of = table->values.data();
        constexpr auto steps = static_cast<double>(table_steps);
        double part[2] = {0, 0};
        for (std::int64_t m = 0; m < count; ++m) {
            const double d = d0 - static_cast<double>(m);
            const double q = (d < 0.0 ? -d : d) * steps;
            const auto i = static_cast<std::size_t>(q);
            const double g = values_of[i] + (q - static_cast<double>(i)) * (values_of[i + 1] - values_of[i]);
            taps[m] = g;
            part[m & 1] += g;
        }
        total = part[0] + part[1];
    } else if (a == 1.0) {
        total = kernel_.fill_taps(t - static_cast<double>(i0), taps_);
    } else {
        if (a != scale_) {
            // cos and sin of a pi m for every tap offset m, by rotation.
            const double rc = std::cos(a * pi), rs = std::sin(a * pi);
            double c = 1.0, s = 0.0;
            for (std::int64_t m = 0; m < count; ++m) {
                cos_[static_cast<std::size_t>(m)] = c;
                sin_[static_cast<std::size_t>(m)] = s;
                const double next_c = c * rc - s * rs;
                s = s * rc + c * rs;
                c = next_c;
            }
            scale_ = a;
        }
        // Tap m sits at distance d = d0 - m; sin(a pi d) = sin(a pi d0) cos(a pi m) - cos(a pi d0) sin(a pi m).
        const double d0 = t - static_cast<double>(i0 + 1 - hw);
        const double s0 = std::sin(a * pi * d0), c0 = std::cos(a * pi * d0);
        double part[2] = {0, 0};
        for (std::int64_t m = 0; m < count; ++m) {
            const double d = d0 - static_cast<double>(m);
            const double apd = a * pi * d;
            const auto mi = static_cast<std::size_t>(m);
            const double sn = s0 * cos_[mi] - c0 * sin_[mi];
            const double g = (std::abs(apd) < 1e-12 ? 1.0 : sn / apd) * kernel_.window(d);
            taps[m] = g;
            part[m & 1] += g;
        }
        total = part[0] + part[1];
    }
    const double acc = dot_taps(taps, count, values, i0 + 1 - hw);
    return total != 0.0 ? acc / total : 0.0;
}

double read_band_limited(std::span<const double> values, const SincKernel& kernel, double t, double a) {
    BandLimitedReader reader(kernel);
    return reader.read(values, t, a);
}

void read_sinc_run(std::span<const float> values, const SincKernel& kernel, double t0,
                   std::span<double> out) {
    const std::int64_t i0 = numeric::floor_to<std::int64_t>(t0);
    const auto size = static_cast<std::int64_t>(values.size());
    const double frac = t0 - static_cast<double>(i0);
    if (frac == 0.0 || !(frac < 1.0)) {
        for (std::size_t n = 0; n < out.size(); ++n) {
            const std::int64_t idx = i0 + static_cast<std::int64_t>(n);
            out[n] = (frac == 0.0 && idx >= 0 && idx < size) ? values[static_cast<std::size_t>(idx)] : 0.0;
        }
        return;
    }
    const std::int64_t hw = kernel.half_width();
    double taps[2 * max_taps];
    const double total = kernel.fill_taps(frac, std::span<double>(taps, static_cast<std::size_t>(2 * hw)));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double acc = dot_taps(taps, 2 * hw, values, i0 + static_cast<std::int64_t>(n) + 1 - hw);
        out[n] = total != 0.0 ? acc / total : 0.0;
    }
}

}  // namespace zandrel_vocrest_render::resample
