#include "zandrel_vocrest_analysis/beat_features.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_analysis::beat_features {

namespace numeric = zandrel_vocrest_math::numeric;
namespace fft = zandrel_vocrest_math::fft;

namespace {

// Frames per work item of the parallel spectrum loop; each item owns one transform plan.
constexpr std::size_t frames_per_item = 32;
// Frames per work item of the sums over the bands.
constexpr std::size_t frames_per_sum_item = 2048;
// Largest transform: a window setting of many seconds would otherwise ask for gigabytes.
constexpr std::size_t largest_fft = std::size_t{1} << 20;

struct BandWeights {
    std::vector<std::size_t> bins;
    std::vector<double> weights;
};

double mel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }

std::vector<double> band_edges(std::uint32_t sample_rate, std::size_t fft_size, const BeatFeatureConfig& config) {
    const double nyquist_limit = static_cast<double>(sample_rate) / 2.0 - 1.0;
    const double top = numeric::nan_min(config.max_hz, nyquist_limit);
    const double low_mel = mel(config.min_hz);
    const double high_mel = mel(top);
    std::vector<double> edges(config.bands + 1);
    for (std::size_t j = 0; j <= config.bands; ++j) {
        const double m = low_mel + static_cast<double>(j) * (high_mel - low_mel) / static_cast<double>(config.bands);
        const double hz = (std::pow(10.0, m / 2595.0) - 1.0) * 700.0;
        edges[j] = hz * static_cast<double>(fft_size) / static_cast<double>(sample_rate);
    }
    return edges;
}

std::vector<BandWeights> band_weights(std::span<const double> edges, std::size_t bands, std::size_t last_bin) {
    std::vector<BandWeights> out(bands);
    for (std::size_t b = 0; b < bands; ++b) {
        const double lower = edges[b];
        const double centre = edges[b + 1];
        const double upper = b + 2 < edges.size() ? edges[b + 2] : centre + 1.0;
        const std::int64_t first = numeric::floor_to<std::int64_t>(lower);
        const std::int64_t last = std::min(numeric::ceil_to<std::int64_t>(upper), static_cast<std::int64_t>(last_bin));
        for (std::int64_t j = std::max<std::int64_t>(first, 0); j <= last; ++j) {
            const double x = static_cast<double>(j);
            const double w = x < centre ? (x - lower) / std::max(centre - lower, 1e-9)
                                        : (upper - x) / std::max(upper - centre, 1e-9);
            if (w > 0.0) {
                out[b].bins.push_back(static_cast<std::size_t>(j));
                out[b].weights.push_back(w);
            }
        }
    }
    return out;
}

std::vector<int> chroma_map(std::uint32_t sample_rate, std::size_t fft_size, const BeatFeatureConfig& config) {
    std::vector<int> classes(fft_size / 2 + 1, -1);
    for (std::size_t k = 0; k < classes.size(); ++k) {
        const double f = static_cast<double>(k) * static_cast<double>(sample_rate) / static_cast<double>(fft_size);
        if (!(f > 0.0) || f < config.chroma_min_hz || f > config.chroma_max_hz) continue;
        const std::int64_t pitch = numeric::round_to<std::int64_t>(12.0 * std::log2(f / 440.0) + 69.0);
        classes[k] = static_cast<int>(numeric::euclid_rem<std::int64_t>(pitch, 12));
    }
    return classes;
}

}  // namespace

FrameGeometry frame_geometry(std::uint32_t sample_rate, const BeatFeatureConfig& config) {
    FrameGeometry g;
    g.hop = std::max<std::size_t>(numeric::round_to<std::size_t>(config.hop_seconds * sample_rate), 1);
    g.window = numeric::saturating_cast<std::size_t>(config.window_seconds * sample_rate);
    g.fft_size = 1;
    while (g.fft_size < g.window && g.fft_size < largest_fft) g.fft_size *= 2;
    return g;
}

