// Sibilant frame features and scores, the edge curve and the edge rule, and the assignment of
// sibilant spans to notes.
#include "zandrel_vocrest_analysis/sibilant.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "tables/sibilant_tables.h"
#include "zandrel_vocrest_analysis/frame_map.h"
#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_analysis::sibilant {

namespace numeric = zandrel_vocrest_math::numeric;

BoundaryModel SibilantConfig::standard_model() { return BoundaryModel::from_table(sibilant_model::SIB_MODEL); }
BoundaryModel SibilantConfig::large_model() { return BoundaryModel::from_table(sibilant_model_large::SIB_LARGE_MODEL); }

// The threshold is set together with the model because scores from a different table need their
// own cut-off; changing one without the other shifts which frames count as sibilant.
SibilantConfig SibilantConfig::with_large_model() {
    SibilantConfig c;
    c.model = large_model();
    c.threshold = 0.35f;
    return c;
}

namespace {

float logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

/// Edge frames whose high-band level lies this far or more below the loudest frame's total
/// level (0 to 12 kHz) are silence: their share is room or recorder noise, not a sibilant.
constexpr float edge_silence_db = 40.0f;

/// The share of each edge frame, 0 on silent frames (see `edge_silence_db`).
std::vector<float> audible_share(const EdgeCurve& curve, std::size_t n) {
    // The share is high-band over total energy, so subtracting 10·log10(share) from the high-band
    // level gives the frame's total level. A level of -30 dB with share 0.1 means a total of -20
    // dB. If no frame has a positive share, the maximum stays at minus infinity and no frame is
    // silenced below.
    float loudest = -std::numeric_limits<float>::infinity();
    for (std::size_t k = 0; k < n; ++k)
        if (curve.share[k] > 0.0f)
            loudest = numeric::nan_max(loudest, curve.level_db[k] - 10.0f * std::log10(curve.share[k]));
    std::vector<float> share(curve.share.begin(), curve.share.begin() + static_cast<std::ptrdiff_t>(n));
    // A frame's high-band level is compared with the loudest total, not the loudest high band.
    // With a loudest total of -20 dB, frames below -60 dB get share 0. Such frames can then
    // neither open an edge range nor count as high in the breath test of `refine_spans`.
    for (std::size_t k = 0; k < n; ++k)
        if (curve.level_db[k] < loudest - edge_silence_db) share[k] = 0.0f;
    return share;
}

/// out[i] = x[i] × w[i] for i < n, four lanes at a time (each product as the scalar one).
void window_frame(const float* x, const float* w, float* out, std::size_t n) {
    using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // The lanes are filled and stored through memcpy because `x` may start at any sample and
        // so need not be aligned to the vector type.
        Lanes a, b;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&b, w + i, sizeof b);
        a *= b;
        std::memcpy(out + i, &a, sizeof a);
    }
    // Handles the last n mod 4 values, so a window length need not be a multiple of four.
    for (; i < n; ++i) out[i] = x[i] * w[i];
}

// Compares as signed numbers, so an index before the start goes to `lo` instead of wrapping to a
// huge unsigned value. Needs lo <= hi.
std::size_t clamp_index(std::ptrdiff_t x, std::size_t lo, std::size_t hi) {
    if (x < static_cast<std::ptrdiff_t>(lo)) return lo;
    if (x > static_cast<std::ptrdiff_t>(hi)) return hi;
    return static_cast<std::size_t>(x);
}

}  // namespace

