/*
 * Turns the per-frame activations of the Beat This network into beats and downbeats, and judges
 * whether those beats can be believed. detect_beats_neural_with_progress loads a model, resamples
 * the audio, runs the network and passes the result through pick_peaks and beats_from_activations.
 * implausible_beats and choose_and_refine work on finished beats: the first returns a reason to
 * distrust them, the second either keeps them and refines them or puts the onset tracker's beats
 * in their place. Failures come back as messages, so a caller can go on with another tracker.
 */
#include "zandrel_vocrest_analysis/neural_beats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <system_error>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_nn/beat_this.h"

namespace zandrel_vocrest_analysis::neural_beats {

namespace numeric = zandrel_vocrest_math::numeric;
namespace beat_this = zandrel_vocrest_nn::beat_this;
using zandrel_vocrest_math::fail;

namespace {

// snprintf cuts the text to the buffer and still terminates it, so a very large value is
// shortened, not written past the end.
std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The overload with an error code makes a file system error read as false instead of throwing.
bool names_regular_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

// A compiled-in model is reported ahead of a file, and the file is looked for only when nothing is
// embedded.
std::string model_source() {
    if (!beat_this::EMBEDDED_MODEL.empty()) return "embedded";
    if (names_regular_file(beat_this::default_model_path())) return "file";
    return "missing";
}

bool available() { return model_source() != "missing"; }

// A frame is a peak when it exceeds the threshold, no value within the radius is larger, and that
// window holds no NaN. Equal neighbours on a plateau all qualify and are joined by merge_frames
// into their mean, so the returned frame positions ascend and can be fractional.
std::vector<double> pick_peaks(std::span<const float> activation, const NeuralBeatConfig& config) {
    const std::size_t n = activation.size();
    std::vector<double> peaks;
    if (n == 0) return peaks;
    // Capping the radius at n loses nothing, as such a window already spans the whole input, and
    // it keeps i + r from overflowing.
    const std::size_t r = static_cast<std::size_t>(std::min<std::uint64_t>(config.peak_radius, n));

    // Largest value and count of NaN values in each window i - r … i + r, in one pass.
    std::vector<std::size_t> nan_prefix(n + 1, 0);
    // Only NaN differs from itself. The running count gives the number of NaN values in a window
    // by one subtraction.
    for (std::size_t i = 0; i < n; ++i) nan_prefix[i + 1] = nan_prefix[i] + (activation[i] != activation[i] ? 1 : 0);
    std::vector<float> window_max(n);
    std::deque<std::size_t> order;   // indices of decreasing values
    std::size_t pushed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t hi = std::min(n - 1, i + r);
        // Each index enters the queue at most once over the whole loop, so the cost does not grow
        // with the radius. A new value removes smaller or equal ones behind it, since they leave
        // the window earlier and can no longer be its maximum.
        while (pushed <= hi) {
            const float v = activation[pushed];
            if (v == v) {
                while (!order.empty() && activation[order.back()] <= v) order.pop_back();
                order.push_back(pushed);
            }
            ++pushed;
        }
        // Indices that have left the window are dropped from the front, after which the front is
        // the window's largest value.
        const std::size_t lo = i - std::min(i, r);
        while (!order.empty() && order.front() < lo) order.pop_front();
        window_max[i] = order.empty() ? -std::numeric_limits<float>::infinity() : activation[order.front()];
    }

    double position = 0.0;
    std::size_t count = 0;
    std::size_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = activation[i];
        // Written as a negation so that NaN is skipped as well.
        if (!(a > config.threshold)) continue;
        const std::size_t lo = i - std::min(i, r);
        const std::size_t hi = std::min(n - 1, i + r);
        if (nan_prefix[hi + 1] != nan_prefix[lo] || window_max[i] > a) continue;
        // The distance is measured from the previous peak, not from the group's mean, so a chain
        // can grow longer than merge_frames. With merge_frames at 1, peaks at 10, 11 and 12 become
        // one position: 10, then 10.5, then 11.
        if (count > 0 && i - previous <= config.merge_frames) {
            ++count;
            position += (static_cast<double>(i) - position) / static_cast<double>(count);
        } else {
            if (count > 0) peaks.push_back(position);
            position = static_cast<double>(i);
            count = 1;
        }
        previous = i;
    }
    // The last group has no following peak to close it, so it is added here.
    if (count > 0) peaks.push_back(position);
    return peaks;
}

