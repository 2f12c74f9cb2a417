#include "zandrel_vocrest_analysis/drift.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::drift {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

std::vector<float> all_nan(std::size_t n) { return std::vector<float>(n, nan_f); }

/// Odd reflection of `x` by `pad` values about each end sample.
std::vector<double> extended(const std::vector<double>& x, std::size_t pad) {
    const std::size_t n = x.size();
    std::vector<double> out;
    out.reserve(n + 2 * pad);
    for (std::size_t k = pad; k >= 1; --k) out.push_back(2.0 * x[0] - x[std::min(k, n - 1)]);
    out.insert(out.end(), x.begin(), x.end());
    for (std::size_t k = 1; k <= pad; ++k) out.push_back(2.0 * x[n - 1] - x[k >= n - 1 ? 0 : n - 1 - k]);
    return out;
}

/// Frame i of the filtered extension as f32, NaN where the input frame is NaN.
std::vector<float> trimmed(const std::vector<double>& filtered, std::span<const float> input, std::size_t pad) {
    std::vector<float> out(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        out[i] = std::isnan(input[i]) ? nan_f : static_cast<float>(filtered[pad + i]);
    return out;
}

/// Runs `pass` forward, reversed, and reverses back.
template <typename Pass>
void forward_backward(std::vector<double>& v, Pass pass) {
    pass(v);
    std::reverse(v.begin(), v.end());
    pass(v);
    std::reverse(v.begin(), v.end());
}

/// Median of the finite values (element ⌊k/2⌋ of the k sorted values); none without any.
std::optional<double> finite_median(std::span<const float> curve) {
    std::vector<float> finite;
    for (float v : curve)
        if (std::isfinite(v)) finite.push_back(v);
    if (finite.empty()) return std::nullopt;
    numeric::sort_total(std::span<float>(finite));
    return finite[finite.size() / 2];
}

std::vector<double> laplace_kernel(double frame_rate, const DriftConfig& config, std::size_t& reach) {
    reach = numeric::round_to<std::size_t>(std::max(config.laplace_reach_seconds * frame_rate, 0.0));
    // A reach beyond any note would only spend memory on weights that never meet a frame.
    reach = std::min<std::size_t>(reach, 1u << 22);
    const double tau = std::max(frame_rate * config.laplace_tau_seconds, 1e-9);
    std::vector<double> w(2 * reach + 1);
    for (std::size_t k = 0; k < w.size(); ++k) {
        const double j = static_cast<double>(k) - static_cast<double>(reach);
        w[k] = std::exp(-std::fabs(j) / tau);
    }
    return w;
}

std::vector<float> laplace(std::span<const float> curve, double frame_rate, const DriftConfig& config,
                           bool gated) {
    const std::size_t n = curve.size();
    const auto filled = fill_gaps(curve);
    if (!filled) return all_nan(n);
    const auto median = finite_median(curve);
    std::vector<float> out(n, 0.0f);
    if (!median) {
        for (std::size_t i = 0; i < n; ++i)
            if (std::isnan(curve[i])) out[i] = nan_f;
        return out;
    }
    const double m = *median;
    std::size_t reach = 0;
    const auto w = laplace_kernel(frame_rate, config, reach);
    double total = 0.0;
    for (double v : w) total += v;
    std::vector<unsigned char> gate(n, 1);
    if (gated) {
        const std::size_t h = std::max<std::size_t>(
            numeric::round_to<std::size_t>(config.slope_window_seconds * 0.5 * frame_rate), 1);
        for (std::size_t i = 0; i < n; ++i) {
            const double a = (*filled)[std::min(i + h, n - 1)];
            const double b = (*filled)[i >= h ? i - h : 0];
            const double slope = std::fabs(a - b) / (2.0 * static_cast<double>(h) / frame_rate);
            gate[i] = slope > config.slope_gate_cents_per_second ? 0 : 1;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(curve[i])) {
            out[i] = nan_f;
            continue;
        }
        const std::size_t lo = i >= reach ? i - reach : 0;
        const std::size_t hi = std::min(i + reach, n - 1);
        double sum = 0.0, gated_weight = 0.0;
        for (std::size_t j = lo; j <= hi; ++j) {
            const double weight = w[j + reach - i];
            if (gate[j]) sum += ((*filled)[j] - m) * weight;
            else gated_weight += weight;
        }
        const double divisor = total - gated_weight;
        out[i] = divisor > 0.0 ? static_cast<float>(sum * config.laplace_gain / divisor) : 0.0f;
    }
    return out;
}

/// The stable kinds: `filter` over each stable run alone, weighted by the stable gate.
template <typename Filter>
std::vector<float> stable_kind(std::span<const float> curve, double frame_rate, const DriftConfig& config,
                               std::span<const FrameSpan> stable, Filter filter) {
    const std::size_t n = curve.size();
    std::vector<float> out(n, 0.0f);
    const auto fade = numeric::round_to<std::uint64_t>(config.gate_fade_seconds * frame_rate);
    const auto gate = stable_gate(n, stable, fade);
    for (const auto& run : stable) {
        const std::size_t s = static_cast<std::size_t>(std::min<std::uint64_t>(run.start, n));
        const std::size_t e = static_cast<std::size_t>(std::min<std::uint64_t>(run.end, n));
        if (s >= e) continue;
        const auto part = filter(curve.subspan(s, e - s));
        for (std::size_t k = 0; k < part.size(); ++k)
            if (std::isfinite(part[k])) out[s + k] = part[k] * gate[s + k];
    }
    for (std::size_t i = 0; i < n; ++i)
        if (std::isnan(curve[i])) out[i] = nan_f;
    return out;
}

}  // namespace

