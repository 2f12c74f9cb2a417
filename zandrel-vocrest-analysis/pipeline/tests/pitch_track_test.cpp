// The tracking stage: which tracker runs, its fallbacks and version texts, the robust
// pitch curve, the sampling of the prior and posterior trackers, and the prior's passes
// beside the frame analysis.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "zandrel_vocrest_analysis/pitch_track.h"

namespace za = zandrel_vocrest_analysis;
namespace pt = za::pitch_track;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::AlgorithmParams;

namespace {

constexpr std::uint32_t rate = 48000;

// 100 frames of 120 samples: a 200 Hz YIN candidate everywhere.
za::frames::RawFrames raw_frames(std::size_t n = 100) {
    // The candidate is a period in samples: 48000 / 240 = 200 Hz. With a hop of 120, the default
    // 100 frames cover 12000 samples, the length that run() passes.
    za::frames::RawFrames f;
    f.candidates = za::frames::CandidateLists::from(
        std::vector<std::vector<za::frames::Candidate>>(n, {{240.0f, 0.1f}}));
    f.rms.assign(n, 0.5f);
    f.flatness.assign(n, 0.0f);
    f.high_share.assign(n, 0.1f);
    f.flux.assign(n, 0.2f);
    f.band_flux.assign(n, 0.3f);
    f.zero_crossings.assign(n, 0.01f);
    f.mfcc = zandrel_vocrest_model::FrameRows(n, 12, 1.0f);
    f.peaks.assign(n, {500.0f, 1500.0f});
    f.hop = 120;
    return f;
}

// A stand-in pitch network that hears 300 Hz with the given confidence.
za::neural_prior::PitchNetwork constant_network(float hz, float confidence) {
    // Captures by value, because the returned function outlives the arguments.
    return [=](std::span<const float> s, std::uint32_t declared, std::size_t, za::ProgressFn& p)
               -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
        // One frame for each 256 samples at 16 kHz: 12000 samples declared at 48000 Hz make 4000 /
        // 256 = 15 frames. The minimum of 1 keeps a very short signal from giving an empty track.
        const std::size_t frames = std::max<std::size_t>(
            static_cast<std::size_t>(s.size() * 16000.0 / declared / 256.0), 1);
        za::PriorTrack t;
        // The same samples declared at another rate sound at another pitch, and the answer
        // follows: 300 Hz declared at 24000 instead of 48000 is heard as 150 Hz.
        t.pitch.assign(frames, hz * static_cast<float>(declared) / static_cast<float>(rate));
        t.confidence.assign(frames, confidence);
        // Progress is reported once, at the end, and a refusal there discards the finished track.
        if (!p(1.0f)) return za::Cancelled{};
        return t;
    };
}

pt::TrackedFrames run(const za::DetectConfig& config, const pt::Networks& networks,
                     Algorithm algorithm = Algorithm::melodic, const AlgorithmParams* params = nullptr) {
    std::vector<float> samples(12000, 0.1f);
    auto out = pt::track_frames({samples, rate, algorithm, params, &config, &networks}, raw_frames());
    EXPECT_TRUE(out.has_value());
    // The expectation above has already recorded a failure, so an empty result lets the caller
    // continue without dereferencing nothing.
    return out ? std::move(*out) : pt::TrackedFrames{};
}

}  // namespace

TEST(PitchTracking, ClassicTrackerFillsEveryField) {
    za::DetectConfig c;
    c.tracker = za::Tracker::yin_viterbi;
    const auto [frames, version] = run(c, {});
    EXPECT_EQ(version, "yin-viterbi-1");
    ASSERT_EQ(frames.size(), 100u);
    EXPECT_NEAR(frames.f0_hz[50], 200.0f, 1e-3f);
    EXPECT_EQ(frames.rms[3], 0.5f);
    EXPECT_EQ(frames.band_flux[3], 0.3f);
    EXPECT_EQ(frames.mfcc[3].size(), 12u);
    EXPECT_EQ(frames.envelope_peaks[3].second, 1500.0f);
    EXPECT_EQ(frames.hop, 120u);
    EXPECT_EQ(frames.sample_rate, rate);
}

