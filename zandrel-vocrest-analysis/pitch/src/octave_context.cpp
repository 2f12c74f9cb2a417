/*
 * Raises short voiced runs that sit about an octave below their neighbours. The f0 track is cut
 * into voiced runs with a median in cents, and a short run close to a neighbour is compared with
 * that neighbour's median. A run that looks an octave low must also have enough candidates near
 * twice its f0, with low enough scores, before it is picked. The medians are taken before anything
 * is rewritten, so raising one run does not change how the next is judged. The track is changed in
 * place and the number of raised runs is returned.
 */
#include "zandrel_vocrest_analysis/octave_context.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zandrel_vocrest_analysis::octave_context {

namespace {

struct Run {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
    double median_cents = 0.0;
};

// NaN, infinities, zero and negative values all end a run, so the logarithms below see only
// positive finite values.
bool voiced(float f) { return std::isfinite(f) && f > 0.0f; }

std::vector<Run> voiced_runs(std::span<const float> f0) {
    std::vector<Run> runs;
    std::vector<double> cents;
    std::size_t i = 0;
    while (i < f0.size()) {
        if (!voiced(f0[i])) {
            ++i;
            continue;
        }
        Run run;
        run.start = i;
        cents.clear();
        while (i < f0.size() && voiced(f0[i])) {
            cents.push_back(1200.0 * std::log2(static_cast<double>(f0[i])));
            ++i;
        }
        run.end = i;
        std::sort(cents.begin(), cents.end());
        // For an even count this is the upper middle value: of four, the third smallest. The list
        // has at least one entry, because the frame that opened the run is voiced.
        run.median_cents = cents[cents.size() / 2];
        runs.push_back(run);
    }
    return runs;
}

}  // namespace

// Picks the candidate nearest to twice f0 and returns its frequency and score; on a tie the
// earlier one stays. At 48000 Hz with f0 110, the target is 220, and lag 218 gives 220.18 Hz,
// about 1.4 cents away.
std::optional<std::pair<double, double>> up_candidate(std::span<const frames::Candidate> candidates,
                                                      const OctaveContextConfig& config,
                                                      double sample_rate, double f0) {
    std::optional<std::pair<double, double>> best;
    double best_distance = 0.0;
    const double target = 2.0 * f0;
    for (const auto& c : candidates) {
        const double frequency = sample_rate / static_cast<double>(c.lag);
        const double distance = std::fabs(1200.0 * std::log2(frequency / target));
        // Written as a negated test so that a NaN distance is rejected too.
        if (!(distance <= config.up_tolerance_cents)) continue;
        if (!best || distance < best_distance) {
            best = std::pair{frequency, static_cast<double>(c.score)};
            best_distance = distance;
        }
    }
    return best;
}

std::size_t fix_octave_dips(std::span<float> f0, const frames::CandidateLists& candidates,
                            const OctaveContextConfig& config, double frame_seconds,
                            double sample_rate) {
    if (!config.enabled) return 0;
    const std::vector<Run> runs = voiced_runs(f0);
    std::vector<std::size_t> chosen;
    std::vector<double> up_scores;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        const std::size_t length = run.end - run.start;
        if (!(static_cast<double>(length) * frame_seconds < config.max_run_seconds)) continue;
        const bool has_previous =
            r > 0 && static_cast<double>(run.start - runs[r - 1].end) * frame_seconds <=
                         config.neighbor_gap_seconds;
        const bool has_next =
            r + 1 < runs.size() && static_cast<double>(runs[r + 1].start - run.end) *
                                           frame_seconds <=
                                       config.neighbor_gap_seconds;
        if (!has_previous && !has_next) continue;
        double reference;
        // The lower neighbour decides. With neighbours at 5700 and 6900 cents and a run at 5700,
        // the difference is 0 and the run stays; the higher one would have made it look like a
        // dip.
        if (has_previous && has_next)
            reference = std::min(runs[r - 1].median_cents, runs[r + 1].median_cents);
        else
            reference = has_previous ? runs[r - 1].median_cents : runs[r + 1].median_cents;
        if (!(std::fabs(reference - run.median_cents - 1200.0) <= config.octave_tolerance_cents))
            continue;
        up_scores.clear();
        for (std::size_t i = run.start; i < run.end && i < candidates.size(); ++i) {
            const auto list = candidates[i];
            if (list.empty()) continue;
            if (auto up = up_candidate(list, config, sample_rate, f0[i])) up_scores.push_back(up->second);
        }
        const std::size_t t = up_scores.size();
        // The share is of the whole run, so frames without candidates count against it: 6 hits in
        // 10 frames give 0.6.
        if (t == 0 || !(static_cast<double>(t) / static_cast<double>(length) >= config.min_up_share))
            continue;
        std::sort(up_scores.begin(), up_scores.end());
        if (!(up_scores[t / 2] <= config.max_up_dip)) continue;
        chosen.push_back(r);
    }
    for (std::size_t r : chosen) {
        for (std::size_t i = runs[r].start; i < runs[r].end; ++i) {
            const double f = f0[i];
            std::optional<std::pair<double, double>> up;
            if (i < candidates.size()) up = up_candidate(candidates[i], config, sample_rate, f);
            // Frames without a matching candidate are doubled, so the whole run moves up and no
            // frame is left an octave below the rest.
            f0[i] = static_cast<float>(up ? up->first : 2.0 * f);
        }
    }
    return chosen.size();
}

}  // namespace zandrel_vocrest_analysis::octave_context