DriftConfig butterworth_at(double cutoff_hz) {
    DriftConfig config;
    config.cutoff_hz = cutoff_hz;
    config.kind = DriftKind::butterworth;
    return config;
}

std::optional<std::vector<double>> fill_gaps(std::span<const float> curve) {
    const std::size_t n = curve.size();
    std::size_t first = n;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(curve[i])) {
            first = i;
            break;
        }
    if (first == n) return std::nullopt;
    std::vector<double> out(n);
    for (std::size_t i = 0; i <= first; ++i) out[i] = curve[first];
    std::size_t last = first;
    for (std::size_t i = first + 1; i < n; ++i) {
        if (std::isnan(curve[i])) continue;
        const double a = curve[last], b = curve[i];
        for (std::size_t k = last + 1; k < i; ++k)
            out[k] = a + static_cast<double>(k - last) * (b - a) / static_cast<double>(i - last);
        out[i] = b;
        last = i;
    }
    for (std::size_t i = last + 1; i < n; ++i) out[i] = curve[last];
    return out;
}

std::vector<float> drift(std::span<const float> curve, double frame_rate, const DriftConfig& config) {
    const std::size_t n = curve.size();
    const auto filled = fill_gaps(curve);
    if (!filled) return all_nan(n);
    const auto quotient = numeric::saturating_cast<std::size_t>(frame_rate / config.cutoff_hz);
    const std::size_t pad = std::max<std::size_t>(
        std::min<std::size_t>(quotient > n ? n : 2 * quotient, n), 1);
    const double k = std::tan(std::numbers::pi * config.cutoff_hz / frame_rate);
    const double norm = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
    const double b0 = k * k * norm, b1 = 2.0 * b0, b2 = b0;
    const double a1 = 2.0 * (k * k - 1.0) * norm;
    const double a2 = (1.0 - std::numbers::sqrt2 * k + k * k) * norm;
    auto v = extended(*filled, pad);
    forward_backward(v, [&](std::vector<double>& x) {
        double x1 = x[0], x2 = x[0], y1 = x[0], y2 = x[0];
        for (double& value : x) {
            const double in = value;
            const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            value = y;
        }
    });
    return trimmed(v, curve, pad);
}