TrackInput beat_features(std::span<const float> samples, std::uint32_t sample_rate, const BeatFeatureConfig& config) {
    const FrameGeometry geometry = frame_geometry(sample_rate, config);
    const std::size_t hop = geometry.hop;
    const std::size_t n_fft = geometry.fft_size;
    const std::size_t bins = n_fft / 2 + 1;
    const std::size_t frames = samples.size() / hop + 1;
    const std::size_t bands = config.bands;

    const std::vector<double> edges = band_edges(sample_rate, n_fft, config);
    const std::vector<BandWeights> weights = band_weights(edges, bands, bins - 1);
    const std::vector<int> classes = chroma_map(sample_rate, n_fft, config);
    const std::vector<float> window = zandrel_vocrest_math::window::hann(n_fft);
    // Per frame the same: each band's weight total (summed in bin order), the bins that reach
    // a chroma class (rising), and the bins any of them read.
    std::vector<double> totals(bands, 0.0);
    std::size_t used_begin = bins, used_end = 0;
    for (std::size_t b = 0; b < bands; ++b) {
        for (double w : weights[b].weights) totals[b] += w;
        if (!weights[b].bins.empty()) {
            used_begin = std::min(used_begin, weights[b].bins.front());
            used_end = std::max(used_end, weights[b].bins.back() + 1);
        }
    }
    std::vector<std::size_t> chroma_bins;
    for (std::size_t j = 0; j < bins; ++j)
        if (classes[j] >= 0) {
            chroma_bins.push_back(j);
            used_begin = std::min(used_begin, j);
            used_end = std::max(used_end, j + 1);
        }
    // The transform's tables are made once and copied to each work item (making them takes
    // a sine and cosine per point, as long as the item's transforms themselves).
    std::optional<fft::RealFft> prototype;
    if (n_fft >= 2) prototype.emplace(n_fft);
    const float compression = static_cast<float>(config.compression);

    TrackInput out;
    out.hop = hop;
    out.frame_rate = static_cast<double>(sample_rate) / static_cast<double>(hop);
    out.chroma.assign(frames, {});
    std::vector<float> values(frames * bands, 0.0f);   // compressed band values, frame-major

    // Per frame: windowed transform, chroma power and the compressed triangular band values.
    const std::size_t items = (frames + frames_per_item - 1) / frames_per_item;
    const auto signal_length = static_cast<std::int64_t>(samples.size());
    auto run_item = [&](std::size_t item) {
        std::optional<fft::RealFft> plan = prototype;
        std::vector<float> frame(n_fft);
        std::vector<fft::Complex> spectrum(bins);
        std::vector<float> magnitude(bins);
        const std::size_t end = std::min(frames, (item + 1) * frames_per_item);
        for (std::size_t k = item * frames_per_item; k < end; ++k) {
            const std::int64_t start = static_cast<std::int64_t>(k * hop) - static_cast<std::int64_t>(n_fft / 2);
            // The points inside the signal, and zeros (times the window, as every point) outside.
            const std::int64_t points = static_cast<std::int64_t>(n_fft);
            const std::int64_t lo = std::clamp<std::int64_t>(-start, 0, points);
            const std::int64_t hi = std::clamp<std::int64_t>(signal_length - start, lo, points);
            for (std::int64_t i = 0; i < lo; ++i) frame[static_cast<std::size_t>(i)] = 0.0f * window[static_cast<std::size_t>(i)];
            for (std::int64_t i = lo; i < hi; ++i)
                frame[static_cast<std::size_t>(i)] = samples[static_cast<std::size_t>(start + i)] * window[static_cast<std::size_t>(i)];
            for (std::int64_t i = hi; i < points; ++i) frame[static_cast<std::size_t>(i)] = 0.0f * window[static_cast<std::size_t>(i)];
            if (plan) {
                plan->forward(frame, spectrum);
            } else {
                spectrum[0] = fft::Complex{frame[0], 0.0f};
            }
            for (std::size_t j = used_begin; j < used_end; ++j)
                magnitude[j] = std::sqrt(spectrum[j].re * spectrum[j].re + spectrum[j].im * spectrum[j].im);
            auto& chroma = out.chroma[k];
            for (std::size_t j : chroma_bins) chroma[static_cast<std::size_t>(classes[j])] += magnitude[j] * magnitude[j];
            float* row = values.data() + k * bands;
            for (std::size_t b = 0; b < bands; ++b) {
                double weighted = 0.0;
                const BandWeights& band = weights[b];
                for (std::size_t i = 0; i < band.bins.size(); ++i) weighted += band.weights[i] * magnitude[band.bins[i]];
                const float r = static_cast<float>(weighted / std::max(totals[b], 1e-9));
                row[b] = std::log(1.0f + compression * r);
            }
        }
        zandrel_vocrest_math::mapped_pages::release_behind_item(samples, item, frames_per_item * hop);
    };
    zandrel_vocrest_math::pool::parallel_for(items, run_item);

    // Flux with a maximum filter across bands over the previous frame.
    const std::size_t reach = config.max_filter_bands;
    auto flux_at = [&](std::size_t k, std::size_t b) {
        const double v = values[k * bands + b];
        if (k == 0) return std::max(v, 0.0);
        double m = 0.0;
        if (reach > 0) {
            const std::size_t lo = b - std::min(b, reach - 1);
            const std::size_t hi = std::min(bands - 1, b + std::min(reach - 1, bands));
            const float* prev = values.data() + (k - 1) * bands;
            for (std::size_t j = lo; j <= hi; ++j) m = std::max(m, static_cast<double>(prev[j]));
        }
        return std::max(0.0, v - m);
    };

    std::size_t low_bands = 0;
    const double low_bin = config.low_band_hz * static_cast<double>(n_fft) / static_cast<double>(sample_rate);
    while (low_bands < bands && edges[low_bands + 1] <= low_bin) ++low_bands;
    low_bands = std::max<std::size_t>(low_bands, 1);

    out.low.assign(frames, 0.0);
    out.onset.assign(frames, 0.0);
    // The bands' flux is worked out one band at a time (frames side by side) and never held for
    // all bands at once: a whole take's bands in double would be the largest block of the beat
    // chain. Every sum below still adds in band order, band after band, frame after frame.
    const std::size_t frame_items = (frames + frames_per_sum_item - 1) / frames_per_sum_item;
    std::vector<double> flux(frames);
    // One band's flux per frame, added to `into`'s sums when given.
    const auto band_flux = [&](std::size_t b, std::vector<double>* into) {
        zandrel_vocrest_math::pool::parallel_for(frame_items, [&](std::size_t item) {
            const std::size_t end = std::min(frames, (item + 1) * frames_per_sum_item);
            for (std::size_t k = item * frames_per_sum_item; k < end; ++k) {
                flux[k] = flux_at(k, b);
                if (into != nullptr) (*into)[k] += flux[k];
            }
        });
    };
    double flux_sum = 0.0;
    for (std::size_t b = 0; b < bands; ++b) {
        band_flux(b, b < low_bands ? &out.low : nullptr);
        for (double v : flux) flux_sum += v;
    }
    const double mean = flux_sum / static_cast<double>(std::max<std::size_t>(1, bands * frames));
    const double floor = config.whiten_floor * mean;
    const double scale = std::max(mean, 1e-12);
    const std::size_t w = numeric::saturating_cast<std::size_t>(config.whiten_seconds * out.frame_rate);
    const bool whiten = w != 0 && config.whiten_exponent != 0.0;

    // The onset value of a frame is the sum over the bands, in band order, each band divided by
    // its own local mean when whitening.
    std::vector<double> prefix(whiten ? frames + 1 : 0);
    for (std::size_t b = 0; b < bands; ++b) {
        if (!whiten) {
            band_flux(b, &out.onset);
            continue;
        }
        band_flux(b, nullptr);
        prefix[0] = 0.0;
        for (std::size_t k = 0; k < frames; ++k) prefix[k + 1] = prefix[k] + flux[k];
        zandrel_vocrest_math::pool::parallel_for(frame_items, [&](std::size_t item) {
            const std::size_t end = std::min(frames, (item + 1) * frames_per_sum_item);
            for (std::size_t k = item * frames_per_sum_item; k < end; ++k) {
                const std::size_t lo = k - std::min(w, k);
                const std::size_t hi = std::min(frames, k + std::min(w, frames) + 1);
                const double local = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
                const double divisor =
                    std::max(std::pow(std::max(floor, local) / scale, config.whiten_exponent), 1e-9);
                out.onset[k] += flux[k] / divisor;
            }
        });
    }
    return out;
}

}  // namespace zandrel_vocrest_analysis::beat_features