TEST(PitchTracking, MissingNetworksFallBackToTheClassicCurve) {
    za::DetectConfig classic;
    classic.tracker = za::Tracker::yin_viterbi;
    // The fallback has to give the classic curve itself, so the values are compared exactly and
    // not within a tolerance. A NaN frame would fail here even against itself, so the 200 Hz
    // candidate in every frame matters.
    const auto reference = run(classic, {}).frames.f0_hz;
    struct Case { za::Tracker tracker; std::string_view version; };
    for (const auto& k : {Case{za::Tracker::swift_f0_prior, "yin-viterbi-1 (swiftf0 missing)"},
                          Case{za::Tracker::swift_f0_only, "yin-viterbi-1 (swiftf0 missing)"},
                          Case{za::Tracker::speech_prior_only, "yin-viterbi-1 (fcpe missing)"}}) {
        za::DetectConfig c;
        c.tracker = k.tracker;
        // Empty networks stand for a missing one: the tracker is replaced, the run still succeeds,
        // and the version text names which network was absent.
        const auto [frames, version] = run(c, {});
        EXPECT_EQ(version, k.version);
        EXPECT_EQ(frames.f0_hz.size(), reference.size());
        for (std::size_t i = 0; i < reference.size(); ++i)
            EXPECT_EQ(frames.f0_hz[i], reference[i]) << i;
    }
}

TEST(PitchTracking, PriorTrackersNameWhatRan) {
    const auto net = constant_network(300.0f, 0.5f);
    pt::Networks with_pitch;
    // Networks keeps a pointer to the pitch network, so net has to outlive the runs that use it.
    with_pitch.pitch = &net;
    za::DetectConfig c;
    // No tracker was set, so this also pins the default: the classic tracker guided by the pitch
    // prior.
    EXPECT_EQ(run(c, with_pitch).version, "yin-viterbi-swiftf0-1");
    pt::Networks both = with_pitch;
    both.speech = [](std::span<const float>, std::uint32_t) {
        za::fusion::SpeechPosterior p;
        za::fusion::SpeechFrame f;
        f.pitch[0] = 300.0f;
        f.salience[0] = 0.8f;
        p.frames.assign(20, f);
        return std::optional(p);
    };
    EXPECT_EQ(run(c, both).version, "yin-viterbi-swiftf0-fcpe-1");
    // The speech network is still supplied, but with fusion off it must not appear in the version.
    c.track.fusion.enabled = false;
    EXPECT_EQ(run(c, both).version, "yin-viterbi-swiftf0-1");

    // The prior alone: confidence exactly 0.5 is voiced.
    c.tracker = za::Tracker::swift_f0_only;
    const auto [frames, version] = run(c, with_pitch);
    EXPECT_EQ(version, "swiftf0-1");
    EXPECT_NEAR(frames.f0_hz[40], 300.0f, 0.01f);
    EXPECT_EQ(frames.confidence[40], 0.5f);

    // The posterior alone: voicing equal to only_threshold is voiced.
    c.tracker = za::Tracker::speech_prior_only;
    pt::Networks speech;
    speech.speech = [](std::span<const float>, std::uint32_t) {
        za::fusion::SpeechPosterior p;
        za::fusion::SpeechFrame f;
        f.pitch[0] = 250.0f;
        f.salience[0] = 0.33f;
        p.frames.assign(20, f);
        // A first frame that differs from the other nineteen shows which posterior frame a given
        // analysis frame reads.
        p.frames[0].pitch[0] = 260.0f;
        return std::optional(p);
    };
    // Without an offset, analysis time 0 falls on posterior time 0. Another offset would move the
    // lookup, and the exact 260 Hz expected in frame 0 would no longer follow.
    c.track.fusion.time_offset_seconds = 0.0f;
    const auto s = run(c, speech);
    EXPECT_EQ(s.version, "fcpe-1");
    EXPECT_EQ(s.frames.f0_hz[0], 260.0f);  // frame 0 takes posterior frame 0 unchanged
    EXPECT_EQ(s.frames.f0_hz[50], 250.0f);
    EXPECT_FLOAT_EQ(s.frames.confidence[50], 0.33f);
}

