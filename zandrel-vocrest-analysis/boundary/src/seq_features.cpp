// The nine extra features of the sequence scorers and the sequence network's scores.
#include "zandrel_vocrest_analysis/seq_features.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "network_cell.h"
#include "series.h"
#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_nn/boundary.h"

namespace zandrel_vocrest_analysis::seq_features {

namespace numeric = zandrel_vocrest_math::numeric;
namespace bd = boundary::detail;
using zandrel_vocrest_nn::boundary_net::BoundaryNet;

namespace {

// Separate from the v4 network's cell, so installing or using one leaves the other unsettled.
detail::NetworkCell<BoundaryNet>& net_cell() {
    static detail::NetworkCell<BoundaryNet> cell;
    return cell;
}

const BoundaryNet* network() {
    return net_cell().get([] { return BoundaryNet::embedded(); });
}

double mel_of(double f) { return 2595.0 * std::log10(1.0 + f / 700.0); }

/// Extra feature 0: spectral-envelope change in dB from the mean cepstra before and after.
std::vector<float> envelope_change(const Frames& frames, const SeqFeatureConfig& seq, double fps) {
    const std::size_t n = frames.size();
    std::vector<float> out(n, 0.0f);
    // Needs one cepstral row per frame; otherwise the feature stays zero throughout.
    if (frames.mfcc.size() != n || n == 0 || frames.mfcc.front().empty()) return out;
    const std::size_t K = frames.mfcc.front().size();
    const double lo = mel_of(seq.mel_range_hz.first), hi = mel_of(seq.mel_range_hz.second);
    std::vector<std::vector<float>> weights;
    for (std::uint64_t b = 0; b < seq.mel_bands; ++b) {
        const double c = lo + (hi - lo) * static_cast<double>(b + 1) / static_cast<double>(seq.mel_bands + 1);
        const double centre = 700.0 * (std::pow(10.0, c / 2595.0) - 1.0);
        // Only bands centred inside `envelope_band_hz` count, though the spacing and the cosines
        // still follow all `mel_bands`.
        if (!(seq.envelope_band_hz.first <= centre && centre <= seq.envelope_band_hz.second)) continue;
        std::vector<float> w(K);
        // Cosines that turn cepstral coefficients back into this band's level. The order starts at
        // 1, so column 0 is taken as the first-order coefficient, not as a constant term.
        for (std::size_t k = 0; k < K; ++k)
            w[k] = static_cast<float>(std::cos(static_cast<double>(k + 1) * std::numbers::pi *
                                               (static_cast<double>(b) + 0.5) / static_cast<double>(seq.mel_bands)));
        weights.push_back(std::move(w));
    }
    if (weights.empty()) return out;
    const auto h = static_cast<std::size_t>(std::max<std::ptrdiff_t>(1, boundary::frames_of_ms(seq.envelope_ms, fps)));
    for (std::size_t i = 0; i < n; ++i) {
        // The windows are [i − h, i) and [i, i + h), cut at the ends. At frame 0 the first is
        // empty and its mean is zero, so the value there measures the second mean alone.
        const auto before = mean_cepstrum(frames.mfcc, n, i >= h ? i - h : 0, i, K);
        const auto after = mean_cepstrum(frames.mfcc, n, i, i + h, K);
        float sum = 0.0f;
        for (const auto& w : weights) {
            float d = 0.0f;
            for (std::size_t k = 0; k < K; ++k) d += (after[k] - before[k]) * w[k];
            sum += d * d;
        }
        out[i] = std::sqrt(sum / static_cast<float>(std::max<std::size_t>(1, weights.size()))) * 4.3429446f;
    }
    return out;
}

}  // namespace

// An empty range gives zeros. A row shorter than `count` adds nothing to its missing columns but
// still counts in the divisor.
std::vector<float> mean_cepstrum(const zandrel_vocrest_model::FrameRows& rows, std::size_t n, std::size_t lo,
                                 std::size_t hi, std::size_t count) {
    std::vector<float> mean(count, 0.0f);
    const std::size_t a = std::min({lo, n, rows.size()}), b = std::min({hi, n, rows.size()});
    if (b <= a) return mean;
    for (std::size_t r = a; r < b; ++r)
        for (std::size_t k = 0; k < count && k < rows[r].size(); ++k) mean[k] += rows[r][k];
    for (float& v : mean) v /= static_cast<float>(b - a);
    return mean;
}

// Fills the columns in order. The event column comes last because it reads columns 0 and 7 of the
// same frame.
std::vector<ExtraRow> extra_features(const Frames& frames, const SeqFeatureConfig& seq) {
    const std::size_t n = frames.size();
    if (n == 0) return {};
    const double fps = bd::frame_rate(frames);
    const auto F = [&](double ms) { return boundary::frames_of_ms(ms, fps); };
    // F1 is for lengths that must span at least one frame, such as divisors and gaps; F0 lets a
    // window shrink to the frame itself.
    const auto F1 = [&](double ms) { return static_cast<std::size_t>(std::max<std::ptrdiff_t>(1, F(ms))); };
    const auto F0 = [&](double ms) { return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, F(ms))); };
    std::vector<ExtraRow> rows(n, ExtraRow{});

    const auto envelope = envelope_change(frames, seq, fps);
    for (std::size_t i = 0; i < n; ++i) rows[i][0] = envelope[i];

    if (frames.envelope_peaks.size() == n) {
        const std::size_t h = F0(seq.formant_half_ms);
        // The lower bound of 1 keeps the ratios and their logs finite, and the inner max keeps the
        // clamp's bounds in order when the configured limit is below 1. NaN passes through into
        // the feature.
        const auto clamp = [&](float x) { return std::isnan(x) ? x : std::clamp(x, 1.0f, std::max(1.0f, seq.formant_max_hz)); };
        for (std::size_t i = 0; i < n; ++i) {
            // Capping h at n keeps a very large half-width from overflowing the sum.
            const std::size_t a = i >= h ? i - h : 0, c = std::min(i + std::min(h, n), n - 1);
            const float q1 = clamp(frames.envelope_peaks[c].first) / clamp(frames.envelope_peaks[a].first);
            const float q2 = clamp(frames.envelope_peaks[c].second) / clamp(frames.envelope_peaks[a].second);
            // Semitones: a peak going from 500 to 1000 Hz gives 12. The two movements combine as a
            // Euclidean distance.
            const float s1 = 12.0f * std::log2(q1), s2 = 12.0f * std::log2(q2);
            rows[i][1] = std::sqrt(s1 * s1 + s2 * s2);
        }
    }

    const auto rel = bd::relative_db(frames.rms);
    const auto rel_at = [&](std::size_t i) { return i < rel.size() ? rel[i] : 0.0f; };
    {
        const std::size_t w = F0(seq.dip_window_ms);
        for (std::size_t i = 0; i < n; ++i) {
            float top = rel_at(i);
            std::size_t peak = i;
            for (std::size_t k = i >= w ? i - w : 0; k <= i; ++k)
                if (rel_at(k) >= top) {
                    top = rel_at(k);
                    peak = k;
                }
            rows[i][2] = top - rel_at(i);
            rows[i][3] = static_cast<float>(static_cast<double>(i - peak) / fps);
        }
    }
    {
        const std::size_t p = F0(seq.periodicity_ms);
        const auto& per = frames.confidence;
        for (std::size_t i = 0; i < n && i < per.size(); ++i) {
            float H = numeric::nan_f;
            for (std::size_t k = i >= p ? i - p : 0; k <= i; ++k) H = numeric::nan_max(H, per[k]);
            // Drop from the highest confidence in the trailing window to this frame. The
            // comparison below is false for NaN, which therefore gives 0.
            const float d = H - per[i];
            rows[i][4] = d > 0.0f ? d : 0.0f;
        }
    }
    const auto cents = boundary::filled_cents(frames.f0_hz);
    {
        const auto S = boundary::smooth(cents, F0(seq.glide_smooth_ms));
        const std::size_t g = F1(seq.glide_half_ms);
        std::vector<float> rate(n);
        // Smoothed pitch change from g frames before to g after, in cents per second: 40 cents
        // with g = 2 at 100 frames per second is 1000. The divisor stays 2g where the points are
        // clamped at the ends.
        for (std::size_t i = 0; i < n; ++i)
            rate[i] = static_cast<float>(std::fabs(static_cast<double>(S[std::min(i + g, n - 1)] - S[i - std::min(g, i)])) *
                                         fps / static_cast<double>(2 * g));
        for (std::size_t i = 0; i < n; ++i) rows[i][5] = rate[i];
        std::size_t i = 0;
        while (i < n) {
            // Negated so that a NaN rate also counts as outside a glide. The scan below uses the
            // same test, so a run has at least one frame and the loop advances.
            if (!(rate[i] >= seq.glide_min_cents_per_second)) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < n && rate[end] >= seq.glide_min_cents_per_second) ++end;
            const std::size_t length = end - i;
            // Column 6 runs from 0 to 1 across a glide: five frames give 0, 0.25, 0.5, 0.75 and 1.
            // The divisor of 1 for short runs avoids dividing by zero, and a single frame gets 0.
            const float d = length <= 2 ? 1.0f : static_cast<float>(length - 1);
            for (std::size_t k = i; k < end; ++k) rows[k][6] = static_cast<float>(k - i) / d;
            i = end;
        }
    }
    {
        const std::size_t t = F0(seq.step_ms);
        std::vector<double> sums(n + 1, 0.0);
        for (std::size_t i = 0; i < n; ++i) sums[i + 1] = sums[i] + cents[i];
        for (std::size_t i = 0; i < n; ++i) {
            // `after` covers [i, i + t) and `before` covers [i − t, i). An empty window falls back
            // to this frame's own pitch, so a zero length gives no step.
            const std::size_t ahi = std::min(n, i + t), blo = i >= t ? i - t : 0;
            // Float32 window means, as the other window statistics.
            float after = cents[i], before = cents[i];
            if (ahi > i) {
                float s = 0.0f;
                for (std::size_t k = i; k < ahi; ++k) s += cents[k];
                after = s / static_cast<float>(ahi - i);
            }
            if (i > blo) {
                float s = 0.0f;
                for (std::size_t k = blo; k < i; ++k) s += cents[k];
                before = s / static_cast<float>(i - blo);
            }
            // In semitones: means of 6000 and 6200 cents give 2.
            rows[i][7] = std::fabs(after - before) / 100.0f;
        }
    }
    {
        const std::size_t r = F1(seq.event_rise_ms), gap = F1(seq.event_gap_ms);
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < n; ++i) {
            // A level rise, a pitch step or an envelope change is each enough; column 7 goes back
            // to cents for its threshold.
            const bool event = rel_at(i) - rel_at(i - std::min(r, i)) >= seq.event_rise_db ||
                               rows[i][7] * 100.0f >= seq.event_step_cents || rows[i][0] >= seq.event_envelope_db;
            // The gap counts from the last accepted event, so candidates at 10, 12 and 15 with a
            // gap of 5 keep 10 and 15.
            if (event && (!last || i - *last >= gap)) last = i;
            if (!last) {
                rows[i][8] = seq.event_cap_seconds;
            } else {
                const float since = static_cast<float>(static_cast<double>(i - *last) / fps);
                // Without a frame rate the division gives NaN or infinity, and both end up at the
                // cap.
                rows[i][8] = std::isnan(since) ? seq.event_cap_seconds : std::min(seq.event_cap_seconds, since);
            }
        }
    }
    return rows;
}

