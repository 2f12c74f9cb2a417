/*
 * Brings a beat list whose tempo falls outside a BPM window back towards it. The median beat
 * interval gives the tempo; a slow list gains midpoints, a fast one keeps every k-th beat, and
 * both cases append a sentence to the tracker note. When no remedy fits, the beats come back
 * unchanged.
 */
#include "zandrel_vocrest_analysis/beat_level.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "zandrel_vocrest_analysis/beat_refine.h"

namespace zandrel_vocrest_analysis::beat_level {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    return text.substr(first, last - first + 1);
}

std::string one_decimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

}  // namespace

zandrel_vocrest_model::Beats apply_level(zandrel_vocrest_model::Beats beats, std::uint32_t sample_rate,
                                         const BeatLevelConfig& config) {
    const auto median = beat_refine::median_interval(beats.beats, sample_rate);
    if (!median || !config.enabled) return beats;
    const double bpm = 60.0 / *median;
    if (bpm <= config.max_bpm) {
        // Doubling must not overshoot the upper limit. With a window of 70 to 180, 50 BPM becomes
        // 100; with 100 to 150, 90 BPM stays because 180 is too fast. Downbeats need no change,
        // since every old beat is kept.
        if (!(bpm < config.min_bpm && 2.0 * bpm <= config.max_bpm)) return beats;
        std::vector<std::int64_t> doubled;
        doubled.reserve(beats.beats.size() * 2 - 1);
        for (std::size_t i = 0; i + 1 < beats.beats.size(); ++i) {
            doubled.push_back(beats.beats[i]);
            doubled.push_back((beats.beats[i] + beats.beats[i + 1]) / 2);
        }
        doubled.push_back(beats.beats.back());
        beats.beats = std::move(doubled);
        beats.tracker_note = trimmed(beats.tracker_note + " Midpoints were added: the tracker's " + one_decimal(bpm) +
                                     " BPM is below the window.");
        return beats;
    }
    auto inside = [&](std::uint64_t k) {
        if (k == 0) return false;
        const double t = bpm / static_cast<double>(k);
        return t >= config.min_bpm && t <= config.max_bpm;
    };
    // Logarithmic distance treats equal ratios alike: around a centre of 120, 60 and 240 BPM are
    // equally far. The strict comparison below keeps the earlier listed factor on a tie.
    auto distance = [&](std::uint64_t k) { return std::fabs(std::log((bpm / static_cast<double>(k)) / config.center_bpm)); };
    const auto& factors = config.thin_factors;
    auto first = std::find_if(factors.begin(), factors.end(), inside);
    if (first == factors.end()) return beats;
    std::uint64_t k = *first;
    for (auto it = first + 1; it != factors.end(); ++it)
        if (inside(*it) && distance(*it) < distance(k)) k = *it;

    // The phase makes the first downbeat survive thinning: at index 5 with k = 2 it is 1, keeping
    // beats 1, 3, 5. Without a matching downbeat, counting starts at the first beat.
    std::uint64_t phase = 0;
    if (!beats.downbeats.empty()) {
        const auto at = std::find(beats.beats.begin(), beats.beats.end(), beats.downbeats.front());
        if (at != beats.beats.end()) phase = static_cast<std::uint64_t>(at - beats.beats.begin()) % k;
    }
    std::vector<std::int64_t> kept;
    for (std::size_t i = 0; i < beats.beats.size(); ++i)
        if (i % k == phase) kept.push_back(beats.beats[i]);
    // Later downbeats can fall between kept beats, so they are filtered to keep the downbeats a
    // subset of the beats.
    std::vector<std::int64_t> downbeats;
    for (std::int64_t d : beats.downbeats)
        if (std::find(kept.begin(), kept.end(), d) != kept.end()) downbeats.push_back(d);
    beats.beats = std::move(kept);
    beats.downbeats = std::move(downbeats);
    beats.tracker_note = trimmed(beats.tracker_note + " The beats were thinned to every " + std::to_string(k) +
                                 "th one: the tracker's " + one_decimal(bpm) + " BPM is above the window.");
    return beats;
}

}  // namespace zandrel_vocrest_analysis::beat_level
