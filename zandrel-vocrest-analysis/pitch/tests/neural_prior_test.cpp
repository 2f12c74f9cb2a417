// The neural prior with stand-in networks: piece splitting and stitching, mapping onto the
// analysis frames, the octave check of the second pass and cancellation in every phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_math/pool.h"

namespace za = zandrel_vocrest_analysis;
using za::neural_prior::PitchNetwork;

namespace {

// A stand-in network: one frame per 16 ms of the slice (at its declared rate); the pitch is
// `hz` times the declared rate over 48000 (as a real network hears a sped-up signal), with
// `confidence`; records the slice lengths it saw.
struct StandIn {
    float hz = 200.0f;
    float confidence = 0.9f;
    std::vector<std::size_t> seen;
    std::vector<std::size_t> wanted;   // frames asked for, by slice start order of the calls
    std::mutex lock;
    bool fail = false;
    bool leave_out_unwanted = false;   // gives only the frames asked for
    bool tagged = false;               // each frame's confidence tells its place in the slice

    PitchNetwork fn() {
        return [this](std::span<const float> s, std::uint32_t declared, std::size_t frames_wanted,
                      za::ProgressFn& progress) -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
            {
                std::lock_guard guard(lock);
                seen.push_back(s.size());
                wanted.push_back(frames_wanted);
            }
            if (fail) return std::string("network failed");
            std::size_t frames = static_cast<std::size_t>(
                std::floor(static_cast<double>(s.size()) * 16000.0 / declared / 256.0));
            if (leave_out_unwanted) frames = std::min(frames, frames_wanted);
            za::PriorTrack t;
            t.pitch.assign(std::max<std::size_t>(frames, 1), hz * static_cast<float>(declared) / 48000.0f);
            t.confidence.assign(t.pitch.size(), confidence);
            if (tagged)
                for (std::size_t i = 0; i < t.confidence.size(); ++i) t.confidence[i] = static_cast<float>(i);
            if (!progress(1.0f)) return za::Cancelled{};
            return t;
        };
    }
};

// A 200 Hz track, confident, of a network frame per 16 ms of `samples` at `declared` Hz.
za::PriorTrack flat_track(std::size_t samples, std::uint32_t declared) {
    za::PriorTrack t;
    t.pitch.assign(samples * 16000 / declared / 256, 200.0f);
    t.confidence.assign(t.pitch.size(), 0.9f);
    return t;
}

}  // namespace

TEST(ChunkedNetwork, LongSignalRunsInPiecesStitchedToTheSignalLength) {
    StandIn net;
    const auto fn = net.fn();
    std::vector<float> samples(48000 * 130, 0.1f);  // 130 s: three pieces
    std::vector<float> reports;
    za::ProgressFn progress = [&](float x) { reports.push_back(x); return true; };
    auto out = za::neural_prior::chunked_swiftf0(fn, samples, 48000, 8, progress);
    ASSERT_TRUE(std::holds_alternative<za::PriorTrack>(out));
    EXPECT_EQ(std::get<za::PriorTrack>(out).pitch.size(), 130u * 48000u / 768u);
    EXPECT_EQ(net.seen.size(), 3u);
    // Pieces side by side: the bar only rises and ends full.
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_FLOAT_EQ(reports.back(), 1.0f);
    // One piece at a time: the network's own progress is mapped onto the piece's span.
    reports.clear();
    out = za::neural_prior::chunked_swiftf0(fn, samples, 48000, 1, progress);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NEAR(reports[0], 60.0f / 130.0f, 1e-6f);
}

// The frames a piece is asked for are all the stitching takes of it: a network that leaves out
// the rest gives the same track, whatever the signal's length.
TEST(ChunkedNetwork, PiecesAskOnlyForTheFramesTheStitchingTakes) {
    for (const std::size_t seconds : {std::size_t{10}, std::size_t{60}, std::size_t{62}, std::size_t{130}}) {
        SCOPED_TRACE(seconds);
        const std::vector<float> samples(48000 * seconds, 0.1f);
        za::ProgressFn go_on = za::progress::never_cancels();
        StandIn whole;
        StandIn asked;
        whole.tagged = asked.tagged = true;
        asked.leave_out_unwanted = true;
        const auto all = za::neural_prior::chunked_swiftf0(whole.fn(), samples, 48000, 1, go_on);
        const auto cut = za::neural_prior::chunked_swiftf0(asked.fn(), samples, 48000, 1, go_on);
        ASSERT_TRUE(std::holds_alternative<za::PriorTrack>(all));
        ASSERT_TRUE(std::holds_alternative<za::PriorTrack>(cut));
        EXPECT_EQ(std::get<za::PriorTrack>(cut).pitch, std::get<za::PriorTrack>(all).pitch);
        EXPECT_EQ(std::get<za::PriorTrack>(cut).confidence, std::get<za::PriorTrack>(all).confidence);
        // The first piece's right context gives nothing that is kept.
        EXPECT_EQ(asked.wanted.front(), std::min<std::size_t>(seconds, 60) * 48000 / 768);
    }
}