// Builds one row per frame. The model addresses columns by position, so the order r[0] to r[14] is
// part of the contract with the tables; `classifier_features` also copies these rows into its
// first fifteen columns.
std::vector<FeatureRow> features(const Frames& frames, const SibilantConfig& config) {
    const std::size_t n = frames.size();
    if (n == 0) return {};
    const double fps = frames.hop == 0 ? 0.0 : static_cast<double>(frames.sample_rate) / frames.hop;
    // Turns milliseconds into frames: 50 ms at 100 frames per second is 5. Clamping to ±(n + 1)
    // still reaches past either end of the phrase, yet keeps the sums i ± a from overflowing for
    // extreme settings.
    const auto d = [&](double ms) {
        return std::clamp<std::ptrdiff_t>(numeric::round_to<std::ptrdiff_t>(ms / 1000.0 * fps),
                                          -static_cast<std::ptrdiff_t>(n) - 1, static_cast<std::ptrdiff_t>(n) + 1);
    };
    // A series shorter than the frame count reads as 0 past its end, so optional inputs may be
    // empty.
    const auto at = [](const std::vector<float>& s, std::size_t i) { return i < s.size() ? s[i] : 0.0f; };
    std::vector<float> L(n);
    // The 1e-9 floor keeps the logarithm finite: a frame with zero RMS becomes -180 dB.
    for (std::size_t i = 0; i < n; ++i) L[i] = 20.0f * std::log10(at(frames.rms, i) + 1e-9f);
    const float Lmax = numeric::max_ignoring_nan(std::span<const float>(L));
    std::vector<float> sorted = frames.flux;
    numeric::sort_total(std::span<float>(sorted));
    // The index of the flux percentile, taken on the sorted copy. With 11 values and a percentile
    // of 90 it is 10 · 90 / 100 = 9, the second largest. An empty flux series fails the bounds
    // test below and gives a reference of 1.
    const auto k = numeric::saturating_cast<std::size_t>(
        (static_cast<double>(sorted.size()) - 1.0) * config.flux_percentile / 100.0);
    const float reference = k < sorted.size() ? sorted[k] + 1e-9f : 1.0f;
    // The zero-crossing column is used only when the series matches the frame count exactly.
    // Otherwise it is 0 in each row, rather than filled for some frames and missing for others.
    const bool eighth = frames.zero_crossing_rate.size() == n;
    const auto voiced = [&](std::size_t i) { return at(frames.f0_hz, i) > 0.0f ? 1.0f : 0.0f; };
    // [i − a, i − b) and [i + a, i + b) as in the settings: start clamped to [0, n], end to [start, n].
    const auto before = [&](std::size_t i, std::ptrdiff_t a, std::ptrdiff_t b) {
        // For i = 10, a = 8, b = 3 this yields [2, 7). Near the start, i = 5 gives [0, 2). As the
        // end is never below the start, the length e - s used by `largest` cannot wrap.
        const auto s = clamp_index(static_cast<std::ptrdiff_t>(i) - a, 0, n);
        const auto e = clamp_index(static_cast<std::ptrdiff_t>(i) - b, s, n);
        return std::pair{s, e};
    };
    const auto after = [&](std::size_t i, std::ptrdiff_t a, std::ptrdiff_t b) {
        const auto s = clamp_index(static_cast<std::ptrdiff_t>(i) + a, 0, n);
        const auto e = clamp_index(static_cast<std::ptrdiff_t>(i) + b, s, n);
        return std::pair{s, e};
    };
    // Returns NaN when the window holds no number; the callers turn that into a neutral 0.
    const auto largest = [&](std::pair<std::size_t, std::size_t> w) {
        return numeric::max_ignoring_nan(std::span<const float>(L).subspan(w.first, w.second - w.first),
                                         numeric::nan_f);
    };
    const auto mean_high = [&](std::pair<std::size_t, std::size_t> w) {
        if (w.second <= w.first) return 0.0f;
        float sum = 0.0f;
        for (std::size_t j = w.first; j < w.second; ++j) sum += at(frames.high_band_share, j);
        return sum / static_cast<float>(w.second - w.first);
    };
    // The window settings are converted once here, since they are the same for each frame. In the
    // loudness and context pairs `first` is the near distance from the frame and `second` the far
    // one.
    const std::ptrdiff_t slope = d(config.slope_ms), l0 = d(config.loud_ms.first), l1 = d(config.loud_ms.second),
                         c0 = d(config.context_ms.first), c1 = d(config.context_ms.second), v = d(config.voicing_ms);
    const auto row_at = [&](std::size_t i) {
        FeatureRow r{};
        const float p = at(frames.confidence, i);
        const float pc = numeric::clamp(p, 0.0f, 1.0f);
        r[0] = L[i];
        r[1] = L[i] - Lmax;
        r[2] = at(frames.high_band_share, i);
        r[3] = at(frames.flatness, i);
        // Dividing by the phrase's own percentile makes flux comparable between quiet and loud
        // recordings.
        r[4] = at(frames.flux, i) / reference;
        r[5] = p;
        r[6] = voiced(i);
        r[7] = eighth ? frames.zero_crossing_rate[i] : 0.0f;
        // The log odds of low confidence. The 0.01 terms bound it to about ±4.6: confidence 1
        // gives log(0.01 / 1.01), 0.5 gives 0. The clamped `pc` is needed because a value above
        // 1.01 would make the argument negative; r[5] keeps the raw value.
        r[8] = std::log((1.0f - pc + 0.01f) / (pc + 0.01f));
        // At the phrase ends one of the two indices is clamped, so the difference spans a shorter
        // distance there instead of reading outside L.
        r[9] = L[clamp_index(static_cast<std::ptrdiff_t>(i) + slope, 0, n - 1)] -
               L[clamp_index(static_cast<std::ptrdiff_t>(i) - slope, 0, n - 1)];
        const auto lb = before(i, l1, l0), la = after(i, l0, l1);
        const float mb = lb.second > lb.first ? largest(lb) : numeric::nan_f;
        const float ma = la.second > la.first ? largest(la) : numeric::nan_f;
        // Positive when the surroundings are louder than this frame, that is, when the frame sits
        // in a dip. Stays 0 when that side has no frames, as at the first and last frame.
        r[10] = lb.second > lb.first && !std::isnan(mb) ? mb - L[i] : 0.0f;
        r[11] = la.second > la.first && !std::isnan(ma) ? ma - L[i] : 0.0f;
        r[12] = mean_high(before(i, c1, c0));
        r[13] = mean_high(after(i, c0, c1));
        // A negative first distance turns the forward window into the centred one [i - v, i + v).
        // When v rounds to 0 the window is empty and r[14] keeps its initial 0.
        const auto vw = after(i, -v, v);
        if (vw.second > vw.first) {
            float sum = 0.0f;
            for (std::size_t j = vw.first; j < vw.second; ++j) sum += voiced(j);
            r[14] = sum / static_cast<float>(vw.second - vw.first);
        }
        return r;
    };
    // `row_at` only reads the captured data and depends on nothing but its index, which is what
    // allows rows to be computed in parallel and in any order.
    return frame_map::map_frames(n, config.parallel_frames, row_at);
}

