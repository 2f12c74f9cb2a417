/*
 * Turns rows of per-bin pitch salience into up to three pitch peaks and an entropy, then uses them
 * to steer a lag-based pitch tracker. frame_from_row builds one SpeechFrame per row, and
 * SpeechPosterior::at reads a blended frame at a given time. add_candidates edits the lag list
 * with that frame, and pull_costs then raises the costs of lags far from its strongest peak.
 * Pitches are in Hz and candidates are lags in samples, so sample_rate converts between them.
 */
#include "zandrel_vocrest_analysis/fusion.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::fusion {

namespace num = zandrel_vocrest_math::numeric;

namespace {

// Signed distance, 12 per octave. Swapping the arguments only flips the sign, so callers that take
// fabs can compare lags or pitches alike.
float semitones(float a, float b) { return 12.0f * std::log2(a / b); }

}  // namespace

// Cents are relative to 10 Hz, matching the conversion in frame_from_row: bin 0 is about 32.7 Hz
// and bin 359 about 1975.5 Hz.
double bin_cents(std::size_t bin) {
    return 2051.1487 + static_cast<double>(bin) * 7100.1406 / 359.0;
}

float normalised_entropy(std::span<const float> row) {
    if (row.empty()) return 1.0f;
    float total = 0.0f;
    for (float v : row) total += v;
    // A row without mass counts as fully uncertain, like an empty one; the negated test also
    // catches a NaN total.
    if (!(total > 1e-9f)) return 1.0f;
    float h = 0.0f;
    for (float v : row) {
        const float p = v / total;
        if (p > 1e-12f) h -= p * std::log(p);
    }
    // A uniform row of 360 bins gives about 1, because ln 360 is about 5.886; a single spike gives
    // 0.
    return h / 5.886104f;
}

SpeechFrame frame_from_row(std::span<const float> row) {
    SpeechFrame frame;
    frame.entropy = normalised_entropy(row);
    const std::size_t n = row.size();
    std::vector<std::size_t> peaks;
    for (std::size_t b = 0; b < n; ++b) {
        const float right = b + 1 < n ? row[b + 1] : 0.0f;
        // The strict rise on the left makes a flat top yield just its first bin.
        const bool rises = b == 0 ? row[0] > 0.0f : row[b] > row[b - 1];
        if (row[b] >= right && rises) peaks.push_back(b);
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [&](std::size_t a, std::size_t b) { return row[a] > row[b]; });
    std::size_t accepted[3];
    std::size_t count = 0;
    for (std::size_t v : peaks) {
        if (count == 3) break;
        bool far = true;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t d = v > accepted[k] ? v - accepted[k] : accepted[k] - v;
            // Accepted peaks lie at least 5 bins apart, and stronger ones win because they come
            // first.
            if (d <= 4) far = false;
        }
        if (far) accepted[count++] = v;
    }
    for (std::size_t l = 0; l < count; ++l) {
        const std::size_t v = accepted[l];
        const std::size_t lo = v >= 4 ? v - 4 : 0;
        const std::size_t hi = std::min(v + 4, n - 1);
        // The salience-weighted mean over up to 4 bins each side places the pitch between bins.
        double weighted = 0.0, weights = 0.0;
        for (std::size_t b = lo; b <= hi; ++b) {
            weighted += static_cast<double>(row[b]) * bin_cents(b);
            weights += row[b];
        }
        const double mean = weighted / std::max(weights, 1e-9);
        frame.pitch[l] = static_cast<float>(10.0 * std::exp2(mean / 1200.0));
        frame.salience[l] = row[v];
    }
    return frame;
}

std::optional<SpeechFrame> SpeechPosterior::at(double seconds) const {
    if (frames.empty()) return std::nullopt;
    // Frame k is centred at 0.005 + 0.01k seconds, so 0.018 s gives position 1.3: frame 1 blended
    // 30% towards frame 2.
    const double position = (seconds - 0.005) / 0.01;
    if (position <= 0.0) return frames.front();
    const double k_floor = std::floor(position);
    const std::size_t last = frames.size() - 1;
    // This also guarantees that frames[k + 1] exists below.
    if (k_floor >= static_cast<double>(last)) return frames.back();
    const std::size_t k = static_cast<std::size_t>(k_floor);
    const float d = static_cast<float>(position - k_floor);
    const SpeechFrame& a = frames[k];
    const SpeechFrame& b = frames[k + 1];
    SpeechFrame out = d < 0.5f ? a : b;
    out.salience[0] = a.salience[0] + (b.salience[0] - a.salience[0]) * d;
    out.entropy = a.entropy + (b.entropy - a.entropy) * d;
    // Pitch is interpolated geometrically, and only for moves under 100 cents; across a larger
    // jump the nearer frame's pitch stays, avoiding a value between two notes.
    if (a.pitch[0] > 0.0f && b.pitch[0] > 0.0f &&
        std::fabs(1200.0f * std::log2(b.pitch[0] / a.pitch[0])) < 100.0f) {
        out.pitch[0] = a.pitch[0] * std::pow(b.pitch[0] / a.pitch[0], d);
    }
    return out;
}

void add_candidates(std::vector<frames::Candidate>& candidates, const SpeechFrame& s,
                    std::uint32_t sample_rate, const FusionConfig& fusion) {
    const float rate = static_cast<float>(sample_rate);
    if (fusion.replace_yin) candidates.clear();
    // Snapping runs before the merge test, so that test sees the moved lags.
    if (fusion.snap_semitones > 0.0f && s.salience[0] >= fusion.min_peak_salience &&
        s.pitch[0] > 0.0f) {
        const float l1 = rate / s.pitch[0];
        for (auto& c : candidates)
            if (std::fabs(semitones(c.lag, l1)) < fusion.snap_semitones) c.lag = l1;
    }
    for (int l = 0; l < 3; ++l) {
        const float pitch = s.pitch[l];
        const float salience = s.salience[l];
        if (!(pitch > 0.0f) || !(salience >= fusion.min_peak_salience)) continue;
        // Peaks added earlier in this loop count too.
        const bool near = std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) {
            return std::fabs(semitones(rate / c.lag, pitch)) < fusion.merge_semitones;
        });
        if (!near)
            candidates.push_back({rate / pitch, fusion.candidate_dip_floor +
                                                    (1.0f - salience) * fusion.candidate_dip_slope});
    }
}

void pull_costs(std::span<float> costs, std::span<const frames::Candidate> candidates,
                const SpeechFrame& s, std::uint32_t sample_rate, const FusionConfig& fusion) {
    if (!(fusion.pull_weight > 0.0f) || candidates.empty() || !(s.pitch[0] > 0.0f)) return;
    const float rate = static_cast<float>(sample_rate);
    const std::size_t n = std::min(costs.size(), candidates.size());
    for (std::size_t k = 0; k < n; ++k) {
        const float d = std::fabs(semitones(rate / candidates[k].lag, s.pitch[0]));
        // The 3-semitone cap bounds the penalty: an octave error with weight 0.1 and salience 0.8
        // adds 0.24, not 0.96.
        costs[k] += num::nan_min(d, 3.0f) * fusion.pull_weight * s.salience[0];
    }
}

}  // namespace zandrel_vocrest_analysis::fusion