TEST(ChunkedNetwork, ALongPieceDoesNotHoldBackThePiecesAfterIt) {
    // Ten pieces, at most eight at once: the first piece to start waits until a ninth has
    // started, which happens only when the other lanes go on past the first eight.
    constexpr std::uint32_t rate = 1000;
    std::vector<float> samples(rate * 60 * 10, 0.1f);
    std::mutex lock;
    std::condition_variable started;
    std::size_t calls = 0;
    bool ninth_seen = false;
    PitchNetwork fn = [&](std::span<const float> s, std::uint32_t declared, std::size_t,
                          za::ProgressFn&) -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
        {
            std::unique_lock guard(lock);
            const bool first = calls++ == 0;
            started.notify_all();
            if (first) ninth_seen = started.wait_for(guard, std::chrono::seconds(30), [&] { return calls >= 9; });
        }
        return flat_track(s.size(), declared);
    };
    za::ProgressFn go_on = za::progress::never_cancels();
    const auto out = za::neural_prior::chunked_swiftf0(fn, samples, rate, 8, go_on);
    ASSERT_TRUE(std::holds_alternative<za::PriorTrack>(out));
    EXPECT_EQ(std::get<za::PriorTrack>(out).pitch.size(), samples.size() * 16000 / rate / 256);
    EXPECT_TRUE(ninth_seen);
    EXPECT_EQ(calls, 10u);
}

TEST(ChunkedNetwork, PiecesRunOffTheComputePool) {
    // Network runs wait for one another's memory; a piece waiting on a compute-pool thread
    // would keep that thread from the running piece's own parallel loops.
    std::vector<float> samples(48000 * 200, 0.1f);   // four pieces
    std::mutex lock;
    std::vector<std::string> threads;
    PitchNetwork fn = [&](std::span<const float> s, std::uint32_t declared, std::size_t,
                          za::ProgressFn&) -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
        {
            std::lock_guard guard(lock);
            threads.push_back(zandrel_vocrest_math::pool::current_thread_name());
        }
        return flat_track(s.size(), declared);
    };
    za::ProgressFn go_on = za::progress::never_cancels();
    ASSERT_TRUE(std::holds_alternative<za::PriorTrack>(za::neural_prior::chunked_swiftf0(fn, samples, 48000, 8, go_on)));
    ASSERT_EQ(threads.size(), 4u);
    for (const std::string& name : threads) EXPECT_EQ(name, "");
}

TEST(ChunkedNetwork, FailureAndStopEndTheWholeRun) {
    StandIn net;
    net.fail = true;
    std::vector<float> samples(48000, 0.1f);
    za::ProgressFn go_on = za::progress::never_cancels();
    EXPECT_TRUE(std::holds_alternative<za::Unavailable>(
        za::neural_prior::chunked_swiftf0(net.fn(), samples, 48000, 1, go_on)));
    net.fail = false;
    za::ProgressFn stop = [](float) { return false; };
    EXPECT_TRUE(std::holds_alternative<za::Cancelled>(
        za::neural_prior::chunked_swiftf0(net.fn(), samples, 48000, 1, stop)));
}

TEST(PriorMapping, InterpolatesCloseFramesAndPicksTheNearerOtherwise) {
    // Network frames 100 and 105 Hz (5 % apart: geometric) then 105 and 112.35 (7 %: nearer).
    za::PriorTrack net{{100.0f, 105.0f, 112.35f}, {0.0f, 1.0f, 1.0f}};
    // hop 384 at 48 kHz = 8 ms: analysis frame 1 lies halfway between network frames 0 and 1.
    const auto m = za::neural_prior::map_to_frames(net, 48000, 384, 6, 0.0);
    EXPECT_FLOAT_EQ(m.pitch[0], 100.0f);
    EXPECT_NEAR(m.pitch[1], 100.0f * std::sqrt(1.05f), 1e-3f);
    EXPECT_NEAR(m.confidence[1], 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(m.pitch[3], 112.35f);   // halfway between 105 and 112.35: the later one
    EXPECT_FLOAT_EQ(m.pitch[5], 112.35f);   // past the end: the last frame
    // An empty network track gives NaN pitch and zero confidence everywhere.
    const auto e = za::neural_prior::map_to_frames(za::PriorTrack{}, 48000, 120, 4, 0.0025);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isnan(e.pitch[i]));
        EXPECT_EQ(e.confidence[i], 0.0f);
    }
}