// The model is compiled once and shared by all frames; each logit then passes through `logistic`,
// giving values between 0 and 1, with a logit of 0 at 0.5.
std::vector<float> scores(const Frames& frames, const SibilantConfig& config) {
    const auto rows = features(frames, config);
    const boundary::CompiledModel model(config.model, feature_count);
    return frame_map::map_frames(rows.size(), config.parallel_frames,
                                 [&](std::size_t i) { return logistic(model.logit(rows[i])); });
}

// Frame k is a Hann window centred on sample k · hop. Its share is the energy in the sibilant band
// over that below 12 kHz, and its level is the band energy in dB. `refine_spans` relies on this
// centring when it turns frame k into k · edge_hop_s seconds.
EdgeCurve edge_curve(std::span<const float> audio, std::uint32_t sample_rate, const SibilantConfig& config) {
    const double rate = static_cast<double>(sample_rate);
    // The 1e-6 keeps a product that lands just below a whole number from losing a sample to
    // truncation. The minimum of 1 protects the division by `hop` below.
    const std::size_t hop = std::max<std::size_t>(1, numeric::saturating_cast<std::size_t>(rate * config.edge_hop_s + 1e-6));
    const std::size_t window =
        std::max<std::size_t>(2, numeric::saturating_cast<std::size_t>(rate * config.edge_window_s + 1e-6));
    // The transform runs on the next power of two, so a window of 441 samples is zero-padded to
    // 512.
    const std::size_t size = std::bit_ceil(window);
    const auto hann = zandrel_vocrest_math::window::hann(window);
    // The extra frame covers the end: 1000 samples at hop 100 give 11 frames, centred on 0 to
    // 1000. Empty audio still gives one frame.
    const std::size_t frames = audio.size() / hop + 1;
    EdgeCurve curve;
    curve.share.assign(frames, 0.0f);
    curve.level_db.assign(frames, 0.0f);
    constexpr std::size_t block = 4096;
    const std::size_t blocks = (frames + block - 1) / block;
    const auto n = static_cast<std::int64_t>(audio.size());
    // The bins of the sibilant band [4000, 10000) Hz and of [0, 12000) Hz, found once.
    std::size_t high_from = size / 2 + 1, high_to = 0, total_to = 0;
    // At 48000 Hz and size 512 the bins are 93.75 Hz apart, so the band is bins 43 to 106 and the
    // total covers bins 0 to 127. The `_to` values are exclusive.
    for (std::size_t j = 0; j <= size / 2; ++j) {
        const double f = static_cast<double>(j) * rate / static_cast<double>(size);
        if (f >= 4000.0 && f < 10000.0) {
            high_from = std::min(high_from, j);
            high_to = j + 1;
        }
        if (f < 12000.0) total_to = j + 1;
    }
    // At sample rates below 8 kHz no bin reaches the band. These two steps then set both bounds to
    // `total_to`, so the band loop is empty and the three loops below still cover each bin exactly
    // once.
    high_from = std::min(high_from, total_to);
    high_to = std::clamp(high_to, high_from, total_to);
    const auto energy = [](const zandrel_vocrest_math::fft::Complex& c) {
        return static_cast<double>(c.re) * c.re + static_cast<double>(c.im) * c.im;
    };
    const auto run_block = [&](std::size_t b) {
        // Each block owns its transform and buffers, because blocks may run at the same time. They
        // write to `curve` without locking, since each block fills a separate range of k.
        zandrel_vocrest_math::fft::RealFft fft(size);
        std::vector<float> buffer(size, 0.0f);   // zero past the window for good
        std::vector<zandrel_vocrest_math::fft::Complex> spectrum(fft.bins());
        // A long source's pages are dropped behind the block's frames as they go: the blocks
        // on every core side by side would otherwise hold a few megabytes each.
        const std::size_t block_start = std::min(audio.size(), b * block * hop);
        zandrel_vocrest_math::mapped_pages::ReleaseBehind read(audio.subspan(block_start),
                                                               zandrel_vocrest_math::mapped_pages::run_step);
        for (std::size_t k = b * block; k < std::min(frames, (b + 1) * block); ++k) {
            const std::int64_t start = static_cast<std::int64_t>(k * hop) - static_cast<std::int64_t>(window / 2);
            // The first frames of a block reach back by half a window to before `block_start`.
            // Without this test the unsigned difference would wrap.
            if (start > static_cast<std::int64_t>(block_start))
                read.passed(static_cast<std::size_t>(start) - block_start);
            if (start >= 0 && start + static_cast<std::int64_t>(window) <= n) {
                window_frame(audio.data() + start, hann.data(), buffer.data(), window);
            } else {
                // Windows that overhang either end of the audio treat the outside samples as zero.
                // This slower path is needed only near the ends.
                for (std::size_t i = 0; i < window; ++i) {
                    const std::int64_t at = start + static_cast<std::int64_t>(i);
                    buffer[i] = at >= 0 && at < n ? audio[static_cast<std::size_t>(at)] * hann[i] : 0.0f;
                }
            }
            fft.forward(buffer, spectrum);
            // The sibilant band lies inside [0, 12000) Hz; both sums run in bin order.
            double high = 0.0, total = 0.0;
            for (std::size_t j = 0; j < high_from; ++j) total += energy(spectrum[j]);
            for (std::size_t j = high_from; j < high_to; ++j) {
                const double e = energy(spectrum[j]);
                high += e;
                total += e;
            }
            for (std::size_t j = high_to; j < total_to; ++j) total += energy(spectrum[j]);
            // The small constant makes digital silence come out as share 0 and level -180 dB
            // instead of 0 / 0 and minus infinity.
            curve.share[k] = static_cast<float>(high / (total + 1e-18));
            curve.level_db[k] = static_cast<float>(10.0 * std::log10(high + 1e-18));
        }
        read.passed(std::min(frames, (b + 1) * block) * hop - block_start);
    };
    if (config.parallel_frames) {
        zandrel_vocrest_math::pool::parallel_for(blocks, run_block);
    } else {
        zandrel_vocrest_math::denormal::DenormalGuard flush_to_zero;
        for (std::size_t b = 0; b < blocks; ++b) run_block(b);
    }
    return curve;
}