// Moves each downbeat peak to its nearest beat, so that the downbeats are a subset of the beats.
// Fewer than two beats give no result, because there is no interval to work with.
std::optional<Beats> beats_from_activations(const Activations& activations, std::uint32_t sample_rate,
                                            const NeuralBeatConfig& config) {
    const std::vector<double> beat_frames = pick_peaks(activations.beat, config);
    if (beat_frames.size() < 2) return std::nullopt;
    std::vector<double> downbeat_frames;
    for (double f : pick_peaks(activations.downbeat, config)) {
        const auto above = std::lower_bound(beat_frames.begin(), beat_frames.end(), f);
        double nearest;
        if (above == beat_frames.begin()) {
            nearest = *above;
        } else if (above == beat_frames.end()) {
            nearest = beat_frames.back();
        } else {
            const double before = *(above - 1), after = *above;
            // A peak exactly halfway goes to the earlier beat: 12 between 10 and 14 becomes 10.
            nearest = after - f < f - before ? after : before;
        }
        // Two peaks can land on the same beat. Both lists ascend, so comparing with the last entry
        // is enough to drop the repeat.
        if (downbeat_frames.empty() || downbeat_frames.back() != nearest) downbeat_frames.push_back(nearest);
    }
    // Network frames become seconds first and then samples at the caller's rate, so the resampling
    // done for the network does not show in the result.
    auto to_samples = [&](double frame) {
        return beat_refine::to_sample(frame / network_frame_rate + config.offset_seconds, sample_rate);
    };
    Beats out;
    for (double f : beat_frames) out.beats.push_back(to_samples(f));
    for (double f : downbeat_frames) out.downbeats.push_back(to_samples(f));
    const std::size_t n = activations.beat.size();
    float sum = 0.0f;
    for (double f : beat_frames) {
        // The confidence is the mean of the logistic function of the activation at each beat; an
        // activation of 0 counts as 0.5. Merged peaks can lie between frames, hence the rounding
        // and the cap.
        const std::size_t at = std::min(numeric::round_to<std::size_t>(f), n - 1);
        sum += 1.0f / (1.0f + std::exp(-activations.beat[at]));
    }
    out.confidence = sum / static_cast<float>(beat_frames.size());
    out.tracker = "beat_this";
    return out;
}

NeuralResult detect_beats_neural_with_progress(std::span<const float> audio, std::uint32_t sample_rate,
                                               const NeuralBeatConfig& config,
                                               const zandrel_vocrest_math::ProgressFn& progress) {
    std::optional<beat_this::BeatThis> network;
    // Without a configured path the default model is used. With one, the file is checked first, so
    // a missing file gives a message naming the path.
    if (!config.model_path) {
        network = beat_this::BeatThis::load_default();
        if (!network) return fail("the Beat This model is not installed (none beside the executable or compiled in)");
    } else {
        if (!names_regular_file(*config.model_path))
            return fail("the Beat This model is not installed (" + config.model_path->string() + " does not exist)");
        auto loaded = beat_this::BeatThis::load(*config.model_path, beat_this::BeatThisSettings{});
        if (!loaded) return fail(loaded.error().text());
        network.emplace(std::move(loaded).value());
    }
    const std::vector<float> resampled = beat_this::to_22k(audio, sample_rate);
    auto run = network->activations_with_progress(resampled, progress);
    // Nothing below needs the network, so it is released before the activations are turned into
    // beats.
    network.reset();
    if (!run) {
        const std::string text = run.error().text();
        std::fprintf(stderr, "zandrel-vocrest: Beat This failed, using the onset tracker: %s\n", text.c_str());
        return fail("Beat This failed: " + text);
    }
    Activations activations{std::move(run.value().beat), std::move(run.value().downbeat)};
    auto beats = beats_from_activations(activations, sample_rate, config);
    if (!beats) return fail("Beat This found fewer than two beats");
    return std::move(*beats);
}

NeuralResult detect_beats_neural(std::span<const float> audio, std::uint32_t sample_rate,
                                 const NeuralBeatConfig& config) {
    return detect_beats_neural_with_progress(audio, sample_rate, config, [](float) { return true; });
}