TEST(PitchTracking, EmptyPosteriorLeavesEveryFrameUnvoiced) {
    za::DetectConfig c;
    c.tracker = za::Tracker::speech_prior_only;
    pt::Networks speech;
    speech.speech = [](std::span<const float>, std::uint32_t) {
        // A posterior that is present but has no frames is not a missing network: the tracker
        // counts as having run, so the version is plain fcpe-1 and there is no fallback to the
        // classic curve.
        return std::optional(za::fusion::SpeechPosterior{});
    };
    const auto [frames, version] = run(c, speech);
    EXPECT_EQ(version, "fcpe-1");
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // NaN marks an unvoiced frame and is unequal to everything, itself included, hence isnan.
        EXPECT_TRUE(std::isnan(frames.f0_hz[i]));
        EXPECT_EQ(frames.confidence[i], 0.0f);
    }
}

TEST(PitchTracking, RobustCurveFollowsParamsOrTheAlgorithm) {
    za::track::TrackConfig configured;
    AlgorithmParams params;
    params.robust_pitch_curve = false;
    // Params that are present decide over the algorithm: universal alone would turn the robust
    // curve on, yet false gives the costs 0.32 and 0.02.
    auto c = pt::run_settings(configured, Algorithm::universal, &params);
    EXPECT_EQ(c.unvoiced_cost, 0.32f);
    EXPECT_EQ(c.jump_cost_per_semitone, 0.02f);
    // Without params the algorithm decides, and universal takes the robust costs: 0.22 for
    // unvoiced and 0.05 for each semitone of a jump.
    c = pt::run_settings(configured, Algorithm::universal, nullptr);
    EXPECT_EQ(c.unvoiced_cost, 0.22f);
    EXPECT_EQ(c.jump_cost_per_semitone, 0.05f);
    for (auto a : {Algorithm::percussive_pitched, Algorithm::melodic})
        EXPECT_EQ(pt::run_settings(configured, a, nullptr).unvoiced_cost, 0.32f);
    for (auto a : {Algorithm::percussive, Algorithm::poly_sustain, Algorithm::poly_decay})
        EXPECT_EQ(pt::run_settings(configured, a, nullptr).unvoiced_cost, 0.22f);
    // The override works the other way too: melodic is not robust by itself but becomes so with
    // true.
    params.robust_pitch_curve = true;
    EXPECT_EQ(pt::run_settings(configured, Algorithm::melodic, &params).unvoiced_cost, 0.22f);
}

TEST(PitchTracking, StopInsideThePriorGivesNoResult) {
    const auto net = constant_network(300.0f, 0.9f);
    pt::Networks networks;
    networks.pitch = &net;
    za::DetectConfig c;
    std::vector<float> samples(12000, 0.1f);
    // Refuses from its first call, which makes the prior return Cancelled. That has to end the
    // whole tracking, unlike a missing network, which falls back to the classic curve.
    za::ProgressFn stop = [](float) { return false; };
    EXPECT_FALSE(pt::track_frames({samples, rate, Algorithm::melodic, nullptr, &c, &networks, &stop},
                                  raw_frames()));
}