// Returns spans in time order with gaps of at most 1 ms closed. The total order keeps the sort
// well defined even with NaN times, and sorting must come first because `std::unique` removes only
// neighbouring duplicates.
std::vector<Seconds> join_touching(std::vector<Seconds> spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const Seconds& a, const Seconds& b) {
        if (numeric::total_cmp(a.start, b.start) != 0) return numeric::total_cmp(a.start, b.start) < 0;
        return numeric::total_cmp(a.end, b.end) < 0;
    });
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    std::vector<Seconds> out;
    for (const Seconds& s : spans) {
        if (!out.empty() && s.start - out.back().end <= 0.001) {
            // The larger end is kept because a span can lie inside the previous one: [0, 1]
            // followed by [0.2, 0.5] stays [0, 1].
            out.back().end = numeric::nan_max(out.back().end, s.end);
        } else {
            out.push_back(s);
        }
    }
    return out;
}

// Finds ranges of high share on the edge curve independently of the input, then uses the input
// spans only to choose among them. A confirmed span is therefore replaced by the ranges near it,
// not adjusted in place.
std::vector<Seconds> refine_spans(std::span<const Seconds> spans, const EdgeCurve& curve, const SibilantConfig& config) {
    const std::size_t n = std::min(curve.share.size(), curve.level_db.size());
    const double hop = config.edge_hop_s;
    // 1. Smoothed level.
    std::vector<float> v(n);
    // The half width of the moving average, which always covers an odd number of frames: settings
    // of 4 and 5 both average five.
    const std::size_t r = static_cast<std::size_t>(config.edge_smooth_frames / 2);
    for (std::size_t k = 0; k < n; ++k) {
        float sum = 0.0f;
        // Past the ends the first or last level is repeated, so the divisor 2r + 1 is right for
        // each frame.
        for (std::ptrdiff_t j = -static_cast<std::ptrdiff_t>(r); j <= static_cast<std::ptrdiff_t>(r); ++j)
            sum += curve.level_db[clamp_index(static_cast<std::ptrdiff_t>(k) + j, 0, n - 1)];
        v[k] = sum / static_cast<float>(2 * r + 1);
    }
    const auto gap = numeric::round_to<std::int64_t>(config.merge_gap_s / hop);
    const auto min_len = numeric::round_to<std::int64_t>(config.edge_min_s / hop);
    // 3. Hysteresis on the share of the audible frames.
    const std::vector<float> share = audible_share(curve, n);
    // A range opens at `hi` and closes below `lo`, so a share that wavers around one value does
    // not split it.
    const float hi = config.edge_ratio, lo = config.edge_ratio - config.edge_hysteresis;
    struct Range {
        std::int64_t s, e;
    };
    std::vector<Range> edge;
    std::optional<std::int64_t> open;
    for (std::size_t k = 0; k < n; ++k) {
        const float s = share[k];
        if (!open) {
            if (s >= hi) {
                // The start is walked back to the first frame of the run at or above `lo`. With hi
                // 0.5 and lo 0.4, shares 0.1, 0.45, 0.6, 0.42, 0.3 open at frame 2, move back to 1
                // and close at 4, giving [1, 4).
                std::size_t start = k;
                while (start > 0 && share[start - 1] >= lo) --start;
                open = static_cast<std::int64_t>(start);
            }
        } else if (s < lo) {
            edge.push_back({*open, static_cast<std::int64_t>(k)});
            open.reset();
        }
    }
    // A range still open when the curve ends is closed there, or a sibilant at the very end would
    // be lost.
    if (open) edge.push_back({*open, static_cast<std::int64_t>(n)});
    // 4. Join close spans, 5. drop short ones.
    std::vector<Range> joined;
    for (const Range& e : edge) {
        if (!joined.empty() && e.s - joined.back().e <= gap) {
            joined.back().e = e.e;
        } else {
            joined.push_back(e);
        }
    }
    // Runs after joining, so that short pieces close to each other can survive as one range.
    std::erase_if(joined, [&](const Range& e) { return e.e - e.s < min_len; });
    // 6. Half-level edges.
    if (config.edge_half_level && n > 0) {
        const std::int64_t side = std::max<std::int64_t>(1, numeric::round_to<std::int64_t>(config.edge_side_s / hop));
        const std::int64_t limit = 2 * side;
        const auto sn = static_cast<std::int64_t>(n);
        // Clips the range to the curve and returns NaN when nothing numeric is in it.
        const auto extreme = [&](std::int64_t a, std::int64_t b, bool largest) {
            float best = numeric::nan_f;
            for (std::int64_t k = std::max<std::int64_t>(a, 0); k < std::min(b, sn); ++k)
                best = largest ? numeric::nan_max(best, v[static_cast<std::size_t>(k)])
                               : numeric::nan_min(best, v[static_cast<std::size_t>(k)]);
            return best;
        };
        for (Range& e : joined) {
            float peak = extreme(e.s, e.e, true);
            if (std::isnan(peak)) peak = -std::numeric_limits<float>::infinity();
            // Each minimum is searched up to `side` frames outward, plus the outermost frame of
            // the range itself, so the search is not empty when the range touches an end of the
            // curve.
            const float left_min = extreme(std::max<std::int64_t>(0, e.s - side), std::min(sn, e.s + 1), false);
            const float right_min = extreme(e.e - 1, std::min(sn, e.e + side), false);
            // Halfway in dB between peak and outside minimum: a peak of -20 and a minimum of -50
            // give -35. The edges then move outward, never inward, while the smoothed level stays
            // at or above that value, by at most `limit` frames.
            const float left_half = (left_min + peak) / 2.0f, right_half = (peak + right_min) / 2.0f;
            std::int64_t moved = 0;
            while (moved < limit && moved < e.s && v[static_cast<std::size_t>(e.s - 1 - moved)] >= left_half) ++moved;
            const std::int64_t new_start = e.s - moved;
            moved = 0;
            while (moved < limit && e.e + moved < sn && v[static_cast<std::size_t>(e.e + moved)] >= right_half) ++moved;
            e.e += moved;
            e.s = new_start;
        }
    }
    // 7. Edge spans in seconds.
    std::vector<Seconds> edges;
    for (const Range& e : joined) {
        const Seconds s{static_cast<double>(e.s) * hop, static_cast<double>(e.e) * hop};
        // The minimum length is tested again in seconds because the frame count was rounded. A
        // minimum of 0.012 s at a 0.005 s hop rounds to 2 frames, yet 2 frames last only 0.010 s.
        // The 1e-9 absorbs floating-point error.
        if (s.end - s.start >= config.edge_min_s - 1e-9) edges.push_back(s);
    }
    // 8. Breath test and confirmation of each input span.
    std::vector<Seconds> out;
    for (const Seconds& span : spans) {
        if (span.end - span.start >= config.breath_min_s && n > 0) {
            const std::size_t i = std::min(n - 1, numeric::round_to<std::size_t>(span.start / hop));
            // Keeping j at or above i means at least one frame is counted, so the division below
            // never has a zero divisor, even for a span past the end of the curve.
            const std::size_t j = std::max(i, std::min(n - 1, numeric::round_to<std::size_t>(span.end / hop)));
            std::size_t high = 0;
            for (std::size_t k = i; k <= j; ++k) high += share[k] >= config.edge_ratio ? 1 : 0;
            // A long span with too few high-share frames is taken for breath and dropped before it
            // can be confirmed. With a limit of 0.3, 20 high frames out of 100 drop it.
            if (static_cast<double>(high) / static_cast<double>(j - i + 1) < static_cast<double>(config.breath_max_share))
                continue;
        }
        bool confirmed = false;
        // There is no break, as one span may cover several ranges. Neighbouring spans can also
        // pick the same range twice; `join_touching` removes such repeats at the end.
        for (const Seconds& e : edges)
            if (e.start < span.end + config.edge_search_s && e.end > span.start - config.edge_search_s) {
                out.push_back(e);
                confirmed = true;
            }
        if (!confirmed && !config.edge_drop_unconfirmed) out.push_back(span);
    }
    return join_touching(std::move(out));
}