TEST(NeuralPrior, MissingNetworkIsUnavailable) {
    std::vector<float> samples(4800, 0.1f);
    za::ProgressFn go_on = za::progress::never_cancels();
    auto out = za::neural_prior::neural_prior_with_model(nullptr, samples, 48000, 120, 40,
                                                         za::NeuralConfig{}, std::nullopt, go_on);
    EXPECT_TRUE(std::holds_alternative<za::Unavailable>(out));
}

TEST(NeuralPrior, SecondPassCorrectsAnOctaveErrorInBothModes) {
    // The stand-in's first pass hears 100 Hz with confidence 0.4; the shifted pass reports
    // (as a network that gets it right at the higher pitch) 200 Hz scaled by the ratio with
    // confidence 0.9: the check takes 200 Hz.
    std::vector<float> samples(48000 * 2, 0.1f);
    PitchNetwork fn = [](std::span<const float> s, std::uint32_t declared, std::size_t, za::ProgressFn& p)
        -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
        const std::size_t frames = static_cast<std::size_t>(s.size() * 16000.0 / declared / 256.0);
        za::PriorTrack t;
        const bool shifted = declared != 48000;
        t.pitch.assign(frames, shifted ? 200.0f * declared / 48000.0f : 100.0f);
        t.confidence.assign(frames, shifted ? 0.9f : 0.4f);
        if (!p(1.0f)) return za::Cancelled{};
        return t;
    };
    for (bool together : {true, false}) {
        za::NeuralConfig neural;
        neural.passes_together = together;
        za::ProgressFn go_on = za::progress::never_cancels();
        auto out = za::neural_prior::neural_prior_with_model(&fn, samples, 48000, 120, 800, neural,
                                                             std::nullopt, go_on);
        ASSERT_TRUE(std::holds_alternative<za::PriorTrack>(out)) << together;
        const auto& t = std::get<za::PriorTrack>(out);
        ASSERT_EQ(t.pitch.size(), 800u);
        EXPECT_NEAR(t.pitch[400], 200.0f, 0.5f) << together;
        EXPECT_NEAR(t.confidence[400], 0.9f, 1e-5f);
    }
    // Without the check the first pass stands.
    za::NeuralConfig off;
    off.octave_check = false;
    za::ProgressFn go_on = za::progress::never_cancels();
    auto out = za::neural_prior::neural_prior_with_model(&fn, samples, 48000, 120, 800, off,
                                                         std::nullopt, go_on);
    EXPECT_NEAR(std::get<za::PriorTrack>(out).pitch[400], 100.0f, 1e-3f);
}

TEST(NeuralPrior, StopWhileWaitingForTheSecondPassCancelsThePrior) {
    // The shifted pass is slow; the first pass finishes at once. A refusal during the wait
    // cancels the whole prior.
    std::atomic<bool> release{false};
    PitchNetwork fn = [&](std::span<const float> s, std::uint32_t declared, std::size_t, za::ProgressFn& p)
        -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
        if (declared != 48000) {
            while (!release.load() && p(0.5f)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!p(0.5f)) return za::Cancelled{};
        }
        za::PriorTrack t;
        t.pitch.assign(s.size() / 768, 100.0f);
        t.confidence.assign(s.size() / 768, 0.9f);
        return t;
    };
    std::vector<float> samples(48000, 0.1f);
    za::NeuralConfig neural;
    neural.passes_poll_ms = 1;
    int calls = 0;
    za::ProgressFn progress = [&](float) { return ++calls < 3; };
    auto out = za::neural_prior::neural_prior_with_model(&fn, samples, 48000, 120, 400, neural,
                                                         std::nullopt, progress);
    release = true;
    EXPECT_TRUE(std::holds_alternative<za::Cancelled>(out));
}

TEST(NeuralPrior, FailedSecondPassLeavesTheFirstUnchecked) {
    PitchNetwork fn = [](std::span<const float> s, std::uint32_t declared, std::size_t, za::ProgressFn&)
        -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
        if (declared != 48000) return std::string("second pass failed");
        za::PriorTrack t;
        t.pitch.assign(s.size() / 768, 100.0f);
        t.confidence.assign(s.size() / 768, 0.4f);
        return t;
    };
    std::vector<float> samples(48000, 0.1f);
    for (bool together : {true, false}) {
        za::NeuralConfig neural;
        neural.passes_together = together;
        za::ProgressFn go_on = za::progress::never_cancels();
        auto out = za::neural_prior::neural_prior_with_model(&fn, samples, 48000, 120, 400, neural,
                                                             std::nullopt, go_on);
        ASSERT_TRUE(std::holds_alternative<za::PriorTrack>(out));
        EXPECT_NEAR(std::get<za::PriorTrack>(out).pitch[200], 100.0f, 1e-3f);
    }
}