// Returns the reason for rejecting the beats, or nothing when no test objects. The tempo is tested
// first, then the longest stretch of sounding audio between two neighbouring beats. Audio before
// the first beat and after the last is not examined.
std::optional<std::string> implausible_beats(std::span<const std::int64_t> beats, std::span<const float> audio,
                                             std::uint32_t sample_rate, const NeuralBeatConfig& config) {
    const auto median = beat_refine::median_interval(beats, sample_rate);
    if (!median) return std::nullopt;
    // The median interval is in seconds: 0.5 s gives 120 BPM.
    const double bpm = 60.0 / *median;
    if (bpm < config.min_bpm || bpm > config.max_bpm)
        return "Beat This read " + printed("%.1f", bpm) + " BPM from " + std::to_string(beats.size()) +
               " beats, outside " + printed("%.0f", config.min_bpm) + " to " + printed("%.0f", config.max_bpm) +
               " BPM; the onset tracker's beats are used";
    // A limit of zero or less turns the gap test off.
    if (config.max_sounding_gap_intervals <= 0.0) return std::nullopt;

    const std::size_t hop = std::max<std::size_t>(numeric::saturating_cast<std::size_t>(sample_rate * 0.05), 1);
    // Rounds up, so a shorter last block is kept; its level below is divided by its own length.
    const std::size_t blocks = (audio.size() + hop - 1) / hop;
    std::vector<double> levels(blocks);
    double loudest = 0.0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t end = std::min(audio.size(), (b + 1) * hop);
        double sum = 0.0;
        for (std::size_t i = b * hop; i < end; ++i) sum += static_cast<double>(audio[i]) * audio[i];
        levels[b] = std::sqrt(sum / static_cast<double>(end - b * hop));
        loudest = std::max(loudest, levels[b]);
    }
    // The level is relative to the loudest block: a setting of 40 dB puts the threshold at one
    // hundredth of it.
    const double threshold = loudest * std::pow(10.0, -config.sounding_db / 20.0);
    // Running counts of sounding blocks, so the number between two beats is a single subtraction.
    // The test for a positive loudest level keeps silence from counting as sounding, since its
    // threshold would be 0.
    std::vector<std::size_t> sounding(blocks + 1, 0);
    for (std::size_t b = 0; b < blocks; ++b)
        sounding[b + 1] = sounding[b] + (loudest > 0.0 && levels[b] >= threshold ? 1 : 0);
    auto block_of = [&](std::int64_t sample) {
        return numeric::saturating_cast<std::size_t>(static_cast<double>(sample) / sample_rate / 0.05);
    };
    double largest = 0.0;
    for (std::size_t i = 0; i + 1 < beats.size(); ++i) {
        const std::size_t s = block_of(beats[i]);
        const std::size_t e = std::min(block_of(beats[i + 1]), blocks);
        // Only sounding blocks add to the gap, so a long pause in the music does not. Beats past
        // the end of the audio can put s beyond e; the check then gives 0 and also keeps s within
        // the array.
        const double gap = s <= e ? static_cast<double>(sounding[e] - sounding[s]) * 0.05 : 0.0;
        largest = std::max(largest, gap);
    }
    // With a median beat of 0.5 s and a limit of 4 intervals, more than 2 s of sounding audio
    // without a beat is too much.
    if (largest > *median * config.max_sounding_gap_intervals)
        return "Beat This left " + printed("%.1f", largest) + " s of sounding audio without a beat (median beat " +
               printed("%.2f", *median) + " s); the onset tracker's beats are used";
    return std::nullopt;
}

// Keeps the network's beats unless the onset tracker disagrees on tempo and its onsets lie close
// to a constant grid. Beats taken over from the onset tracker are returned without refinement,
// with a note giving both tempos.
Beats choose_and_refine(Beats neural, std::optional<Beats> onset, std::optional<double> spread,
                        std::uint32_t sample_rate, std::span<const double> curve, double frames_per_second,
                        double offset, const NeuralBeatConfig& config) {
    if (onset) {
        const auto mn = beat_refine::median_interval(neural.beats, sample_rate);
        const auto mo = beat_refine::median_interval(onset->beats, sample_rate);
        // Both medians and the spread are tested before they are read. Intervals of 0.5 s against
        // 0.4 s give a ratio of 1.25, a deviation of 0.25 to hold against the tolerance.
        if (mn && mo && std::fabs(*mn / *mo - 1.0) > config.tempo_tolerance && spread &&
            *spread <= config.override_max_spread_seconds) {
            Beats out;
            out.beats = std::move(onset->beats);
            out.downbeats = std::move(onset->downbeats);
            out.confidence = onset->confidence;
            out.tracker = "onset_override";
            out.tracker_note = "the model read " + printed("%.1f", 60.0 / *mn) + " BPM and the onset tracker " +
                               printed("%.1f", 60.0 / *mo) + " BPM on onsets within " +
                               printed("%.1f", *spread * 1000.0) + " ms of a constant grid";
            return out;
        }
    }
    return beat_refine::refine(neural, sample_rate, curve, frames_per_second, offset, config.refine);
}

}  // namespace zandrel_vocrest_analysis::neural_beats
