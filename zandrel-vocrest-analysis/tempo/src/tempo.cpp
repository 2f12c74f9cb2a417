/*
 * Turns an onset curve into beat and downbeat positions in samples. The audio entry points compute
 * features, run the classic tracker, optionally take in a neural result, and pass both to finish,
 * which picks one and adjusts its beat level. The classic tracker builds its envelopes, gets
 * ranked periods from tempo_select, and places beats for one period after another until at least
 * two remain. It works in frames and converts to samples just before returning. detect_beats
 * starts from ready-made frames and returns the classic result directly.
 */
#include "zandrel_vocrest_analysis/tempo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_analysis/beat_refine.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::tempo {

namespace numeric = zandrel_vocrest_math::numeric;

// ---- onset tracker ----------------------------------------------------------

namespace {

// The three envelopes of one tracking run.
struct Envelopes {
    std::vector<double> env;
    // Carries its own copy of env with the bonus added, so beat placement is drawn to the first
    // onset while the bar grid and the confidence still read the plain env.
    Anchor anchor;
    std::vector<double> smoothed;
};

Envelopes make_envelopes(const beat_features::TrackInput& input, const TempoConfig& config) {
    Envelopes e;
    e.env = onset::onset_envelope(input.onset, numeric::saturating_cast<std::size_t>(config.mean_seconds * input.frame_rate));
    e.anchor = anchored_envelope(config.anchor_bonus, config.anchor_fraction, e.env);
    e.smoothed = tempo_select::smooth_envelope(
        e.env, numeric::round_to<std::size_t>(config.refine_smooth_seconds * input.frame_rate));
    return e;
}

}  // namespace

// Adds the bonus to the first strong frame only. For an empty envelope, no onset found or a bonus
// of zero or less, the result is a plain copy with no anchor assigned.
Anchor anchored_envelope(double bonus, double fraction, std::span<const double> env) {
    Anchor out;
    out.envelope.assign(env.begin(), env.end());
    if (env.empty()) return out;
    const auto first = tempo_select::first_onset(env, fraction);
    if (first && bonus > 0.0) {
        out.anchored = true;
        out.anchor = *first;
        out.envelope[*first] += bonus;
    }
    return out;
}

// Dynamic programming: every frame keeps the score of its best chain and a link to the beat before
// it, and the chain is read back from a strong frame near the end. Beats come out in ascending
// order.
std::vector<std::size_t> place_beats(std::span<const double> a, double period, double tightness) {
    const std::size_t n = a.size();
    std::vector<std::size_t> beats;
    if (n == 0) return beats;
    const std::size_t far = numeric::saturating_cast<std::size_t>(2.0 * period);
    const std::size_t near = std::max<std::size_t>(1, numeric::saturating_cast<std::size_t>(period / 2.0));
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    // The penalty depends only on the distance, so each distance takes its logarithm once.
    const std::size_t reach = std::min(far, n);
    std::vector<double> penalty(reach + 1, 0.0);
    // The squared logarithm is zero at one period and equal for half and double: with period 50,
    // gaps of 25 and 100 both cost about 0.48 times tightness.
    for (std::size_t d = std::min(near, reach); d <= reach; ++d) {
        const double l = std::log(static_cast<double>(d) / period);
        penalty[d] = tightness * l * l;
    }
    std::vector<double> score(a.begin(), a.end());
    std::vector<std::size_t> previous(n, none);
    for (std::size_t i = 0; i < n; ++i) {
        // For period 50 and frame 120 the predecessors are frames 20 to 94. Subtracting through
        // min keeps the unsigned indexes from wrapping; frames near the start get an empty range
        // and keep their envelope value as score.
        const std::size_t first = i - std::min(i, far);
        const std::size_t end = i - std::min(i, near);   // exclusive
        if (first >= end) continue;
        double best = -std::numeric_limits<double>::infinity();
        std::size_t best_j = none;
        for (std::size_t j = first; j < end; ++j) {
            const double worth = score[j] - penalty[i - j];
            if (best_j == none || worth > best) {
                best = worth;
                best_j = j;
            }
        }
        previous[i] = best_j;
        // A negative chain counts as zero, yet previous keeps its link, so a quiet stretch does
        // not cut off the earlier beats.
        score[i] = std::max(best, 0.0) + a[i];
    }
    // The last beat is sought within the final two periods, so the chain reaches close to the end;
    // on equal scores the later frame wins.
    std::size_t last = n - std::min(n, far);
    for (std::size_t i = last; i < n; ++i)
        if (score[i] >= score[last]) last = i;
    for (std::size_t at = last; at != none; at = previous[at]) beats.push_back(at);
    std::reverse(beats.begin(), beats.end());
    return beats;
}

