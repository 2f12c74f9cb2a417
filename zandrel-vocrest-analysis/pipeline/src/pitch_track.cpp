/*
 * Produces a per-frame pitch curve with confidence and pairs it with a version string naming the
 * path that actually ran. Callers either bring analysed frames or have the analysis done here, in
 * which case the pitch network may run beside it on a second thread. Both routes meet in one
 * dispatcher that picks the tracker from the settings. A missing network falls back to the classic
 * tracker under its own version string, so only cancellation leaves the caller without frames. The
 * raw frames are consumed by the last step of each path, after everything that reads them.
 */
#include "zandrel_vocrest_analysis/pitch_track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "zandrel_vocrest_analysis/track.h"
#include "zandrel_vocrest_math/contract.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/side_thread.h"

namespace zandrel_vocrest_analysis::pitch_track {

using zandrel_vocrest_model::Algorithm;

namespace {

using zandrel_vocrest_math::numeric::nan_f;

// Takes raw by rvalue reference, so the caller's own object is emptied, not a copy. The pitch
// search must have finished with raw before this runs: its arrays move out and its candidates are
// cleared without reaching the result.
zandrel_vocrest_model::Frames install(frames::RawFrames&& raw, std::vector<float> f0,
                                      std::vector<float> confidence, std::uint32_t sample_rate) {
    zandrel_vocrest_model::Frames out;
    out.f0_hz = std::move(f0);
    out.confidence = std::move(confidence);
    out.rms = std::move(raw.rms);
    out.flatness = std::move(raw.flatness);
    out.high_band_share = std::move(raw.high_share);
    out.flux = std::move(raw.flux);
    out.band_flux = std::move(raw.band_flux);
    out.zero_crossing_rate = std::move(raw.zero_crossings);
    out.mfcc = std::move(raw.mfcc);
    out.envelope_peaks = std::move(raw.peaks);
    out.hop = static_cast<std::uint32_t>(raw.hop);
    out.sample_rate = sample_rate;
    raw.candidates.clear();
    return out;
}

// The speech posterior sampled per analysis frame.
std::pair<std::vector<float>, std::vector<float>> sample_posterior(
    const fusion::SpeechPosterior& posterior, std::size_t n, std::size_t hop,
    std::uint32_t sample_rate, const fusion::FusionConfig& fusion) {
    // NaN pitch with zero confidence is the starting state of each frame, so an empty posterior
    // yields n unvoiced frames instead of a shorter curve.
    std::vector<float> f0(n, nan_f), confidence(n, 0.0f);
    if (posterior.frames.empty()) return {f0, confidence};
    for (std::size_t i = 0; i < n; ++i) {
        // Frame index to seconds: at hop 120 and 48000 Hz, frame 100 lies at 12000 / 48000 = 0.25
        // s. The configured offset is then added to shift where the posterior is read.
        const double t = static_cast<double>(i * hop) / static_cast<double>(sample_rate);
        const auto s = posterior.at(t + static_cast<double>(fusion.time_offset_seconds));
        const float pitch = s->pitch[0] > 0.0f ? s->pitch[0] : nan_f;
        const float voicing = fusion.entropy_voicing ? 1.0f - s->entropy : s->salience[0];
        // Pitch needs both a voicing value at or above the threshold and a positive frequency; a
        // zero pitch stays NaN however strong the voicing. The confidence keeps the ungated value,
        // so it can be above zero on an unvoiced frame.
        f0[i] = voicing >= fusion.only_threshold ? pitch : nan_f;
        confidence[i] = voicing;
    }
    return {f0, confidence};
}

/// The prior's network passes on a thread of their own, started before the frame analysis
/// when the prior reads nothing of it. The passes report into the thread's cell and stop when
/// it is stopped; the caller's progress is called only while collecting, on the caller's
/// thread. Whatever escapes the passes (running out of memory) is rethrown when collected.
using EarlyPrior = zandrel_vocrest_math::SideThread<PriorOutcome>;

/// Waits for the early passes, giving `progress` their fraction; a refusal stops them. The
/// per-network-frame track, unavailable, or cancelled.
PriorOutcome collect_early(EarlyPrior& early, const NeuralConfig& neural, ProgressFn& progress) {
    auto collected = early.collect(progress, neural_prior::poll_interval(neural));
    if (!collected) return Cancelled{};
    return std::move(*collected);
}

// The returned reference may point at process_networks, so the caller must keep that object alive
// as long as the result is used. Networks given in the request are taken whole: a null pitch
// network there is not replaced by the process-wide one.
const Networks& networks_of(const TrackRequest& request, Networks& process_networks) {
    if (request.networks != nullptr) return *request.networks;
    process_networks.pitch = neural_prior::network();
    process_networks.speech = [](std::span<const float> s, std::uint32_t rate) {
        return neural_prior::speech_posterior(s, rate);
    };
    return process_networks;
}

/// Starts the prior's passes beside the frame analysis when the tracker runs the prior, the
/// pitch network is there and the prior needs no YIN candidates; none otherwise, or when the
/// system refuses another thread (the prior then runs after the analysis, as always).
std::optional<EarlyPrior> start_early(const TrackRequest& request, const Networks& networks) {
    const DetectConfig& config = *request.config;
    const bool runs_prior =
        config.tracker == Tracker::swift_f0_prior || config.tracker == Tracker::swift_f0_only;
    if (!runs_prior || networks.pitch == nullptr || request.sample_rate == 0 ||
        neural_prior::reads_candidates(config.neural))
        return std::nullopt;
    const neural_prior::PitchNetwork* model = networks.pitch;
    const NeuralConfig* neural = &config.neural;
    // The thread holds a view of the samples and plain pointers to the model and the neural
    // settings, so the request's data must outlive the passes. No YIN input is handed over because
    // the frame analysis has not produced any candidates yet.
    EarlyPrior early(
        [model, samples = request.samples, rate = request.sample_rate, neural](ProgressFn& progress) {
            return neural_prior::network_passes(model, samples, rate, *neural, std::nullopt, progress);
        },
        "zv-prior");
    if (!early.on_own_thread()) return std::nullopt;
    return early;
}

}  // namespace

// Explicit parameters decide alone; the algorithm counts only when params is null. So universal
// without params gets the two robust costs, while melodic keeps the configured ones. Robust mode
// overwrites those two costs whatever was configured and leaves the remaining settings as they
// were.
track::TrackConfig run_settings(const track::TrackConfig& configured, Algorithm algorithm,
                                const zandrel_vocrest_model::AlgorithmParams* params) {
    bool robust;
    if (params)
        robust = params->robust_pitch_curve;
    else
        robust = algorithm == Algorithm::universal || algorithm == Algorithm::percussive ||
                 algorithm == Algorithm::poly_sustain || algorithm == Algorithm::poly_decay;
    track::TrackConfig cfg = configured;
    if (robust) {
        cfg.unvoiced_cost = 0.22f;
        cfg.jump_cost_per_semitone = 0.05f;
    }
    return cfg;
}

namespace {

// Returns nullopt only on cancellation; an unavailable network still gives frames. The early
// passes, when given, replace the prior's own run and are collected at most once, since each
// tracker case asks for the prior once.
std::optional<TrackedFrames> track_with(std::span<const float> samples, std::uint32_t sample_rate,
                                        frames::RawFrames raw, Algorithm algorithm,
                                        const zandrel_vocrest_model::AlgorithmParams* params,
                                        const DetectConfig& config, const Networks& networks,
                                        ProgressFn& progress, EarlyPrior* early) {
    const track::TrackConfig cfg = run_settings(config.track, algorithm, params);
    const std::size_t n = raw.frame_count();
    auto classic = [&](std::string_view version) -> TrackedFrames {
        // The track is computed before install empties raw, so this lambda may only be the final
        // step of a path.
        track::Track t = track::track(raw, sample_rate, cfg);
        return {install(std::move(raw), std::move(t.f0_hz), std::move(t.confidence), sample_rate),
                version};
    };
    auto prior_of = [&](std::optional<PriorTrack>& out) -> bool {  // false: cancelled
        PriorOutcome outcome;
        if (early != nullptr) {
            outcome = collect_early(*early, config.neural, progress);
            // The early passes ran before the number of analysis frames was known, so their track
            // is still on the network's time grid. It is mapped here onto n frames at raw.hop; the
            // other branch passes both values in directly.
            if (auto* p = std::get_if<PriorTrack>(&outcome))
                outcome = neural_prior::map_to_frames(*p, sample_rate, raw.hop, n,
                                                      config.neural.time_offset_seconds);
        } else {
            const YinInput yin{raw.candidates, raw.hop};
            outcome = neural_prior::neural_prior_with_model(networks.pitch, samples, sample_rate, raw.hop,
                                                            n, config.neural, yin, progress);
        }
        if (std::holds_alternative<Cancelled>(outcome)) return false;
        // An outcome that is neither a track nor a cancellation leaves out empty while still
        // returning true, which sends the caller to the classic tracker.
        if (auto* p = std::get_if<PriorTrack>(&outcome)) out = std::move(*p);
        return true;
    };
    auto speech_of = [&]() -> std::optional<fusion::SpeechPosterior> {
        if (!networks.speech) return std::nullopt;
        return networks.speech(samples, sample_rate);
    };

    switch (config.tracker) {
        case Tracker::yin_viterbi:
            return classic(version_yin_viterbi);
        case Tracker::swift_f0_prior: {
            std::optional<PriorTrack> prior;
            if (!prior_of(prior)) return std::nullopt;
            if (!prior) return classic(version_swiftf0_missing);
            std::optional<fusion::SpeechPosterior> speech;
            // The speech posterior is computed only when fusion is enabled. If it is absent for
            // either reason, the tracker gets a null pointer and the version string names the
            // pitch network alone.
            if (cfg.fusion.enabled) speech = speech_of();
            track::Track t = track::track_fused(raw, sample_rate, cfg, &*prior, speech ? &*speech : nullptr,
                                                static_cast<float>(config.frames.min_f0));
            return TrackedFrames{install(std::move(raw), std::move(t.f0_hz), std::move(t.confidence), sample_rate),
                           speech ? version_swiftf0_fcpe : version_swiftf0};
        }
        case Tracker::swift_f0_only: {
            std::optional<PriorTrack> prior;
            if (!prior_of(prior)) return std::nullopt;
            if (!prior) return classic(version_swiftf0_missing);
            const std::size_t m = std::min(prior->pitch.size(), prior->confidence.size());
            std::vector<float> f0(m);
            // The gate is inclusive: confidence 0.5 keeps its pitch, 0.49 becomes NaN. There is no
            // path search here, so each frame is decided by itself.
            for (std::size_t i = 0; i < m; ++i)
                f0[i] = prior->confidence[i] >= 0.5f ? prior->pitch[i] : nan_f;
            return TrackedFrames{install(std::move(raw), std::move(f0), std::move(prior->confidence), sample_rate),
                           version_swiftf0_only};
        }
        // Nothing in this case calls progress, so a cancel request is not noticed while the
        // posterior is computed.
        case Tracker::speech_prior_only: {
            std::optional<fusion::SpeechPosterior> speech = speech_of();
            if (!speech) return classic(version_fcpe_missing);
            auto [f0, confidence] = sample_posterior(*speech, n, raw.hop, sample_rate, cfg.fusion);
            return TrackedFrames{install(std::move(raw), std::move(f0), std::move(confidence), sample_rate),
                           version_fcpe_only};
        }
    }
    // Reached only if the tracker setting matches none of the cases above.
    return classic(version_yin_viterbi);
}

}  // namespace

// The frames already exist, so there is nothing to run the network beside; the prior, if chosen,
// runs on this thread with raw's candidates at hand.
zandrel_vocrest_math::Result<TrackedFrames, Cancelled> track_frames(const TrackRequest& request,
                                                                    frames::RawFrames raw) {
    ZANDREL_VOCREST_ASSERT(request.config != nullptr, "tracking without settings");
    Networks process_networks;
    const Networks& networks = networks_of(request, process_networks);
    ProgressFn quiet = progress::never_cancels();
    ProgressFn& progress = request.progress != nullptr ? *request.progress : quiet;
    auto out = track_with(request.samples, request.sample_rate, std::move(raw), request.algorithm,
                          request.params, *request.config, networks, progress, nullptr);
    if (!out) return zandrel_vocrest_math::fail(Cancelled{});
    return std::move(*out);
}

// The analysis reports to frame_progress, not to request.progress. With frame_progress null the
// analysis cannot be cancelled, even if the request carries a progress function; that one is used
// only in the tracking step.
zandrel_vocrest_math::Result<TrackedFrames, Cancelled> analyse_and_track(const TrackRequest& request,
                                                                         ProgressFn* frame_progress) {
    ZANDREL_VOCREST_ASSERT(request.config != nullptr, "tracking without settings");
    Networks process_networks;
    const Networks& networks = networks_of(request, process_networks);
    ProgressFn quiet = progress::never_cancels();
    ProgressFn& progress = request.progress != nullptr ? *request.progress : quiet;
    ProgressFn& analysis_progress = frame_progress != nullptr ? *frame_progress : quiet;
    // A stop during the analysis stops the early passes too: the destructor raises their flag.
    auto early = start_early(request, networks);
    auto raw = frames::analyse_frames_with_progress(request.samples, request.sample_rate,
                                                    request.config->frames, analysis_progress);
    if (!raw) return zandrel_vocrest_math::fail(Cancelled{});
    // A null pointer here covers each case in which no early passes were started, and makes the
    // dispatcher run the prior itself if the tracker needs it.
    auto out = track_with(request.samples, request.sample_rate, std::move(*raw), request.algorithm,
                          request.params, *request.config, networks, progress, early ? &*early : nullptr);
    if (!out) return zandrel_vocrest_math::fail(Cancelled{});
    return std::move(*out);
}

}  // namespace zandrel_vocrest_analysis::pitch_track