SampleSpan to_samples(const Seconds& s, std::uint32_t sample_rate) {
    const double rate = static_cast<double>(sample_rate);
    return SampleSpan::make(numeric::round_to<std::int64_t>(s.start * rate), numeric::round_to<std::int64_t>(s.end * rate));
}

void apply_edge_rule(std::vector<Note>& notes, std::vector<SampleSpan>& spans, std::span<const float> audio,
                     std::uint32_t sample_rate, const SibilantConfig& config) {
    // Returns before anything is changed, so the spans and the notes' lists stay as they were when
    // refinement is off or the rate is zero.
    if (!config.edge_refine || sample_rate == 0) return;
    const EdgeCurve curve = edge_curve(audio, sample_rate, config);
    std::vector<Seconds> seconds;
    const double rate = static_cast<double>(sample_rate);
    for (const SampleSpan& s : spans)
        seconds.push_back({static_cast<double>(s.start) / rate, static_cast<double>(s.end) / rate});
    const auto refined = refine_spans(seconds, curve, config);
    spans.clear();
    for (const Seconds& s : refined) spans.push_back(to_samples(s, sample_rate));
    // The lists held by the notes were cut from the old spans and must be rebuilt from the refined
    // ones.
    assign_spans_to_notes(notes, spans);
}