// Tries periods in ranked order and stops at the first that leaves two or more beats, so a
// lower-ranked one counts only when those before it fail. Returns nothing if none succeeds.
std::optional<Beats> track_beats(const beat_features::TrackInput& input, const TempoConfig& config) {
    const Envelopes e = make_envelopes(input, config);
    const std::size_t n = e.env.size();
    if (n == 0) return std::nullopt;
    const auto found = tempo_select::candidates(input.frame_rate, e.env, e.smoothed, e.anchor.anchored,
                                                e.anchor.anchor, config);
    std::vector<std::size_t> beats;
    for (const auto& candidate : found) {
        // The range is at least 4 percent because a range of zero would leave no difference
        // between the halves to measure.
        const bool steady = config.steady_tolerance > 0.0 &&
                            tempo_select::is_steady(e.smoothed, candidate.period, std::max(config.refine_range, 0.04),
                                                    config.steady_tolerance);
        beats = place_beats(e.anchor.envelope, candidate.period, steady ? config.steady_tightness : config.tightness);
        // With the anchor at 100, a beat at frame 97 is dropped and one at 98 stays. Adding 2 to f
        // instead of subtracting it from the anchor avoids unsigned wrap.
        if (e.anchor.anchored)
            std::erase_if(beats, [&](std::size_t f) { return f + 2 < e.anchor.anchor; });
        if (beats.size() >= 2) break;
        beats.clear();
    }
    if (beats.size() < 2) return std::nullopt;

    const downbeat::BarGrid grid = downbeat::bar_grid(input, e.env, beats, config.beats_per_bar, config.downbeat);
    // The offset is converted to frames so it can be added before scaling by hop. At 100 frames
    // per second, 0.02 s and hop 441, frame 10 becomes 12 * 441 = 5292. A negative offset could
    // take an early beat below zero, hence the clamp.
    const double offset = input.frame_rate * config.beat_offset_seconds;
    auto to_sample = [&](double x) {
        return std::max<std::int64_t>(numeric::round_to<std::int64_t>((x + offset) * static_cast<double>(input.hop)), 0);
    };
    Beats out;
    for (double x : grid.beats) out.beats.push_back(to_sample(x));
    for (double x : grid.downbeats) out.downbeats.push_back(to_sample(x));
    // Confidence compares the envelope at the beats with its overall mean: 0.8 against 0.2 gives
    // 0.75, and beats weaker than average give 0. The plain envelope is used so that the anchor
    // bonus does not inflate it.
    double all = 0.0, at_beats = 0.0;
    for (double v : e.env) all += v;
    for (std::size_t f : beats) at_beats += e.env[f];
    const double mean_all = all / static_cast<double>(n);
    const double mean_beats = at_beats / static_cast<double>(beats.size());
    out.confidence = static_cast<float>(std::clamp(1.0 - mean_all / std::max(mean_beats, 1e-9), 0.0, 1.0));
    out.tracker = "onset";
    return out;
}

// Repeats the steps of track_beats up to the ranking, so the table lists periods in the order they
// would be tried. A period of 50 frames at 0.01 seconds per frame is 0.5 s, or 120 BPM.
CandidateTable candidate_table(std::span<const float> samples, std::uint32_t sample_rate, const TempoConfig& config) {
    const auto input = beat_features::beat_features(samples, sample_rate, config.features);
    const Envelopes e = make_envelopes(input, config);
    CandidateTable table;
    table.seconds_per_frame = 1.0 / input.frame_rate;
    table.candidates = tempo_select::candidates(input.frame_rate, e.env, e.smoothed, e.anchor.anchored,
                                                e.anchor.anchor, config);
    return table;
}

// ---- driver -----------------------------------------------------------------

namespace {

// Less than a quarter second of audio, 11025 samples at 44100 Hz, or too few onsets ends detection
// before features are computed.
bool too_little(std::span<const float> samples, std::uint32_t sample_rate, std::span<const Event> onsets,
                const TempoConfig& config) {
    return samples.size() < sample_rate / 4 || onsets.size() < config.min_onsets;
}

// Steps 6 and 7 of the chain: the neural result checked and chosen against the classic one,
// then the beat level.
std::optional<Beats> finish(std::span<const float> samples, std::uint32_t sample_rate, const TempoConfig& config,
                            const beat_features::TrackInput& input, std::optional<Beats> classic,
                            std::optional<neural_beats::NeuralResult> neural) {
    // An absent neural means it was not used, which differs from an error. After an error or
    // implausible beats the classic result stands in with the reason in tracker_note; without a
    // classic result nothing is returned.
    std::optional<Beats> result;
    if (!neural) {
        result = std::move(classic);
    } else if (!neural->has_value()) {
        if (classic) {
            classic->tracker_note = neural->error().text();
            result = std::move(classic);
        }
    } else if (auto reason = neural_beats::implausible_beats(neural->value().beats, samples, sample_rate, config.neural)) {
        if (classic) {
            classic->tracker_note = std::move(*reason);
            result = std::move(classic);
        }
    } else {
        const auto envelope = onset::onset_envelope(
            input.onset, numeric::saturating_cast<std::size_t>(config.mean_seconds * input.frame_rate));
        // Has to be computed before the next call, which moves classic away.
        const auto spread = onset_beat_spread(input.frame_rate, classic, sample_rate, envelope, config);
        result = neural_beats::choose_and_refine(std::move(neural->value()), std::move(classic), spread, sample_rate,
                                                 envelope, input.frame_rate, config.beat_offset_seconds, config.neural);
    }
    if (!result) return std::nullopt;
    return beat_level::apply_level(std::move(*result), sample_rate, config.level);
}

}  // namespace