std::vector<SequenceRow> sequence_features(const Frames& frames, const BoundaryConfig& config,
                                           const SeqFeatureConfig& seq) {
    const auto base = boundary::features(frames, config);
    const auto extra = extra_features(frames, seq);
    const std::size_t n = std::min(base.size(), extra.size());
    std::vector<SequenceRow> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The 26 base features come first and the extras follow; the network gets these rows as
        // they are, so the column order must match its model.
        std::copy_n(base[i].begin(), 26, rows[i].begin());
        std::copy(extra[i].begin(), extra[i].end(), rows[i].begin() + 26);
    }
    return rows;
}

std::vector<float> sequence_scores(const Frames& frames, const BoundaryConfig& config) {
    const auto rows = sequence_features(frames, config, config.seq);
    if (const BoundaryNet* net = network()) {
        auto scored = net->scores(rows);
        // Scores are used only when there is one per frame. An absent network, a failed run or
        // another length all lead to the zeros below.
        if (scored && scored->size() == frames.size()) return std::move(*scored);
    }
    return std::vector<float>(frames.size(), 0.0f);
}

// Settles the cell like any other use, so a model file has to be installed before this is asked.
bool network_available() { return network() != nullptr; }

zandrel_vocrest_math::Result<void> use_network_file(const std::string& path) {
    auto loaded = BoundaryNet::load(path);
    if (!loaded) return zandrel_vocrest_math::fail(loaded.error().message);
    // Refused once the cell is settled, even if the built-in model failed to load then.
    if (!net_cell().install(std::move(*loaded))) return zandrel_vocrest_math::fail("the boundary network was already loaded");
    return {};
}

}  // namespace zandrel_vocrest_analysis::seq_features