// Clips each span to the note: a note [100, 200) and a span [180, 250) give [180, 200). A span
// across two notes appears in both, and one that merely touches a note is left out. Clearing first
// lets this be called repeatedly.
void assign_spans_to_notes(std::vector<Note>& notes, std::span<const SampleSpan> spans) {
    for (Note& note : notes) {
        note.analysed.sibilants.clear();
        for (const SampleSpan& s : spans)
            if (s.start < note.span.end && note.span.start < s.end)
                note.analysed.sibilants.push_back(
                    SampleSpan{std::max(s.start, note.span.start), std::min(s.end, note.span.end)});
    }
}

void start_notes_at_sibilant_ends(std::vector<Note>& notes, std::span<const SampleSpan> spans,
                                  std::uint32_t sample_rate, const SibilantConfig& config) {
    // Written as a negated comparison so that a NaN setting also disables the step.
    if (!(config.start_at_end_s > 0.0) || spans.empty()) return;
    const auto gap = numeric::saturating_cast<std::int64_t>(config.start_at_end_s * static_cast<double>(sample_rate));
    for (std::size_t i = 0; i < notes.size(); ++i) {
        Note& note = notes[i];
        if (note.analysed.plausibility <= 0.0f) continue;
        std::optional<std::int64_t> h;
        for (const SampleSpan& s : spans) {
            // Only spans that end before the note, by at most `gap` samples, qualify, and the
            // latest end wins. For a start at 1000, a gap of 200 and ends at 850 and 950, the note
            // starts at 950.
            const std::int64_t before = note.span.start - s.end;
            if (before > 0 && before <= gap) h = h ? std::max(*h, s.end) : s.end;
        }
        if (!h) continue;
        if (*h < note.span.end) note.span.start = *h;
        // The start has moved earlier and may now lie inside the previous note, so that note is
        // cut at the same sample to prevent an overlap. This relies on the notes being in time
        // order.
        if (i > 0 && notes[i - 1].span.start < *h && *h < notes[i - 1].span.end) notes[i - 1].span.end = *h;
    }
}

// Removes a note only if it is implausible, holds no sibilant and is long. `assign_spans_to_notes`
// must have run before, since a list not yet filled looks the same as a note without sibilants.
void drop_breath_notes(std::vector<Note>& notes, std::uint32_t sample_rate, const SibilantConfig& config) {
    if (sample_rate == 0) return;
    const double rate = static_cast<double>(sample_rate);
    std::erase_if(notes, [&](const Note& note) {
        const double seconds = static_cast<double>(note.span.end - note.span.start) / rate;
        return note.analysed.plausibility <= 0.0f && note.analysed.sibilants.empty() && seconds >= config.breath_min_s;
    });
}

}  // namespace zandrel_vocrest_analysis::sibilant