TEST(PitchTracking, EmptySignalIsOneUnvoicedFrame) {
    za::DetectConfig c;
    c.tracker = za::Tracker::yin_viterbi;
    // Even an empty signal is analysed into one frame, so later stages have a frame to index.
    auto raw = za::frames::analyse_frames({}, rate, c.frames);
    auto [frames, version] = *pt::track_frames({{}, rate, Algorithm::melodic, nullptr, &c}, std::move(raw));
    EXPECT_EQ(version, "yin-viterbi-1");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(std::isnan(frames.f0_hz[0]));
    EXPECT_EQ(frames.confidence[0], 0.0f);
}

TEST(PitchTracking, FramesAndTrackingShareOneBarAndStopAtOnce) {
    // Frame analysis on the bar up to `frames`, tracking between `frames` and `track`; a
    // callback that answers "stop" at its third call ends the work at that call.
    std::vector<float> samples(48000 * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 220.0 * i / 48000.0));
    za::DetectConfig c;
    // Short blocks make the analysis report often. The second half of this test needs at least
    // three reports, or the callback would never get to refuse.
    c.frames.progress_block_frames = 200;
    const auto net = constant_network(220.0f, 0.9f);
    pt::Networks networks;
    networks.pitch = &net;

    std::vector<float> bar;
    // Both stages write to the same list through their own slice of the bar, so its order shows
    // how the slices join.
    za::ProgressFn outer = [&](float x) { bar.push_back(x); return true; };
    za::ProgressFn frames_part = za::progress::scale(outer, c.progress.frames);
    auto raw = za::frames::analyse_frames_with_progress(samples, rate, c.frames, frames_part);
    ASSERT_TRUE(raw);
    za::ProgressFn track_part = za::progress::between(outer, c.progress.frames, c.progress.track);
    auto tracked = pt::track_frames({samples, rate, Algorithm::melodic, nullptr, &c, &networks, &track_part},
                                    std::move(*raw));
    ASSERT_TRUE(tracked);
    ASSERT_GE(bar.size(), 4u);
    // Equal neighbours are allowed, but a tracking stage that started again from 0 would break the
    // order.
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_LE(bar.back(), c.progress.track);  // the pipeline reports `track` itself afterwards
    EXPECT_GT(bar.back(), c.progress.frames);  // the prior reported inside its slice

    int calls = 0;
    // The first two calls return true and the third false. The count must then stay at 3, since a
    // further call would mean that work went on after the refusal.
    za::ProgressFn stopping = [&](float) { return ++calls < 3; };
    za::ProgressFn part = za::progress::scale(stopping, c.progress.frames);
    EXPECT_FALSE(za::frames::analyse_frames_with_progress(samples, rate, c.frames, part));
    EXPECT_EQ(calls, 3);
}

TEST(PitchTracking, SignalWithoutARateRunsNoNetwork) {
    // Without a sample rate no network frame has a time: the prior is unavailable (the network
    // is not run, least of all once per sample) and the classic tracker gives the curve.
    std::size_t calls = 0;
    const za::neural_prior::PitchNetwork counting =
        [&](std::span<const float>, std::uint32_t, std::size_t, za::ProgressFn&)
        -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
        ++calls;
        return za::PriorTrack{};
    };
    za::DetectConfig c;
    const std::vector<float> samples(2000, 0.25f);
    // With a rate of 0 the analysis makes one frame for each sample, so 2000 samples give the 2000
    // frames expected below.
    auto raw = za::frames::analyse_frames(samples, 0, c.frames);
    pt::Networks networks;
    networks.pitch = &counting;
    auto out = pt::track_frames({samples, 0, Algorithm::melodic, nullptr, &c, &networks}, std::move(raw));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(out->version, "yin-viterbi-1 (swiftf0 missing)");
    ASSERT_EQ(out->frames.size(), 2000u);
    EXPECT_TRUE(std::isnan(out->frames.f0_hz[1000]));
}