std::optional<Beats> detect_beats_audio_with_progress(std::span<const float> samples, std::uint32_t sample_rate,
                                                      std::span<const Event> onsets, const TempoConfig& config,
                                                      const zandrel_vocrest_math::ProgressFn& progress) {
    if (too_little(samples, sample_rate, onsets, config)) return std::nullopt;
    const auto input = beat_features::beat_features(samples, sample_rate, config.features);
    auto classic = track_beats(input, config);
    std::optional<neural_beats::NeuralResult> neural;
    if (config.neural.enabled)
        neural = neural_beats::detect_beats_neural_with_progress(samples, sample_rate, config.neural, progress);
    return finish(samples, sample_rate, config, input, std::move(classic), std::move(neural));
}

std::optional<Beats> detect_beats_audio_with_neural(std::span<const float> samples, std::uint32_t sample_rate,
                                                    std::span<const Event> onsets, const TempoConfig& config,
                                                    neural_beats::NeuralResult neural) {
    if (too_little(samples, sample_rate, onsets, config)) return std::nullopt;
    const auto input = beat_features::beat_features(samples, sample_rate, config.features);
    auto classic = track_beats(input, config);
    std::optional<neural_beats::NeuralResult> handed;
    // A supplied result is ignored when the neural step is disabled, so the setting acts as it
    // does in the variant that runs the detection itself.
    if (config.neural.enabled) handed = std::move(neural);
    return finish(samples, sample_rate, config, input, std::move(classic), std::move(handed));
}

std::optional<Beats> detect_beats_audio(std::span<const float> samples, std::uint32_t sample_rate,
                                        std::span<const Event> onsets, const TempoConfig& config) {
    return detect_beats_audio_with_progress(samples, sample_rate, onsets, config, [](float) { return true; });
}

std::optional<Beats> detect_beats(const zandrel_vocrest_model::Frames& frames, std::span<const Event> onsets,
                                  const TempoConfig& config) {
    // The hop test also protects the frame rate division below.
    if (onsets.size() < config.min_onsets || frames.size() < 16 || frames.hop == 0) return std::nullopt;
    beat_features::TrackInput input;
    input.onset.assign(frames.flux.begin(), frames.flux.begin() + static_cast<std::ptrdiff_t>(std::min(frames.flux.size(), frames.size())));
    input.hop = frames.hop;
    input.frame_rate = static_cast<double>(frames.sample_rate) / static_cast<double>(frames.hop);
    return track_beats(input, config);
}

std::optional<double> onset_beat_spread(double frame_rate, const std::optional<Beats>& beats,
                                        std::uint32_t sample_rate, std::span<const double> envelope,
                                        const TempoConfig& config) {
    if (!beats) return std::nullopt;
    std::vector<double> seconds;
    seconds.reserve(beats->beats.size());
    for (std::int64_t b : beats->beats) seconds.push_back(static_cast<double>(b) / static_cast<double>(sample_rate));
    return beat_refine::onset_spread(seconds, envelope, config.neural.refine, frame_rate, config.beat_offset_seconds);
}

// Measures the classic tracker alone, with an envelope built as in finish. No minimum length or
// onset count is applied here; if the tracker finds no beats, the result is empty.
std::optional<double> onset_spread_audio(std::span<const float> samples, std::uint32_t sample_rate,
                                         const TempoConfig& config) {
    const auto input = beat_features::beat_features(samples, sample_rate, config.features);
    const auto classic = track_beats(input, config);
    const auto envelope = onset::onset_envelope(
        input.onset, numeric::saturating_cast<std::size_t>(config.mean_seconds * input.frame_rate));
    return onset_beat_spread(input.frame_rate, classic, sample_rate, envelope, config);
}

}  // namespace zandrel_vocrest_analysis::tempo