TEST(NeuralPrior, RegionsVariantChecksOnlyDoubtfulStretches) {
    // First pass: 100 Hz, confident except frames 40..44 (doubtful). The shifted pass says
    // 200 Hz everywhere, confidently. Only the region around the doubtful frames is re-run
    // and corrected; confident frames far away keep 100 Hz (they are outside every region).
    std::vector<std::size_t> seen;
    PitchNetwork fn = [&](std::span<const float> s, std::uint32_t declared, std::size_t, za::ProgressFn&)
        -> std::variant<za::PriorTrack, std::string, za::Cancelled> {
        const std::size_t frames = static_cast<std::size_t>(s.size() * 16000.0 / declared / 256.0);
        za::PriorTrack t;
        if (declared != 48000) {
            seen.push_back(s.size());
            t.pitch.assign(frames, 200.0f * declared / 48000.0f);
            t.confidence.assign(frames, 0.95f);
        } else {
            t.pitch.assign(frames, 100.0f);
            t.confidence.assign(frames, 0.9f);
            for (std::size_t i = 40; i < 45 && i < frames; ++i) t.confidence[i] = 0.3f;
        }
        return t;
    };
    std::vector<float> samples(48000 * 6, 0.1f);
    za::NeuralConfig neural;
    neural.octave_check_runs_only = true;
    neural.octave_region_margin_seconds = 0.1;
    const za::frames::CandidateLists lists = za::frames::CandidateLists::from(
        std::vector<std::vector<za::frames::Candidate>>(2400));
    za::ProgressFn go_on = za::progress::never_cancels();
    auto out = za::neural_prior::neural_prior_with_model(&fn, samples, 48000, 120, 2400, neural,
                                                         za::YinInput{lists, 120}, go_on);
    ASSERT_TRUE(std::holds_alternative<za::PriorTrack>(out));
    const auto& t = std::get<za::PriorTrack>(out);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_LT(seen[0], samples.size() / 4);
    // Network frame 42 is at 0.672 s: analysis frame 268 (minus the 2.5 ms offset).
    EXPECT_NEAR(t.pitch[267], 200.0f, 0.5f);
    EXPECT_NEAR(t.pitch[2000], 100.0f, 1e-3f);
}

TEST(NeuralPrior, SignalShorterThanOneNetworkFrameGivesNoPitch) {
    StandIn net;
    const auto fn = net.fn();
    std::vector<float> samples(100, 0.1f);
    za::NeuralConfig neural;
    neural.octave_check = false;
    za::ProgressFn go_on = za::progress::never_cancels();
    auto out = za::neural_prior::neural_prior_with_model(&fn, samples, 48000, 120, 1, neural,
                                                         std::nullopt, go_on);
    ASSERT_TRUE(std::holds_alternative<za::PriorTrack>(out));
    const auto& t = std::get<za::PriorTrack>(out);
    ASSERT_EQ(t.pitch.size(), 1u);
    EXPECT_TRUE(std::isnan(t.pitch[0]));
    EXPECT_EQ(t.confidence[0], 0.0f);
}

TEST(NeuralPrior, EmbeddedNetworkLinesUpWithTheAnalysisFrames) {
    // A tone with a 5.5 Hz vibrato of ±60 cents: reading the network a few milliseconds off
    // puts its pitch tens of cents away from the frame's true pitch. The time shift that brings
    // the prior closest to the truth must be zero within one analysis frame (2.5 ms).
    if (!za::neural_prior::available()) GTEST_SKIP() << "the pitch network is not built in";
    constexpr std::uint32_t rate = 48000;
    constexpr std::size_t hop = 120;
    const std::size_t n = rate * 2;
    std::vector<float> samples(n);
    std::vector<double> truth(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        truth[i] = 220.0 * std::exp2(0.05 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
        phase += 2.0 * std::numbers::pi * truth[i] / rate;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h) v += std::pow(0.7, h - 1) * std::sin(phase * h);
        samples[i] = static_cast<float>(0.3 * v);
    }
    const std::size_t frames = n / hop;
    za::NeuralConfig neural;
    neural.octave_check = false;
    const auto prior = za::neural_prior::neural_prior(samples, rate, hop, frames, neural);
    ASSERT_TRUE(prior.has_value());
    auto error_at_shift = [&](long shift) {
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t i = 80; i + 80 < frames; ++i) {
            const float p = prior->pitch[i];
            if (!(p > 0.0f)) continue;
            sum += std::fabs(1200.0 * std::log2(p / truth[static_cast<std::size_t>(static_cast<long>(i) + shift) * hop]));
            ++count;
        }
        return count > frames / 2 ? sum / static_cast<double>(count) : 1e9;
    };
    long best = 0;
    for (long shift = -12; shift <= 12; ++shift)
        if (error_at_shift(shift) < error_at_shift(best)) best = shift;
    EXPECT_LE(std::labs(best), 1) << "the prior runs " << best * 2.5 << " ms off the signal";
    EXPECT_LT(error_at_shift(0), 10.0);
}