namespace {

// A 220 Hz tone that glides up a fifth over two seconds, with a quiet second at the end.
std::vector<float> gliding_tone() {
    // Three seconds, of which the loop fills the first two; the last stays at zero so that the
    // trackers also meet silence.
    std::vector<float> s(48000 * 3, 0.0f);
    double phase = 0.0;
    for (std::size_t i = 0; i < 48000 * 2; ++i) {
        // The exponent runs from 0 to 1 over 96000 samples: 220 Hz at the start, about 269 Hz
        // after one second and close to 330 Hz at the end.
        const double hz = 220.0 * std::pow(1.5, static_cast<double>(i) / 96000.0);
        // The phase is summed step by step because the frequency changes. Multiplying the current
        // frequency by the elapsed time would give a different pitch from the one intended.
        phase += 2.0 * 3.141592653589793 * hz / 48000.0;
        s[i] = 0.3f * static_cast<float>(std::sin(phase));
    }
    return s;
}

// A stand-in network whose answer depends on the samples it hears: pitch from the zero
// crossings of each 16 ms frame, confidence from its level.
za::neural_prior::PitchNetwork listening_network() {
    return [](std::span<const float> s, std::uint32_t declared, std::size_t, za::ProgressFn& p)
               -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
        // At 48000 Hz this is 768 samples. The value can be fractional at other rates, so each
        // frame's bounds are computed from its index and rounding does not add up. A last partial
        // frame is dropped: 144000 / 768 = 187.5 gives 187 frames.
        const double per_frame = declared * 256.0 / 16000.0;
        const auto frames = static_cast<std::size_t>(s.size() / per_frame);
        za::PriorTrack t;
        for (std::size_t f = 0; f < frames; ++f) {
            const auto a = static_cast<std::size_t>(f * per_frame);
            const auto b = std::min(s.size(), static_cast<std::size_t>((f + 1) * per_frame));
            int crossings = 0;
            float peak = 0.0f;
            // Starts one past the frame's first sample, because each step looks back at the one
            // before it.
            for (std::size_t i = a + 1; i < b; ++i) {
                // Zero counts as not negative, so the silent second gives no crossings and a pitch
                // of 0.
                crossings += (s[i - 1] < 0.0f) != (s[i] < 0.0f);
                peak = std::max(peak, std::fabs(s[i]));
            }
            // A cycle has two crossings, hence the half. Seven crossings in 768 samples at 48000
            // Hz give 7 * 0.5 * 48000 / 768 = 218.75 Hz, near the true 220.
            t.pitch.push_back(static_cast<float>(crossings * 0.5 * declared / (b - a)));
            // The tone's peak of 0.3 gives a confidence of about 0.9, and silence gives 0.
            t.confidence.push_back(std::min(1.0f, peak * 3.0f));
            if (f % 50 == 0 && !p(static_cast<float>(f) / static_cast<float>(frames))) return za::Cancelled{};
        }
        return t;
    };
}

