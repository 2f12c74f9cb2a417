// Accuracy of the whole tracking stage on signals whose pitch is known: harmonic tones with
// vibrato and glides, noise at 10 and 20 dB SNR, a missing fundamental, breathy onsets and
// silence between phrases (synthetic speech is in speech_accuracy_test.cpp).
// Goals: raw pitch accuracy >= 99 % on voiced frames, octave errors < 0.5 %, voicing recall
// >= 95 % and false alarms < 5 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_analysis/pitch_track.h"

namespace test_signals = zandrel_vocrest_testing::test_signals;

namespace za = zandrel_vocrest_analysis;
using test_signals::Phrase;
using test_signals::Signal;

namespace {

std::vector<test_signals::NamedSignal> signals() { return test_signals::accuracy_signals(); }

std::vector<float> tracked(const Signal& s, za::Tracker tracker, std::string_view* version = nullptr) {
    za::DetectConfig config;
    config.tracker = tracker;
    auto raw = za::frames::analyse_frames(s.samples, s.rate, config.frames);
    auto [frames, v] = *za::pitch_track::track_frames(
        {s.samples, s.rate, zandrel_vocrest_model::Algorithm::melodic, nullptr, &config}, std::move(raw));
    if (version) *version = v;
    return frames.f0_hz;
}

void check(const std::string& name, const test_signals::Scores& sc) {
    std::printf("  %-22s RPA %6.2f %%  octave %5.2f %%  recall %6.2f %%  false alarms %5.2f %%  (%zu voiced, %zu unvoiced frames)\n",
                name.c_str(), 100 * sc.raw_pitch_accuracy, 100 * sc.octave_errors,
                100 * sc.voicing_recall, 100 * sc.false_alarms, sc.voiced_frames, sc.unvoiced_frames);
    EXPECT_GE(sc.raw_pitch_accuracy, 0.99) << name;
    EXPECT_LT(sc.octave_errors, 0.005) << name;
    EXPECT_GE(sc.voicing_recall, 0.95) << name;
    EXPECT_LT(sc.false_alarms, 0.05) << name;
}

}  // namespace

TEST(TrackingAccuracy, ClassicTrackerOnKnownSignals) {
    std::printf("classic tracker (yin-viterbi-1):\n");
    for (const auto& [name, s, noisy] : signals())
        check(name, test_signals::score(tracked(s, za::Tracker::yin_viterbi), s, 120));
}

TEST(TrackingAccuracy, NeuralPriorTrackerOnKnownSignals) {
    if (!za::neural_prior::available()) GTEST_SKIP() << "the pitch network is not built in";
    std::printf("tracker with the neural prior:\n");
    for (const auto& [name, s, noisy] : signals()) {
        std::string_view version;
        const auto f0 = tracked(s, za::Tracker::swift_f0_prior, &version);
        EXPECT_EQ(version.substr(0, 20), "yin-viterbi-swiftf0-");
        check(name, test_signals::score(f0, s, 120));
    }
}

TEST(TrackingAccuracy, NeuralPriorVoicesNoMoreNoiseThanTheClassicPath) {
    // Breath before the phrases, noise at 10 and 20 dB: frames the frame analysis finds no period
    // in must not be voiced on the network's confidence alone. Scored as the voicing bench does
    // (4 frames around each voicing change left out).
    if (!za::neural_prior::available()) GTEST_SKIP() << "the pitch network is not built in";
    std::size_t unvoiced[2] = {}, alarms[2][2] = {};
    for (const auto& [name, s, noisy] : signals()) {
        const auto classic = test_signals::score(tracked(s, za::Tracker::yin_viterbi), s, 120, 4);
        const auto prior = test_signals::score(tracked(s, za::Tracker::swift_f0_prior), s, 120, 4);
        const std::size_t n = prior.unvoiced_frames;
        unvoiced[noisy] += n;
        alarms[noisy][0] += static_cast<std::size_t>(classic.false_alarms * static_cast<double>(n) + 0.5);
        alarms[noisy][1] += static_cast<std::size_t>(prior.false_alarms * static_cast<double>(n) + 0.5);
    }
    for (int noisy = 0; noisy < 2; ++noisy) {
        SCOPED_TRACE(noisy ? "noisy" : "clean");
        ASSERT_GT(unvoiced[noisy], 100u);
        const double total = static_cast<double>(unvoiced[noisy]);
        std::printf("  %s: false alarms classic %.2f %%, prior %.2f %% of %zu frames\n", noisy ? "noisy" : "clean",
                    100.0 * static_cast<double>(alarms[noisy][0]) / total,
                    100.0 * static_cast<double>(alarms[noisy][1]) / total, unvoiced[noisy]);
        EXPECT_LE(static_cast<double>(alarms[noisy][1]), static_cast<double>(alarms[noisy][0]) + 0.01 * total);
    }
}