std::vector<float> smoothed(std::span<const float> curve, double frame_rate, double time_constant_seconds) {
    const std::size_t n = curve.size();
    const auto filled = fill_gaps(curve);
    if (!filled) return all_nan(n);
    const double tau = frame_rate * time_constant_seconds;
    const std::size_t pad =
        std::max<std::size_t>(std::min<std::size_t>(numeric::floor_to<std::size_t>(3.0 * tau), n), 1);
    const double alpha = 1.0 - std::exp(-1.0 / std::max(tau, 1e-9));
    auto v = extended(*filled, pad);
    forward_backward(v, [&](std::vector<double>& x) {
        double y = x[0];
        for (double& value : x) {
            y += alpha * (value - y);
            value = y;
        }
    });
    return trimmed(v, curve, pad);
}

std::vector<float> tapered(std::span<const float> curve, double frame_rate, double edge_taper_seconds) {
    std::vector<float> out(curve.begin(), curve.end());
    const std::size_t n = out.size();
    const std::size_t taper =
        std::min(numeric::floor_to<std::size_t>(frame_rate * edge_taper_seconds), n / 2);
    for (std::size_t u = 0; u < taper; ++u) {
        const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(u) + 0.5) /
                                              static_cast<double>(taper));
        out[u] *= static_cast<float>(w);
        out[n - 1 - u] *= static_cast<float>(w);
    }
    return out;
}

std::vector<float> stable_gate(std::uint64_t len, std::span<const FrameSpan> stable, std::uint64_t fade_frames) {
    std::vector<float> gate(static_cast<std::size_t>(len), 0.0f);
    for (const auto& run : stable) {
        const std::uint64_t s = std::min(run.start, len), e = std::min(run.end, len);
        if (s >= e) continue;
        const std::uint64_t length = e - s;
        const std::uint64_t fade = std::max<std::uint64_t>(std::min(length / 2, fade_frames), 1);
        for (std::uint64_t i = s; i < e; ++i) {
            const std::uint64_t d = std::min(i - s, e - 1 - i);
            gate[i] = d < fade ? static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(d) + 0.5) /
                                                                          static_cast<double>(fade)))
                               : 1.0f;
        }
    }
    return gate;
}

std::vector<float> drift_of_kind(std::span<const float> curve, double frame_rate, const DriftConfig& config,
                                 std::span<const FrameSpan> stable) {
    switch (config.kind) {
    case DriftKind::butterworth: return drift(curve, frame_rate, config);
    case DriftKind::smoother:
        return tapered(smoothed(curve, frame_rate, config.time_constant_seconds), frame_rate,
                       config.edge_taper_seconds);
    case DriftKind::stable_only:
        return tapered(stable_kind(curve, frame_rate, config, stable,
                                   [&](std::span<const float> run) {
                                       return smoothed(run, frame_rate, config.time_constant_seconds);
                                   }),
                       frame_rate, config.edge_taper_seconds);
    case DriftKind::stable_butterworth:
        return stable_kind(curve, frame_rate, config, stable,
                           [&](std::span<const float> run) { return drift(run, frame_rate, config); });
    case DriftKind::laplace: return laplace(curve, frame_rate, config, false);
    case DriftKind::slope_gate: return laplace(curve, frame_rate, config, true);
    }
    return drift(curve, frame_rate, config);
}

std::vector<float> note_drift(std::span<const float> relative, double frame_rate, const DriftConfig& config,
                              const Anatomy& anatomy) {
    if (config.trust_cents > 0.0) {
        if (const auto median = finite_median(relative)) {
            std::vector<float> trusted(relative.begin(), relative.end());
            std::vector<std::size_t> outliers;
            bool any_within = false;
            for (std::size_t i = 0; i < trusted.size(); ++i) {
                if (!std::isfinite(trusted[i])) continue;
                if (std::fabs(trusted[i] - *median) > config.trust_cents) {
                    outliers.push_back(i);
                    trusted[i] = nan_f;
                } else {
                    any_within = true;
                }
            }
            if (!outliers.empty() && any_within) {
                auto result = drift_of_kind(trusted, frame_rate, config, anatomy.stable);
                const auto bridged = fill_gaps(result);
                if (!bridged) return result;
                for (std::size_t i : outliers) result[i] = static_cast<float>((*bridged)[i]);
                return result;
            }
        }
    }
    return drift_of_kind(relative, frame_rate, config, anatomy.stable);
}

}  // namespace zandrel_vocrest_analysis::drift