// Compares bytes because unvoiced frames are NaN, which == would call different even when both
// curves agree. The size check comes first so that memcmp stays inside both buffers.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(PitchTracking, PassesBesideTheAnalysisGiveTheSameResultAsInTurn) {
    const auto samples = gliding_tone();
    const auto net = listening_network();
    pt::Networks networks;
    networks.pitch = &net;
    // The cases vary which tracker runs, whether the octave check is on, and whether its passes
    // run together. With runs_only set, the check depends on the YIN result, so it cannot be
    // finished independently of the analysis.
    struct Case { za::Tracker tracker; bool octave_check, together, runs_only; };
    for (const auto& k : {Case{za::Tracker::swift_f0_prior, true, true, false},
                          Case{za::Tracker::swift_f0_prior, true, false, false},
                          Case{za::Tracker::swift_f0_prior, false, true, false},
                          Case{za::Tracker::swift_f0_prior, true, true, true},   // reads the YIN runs
                          Case{za::Tracker::swift_f0_only, true, true, false},
                          Case{za::Tracker::yin_viterbi, true, true, false}}) {
        za::DetectConfig c;
        c.tracker = k.tracker;
        c.neural.octave_check = k.octave_check;
        c.neural.passes_together = k.together;
        c.neural.octave_check_runs_only = k.runs_only;
        const pt::TrackRequest request{samples, rate, Algorithm::melodic, nullptr, &c, &networks};
        // The reference: the analysis is complete before tracking begins. The call after it takes
        // the same request but no raw frames, since it makes them itself, so only the scheduling
        // differs.
        auto in_turn = pt::track_frames(request, za::frames::analyse_frames(samples, rate, c.frames));
        auto beside = pt::analyse_and_track(request, nullptr);
        ASSERT_TRUE(in_turn && beside);
        EXPECT_EQ(beside->version, in_turn->version);
        EXPECT_TRUE(same_bits(beside->frames.f0_hz, in_turn->frames.f0_hz));
        EXPECT_TRUE(same_bits(beside->frames.confidence, in_turn->frames.confidence));
        EXPECT_TRUE(same_bits(beside->frames.flux, in_turn->frames.flux));
    }

    // The process's own network, when it is built in, the same way.
    if (za::neural_prior::available()) {
        za::DetectConfig c;
        // No networks are given, so the tracking uses the one built into the process.
        const pt::TrackRequest request{samples, rate, Algorithm::melodic, nullptr, &c};
        auto in_turn = pt::track_frames(request, za::frames::analyse_frames(samples, rate, c.frames));
        auto beside = pt::analyse_and_track(request, nullptr);
        ASSERT_TRUE(in_turn && beside);
        EXPECT_EQ(beside->version, "yin-viterbi-swiftf0-1");
        EXPECT_TRUE(same_bits(beside->frames.f0_hz, in_turn->frames.f0_hz));
        EXPECT_TRUE(same_bits(beside->frames.confidence, in_turn->frames.confidence));
    }
}

TEST(PitchTracking, AStopEndsThePassesBesideTheAnalysis) {
    const auto samples = gliding_tone();
    // A slow network that runs until asked to stop (or for two seconds at most).
    std::atomic<int> asked_to_stop{0};
    const za::neural_prior::PitchNetwork slow =
        [&](std::span<const float>, std::uint32_t, std::size_t, za::ProgressFn& p)
        -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
        for (int i = 0; i < 2000; ++i) {
            // Asks once in each round of about a millisecond, so a stop is noticed soon and the
            // full two seconds are used only if nobody asks.
            if (!p(i / 2000.0f)) {
                ++asked_to_stop;
                return za::Cancelled{};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return za::PriorTrack{};
    };
    pt::Networks networks;
    networks.pitch = &slow;
    za::DetectConfig c;
    // Small blocks bring the first report, and with it the refusal, early, while the slow network
    // is still running.
    c.frames.progress_block_frames = 50;

    // Stopped in the frame analysis: nothing comes back and the passes were told to stop.
    za::ProgressFn stop_frames = [](float) { return false; };
    // The refusing callback belongs to the frame analysis alone and the request has none, so the
    // stop has to be carried over from the analysis to the passes.
    EXPECT_FALSE(pt::analyse_and_track({samples, rate, Algorithm::melodic, nullptr, &c, &networks},
                                       &stop_frames));
    // At least one and not exactly one, because the network may be run for several passes, each
    // counting its own stop.
    EXPECT_GE(asked_to_stop.load(), 1);

    // Stopped while the tracking waits for the passes.
    asked_to_stop = 0;
    std::vector<float> seen;
    // Now the refusal comes through the request's own callback while the analysis runs to its end
    // without one. A single recorded value shows that the callback is not asked again after it has
    // said no.
    za::ProgressFn stop_tracking = [&](float x) { seen.push_back(x); return false; };
    EXPECT_FALSE(pt::analyse_and_track({samples, rate, Algorithm::melodic, nullptr, &c, &networks, &stop_tracking},
                                       nullptr));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_GE(asked_to_stop.load(), 1);
}
