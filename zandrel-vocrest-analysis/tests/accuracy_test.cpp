// Accuracy of the whole tracking stage on signals whose pitch is known: harmonic tones with
// vibrato and glides, noise at 10 and 20 dB SNR, a missing fundamental, breathy onsets,
// silence between phrases, and synthetic speech at a set pitch when espeak-ng is installed.
// Goals: raw pitch accuracy >= 99 % on voiced frames, octave errors < 0.5 %, voicing recall
// >= 95 % and false alarms < 5 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_signals.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_analysis/pitch_track.h"

namespace za = zandrel_vocrest_analysis;
using test_signals::Phrase;
using test_signals::Signal;

namespace {

struct Named {
    std::string name;
    Signal signal;
};

std::vector<Named> signals() {
    std::mt19937 rng(2024);
    std::vector<Named> out;
    auto make = [&](std::string name, const std::vector<Phrase>& phrases, double snr_db = 0.0) {
        Signal s;
        test_signals::append_phrase(s, {.seconds = 0.0, .gap_seconds = 0.2}, rng);
        for (const auto& p : phrases) test_signals::append_phrase(s, p, rng);
        if (snr_db > 0.0) test_signals::add_noise(s, snr_db, rng);
        out.push_back({std::move(name), std::move(s)});
    };
    const Phrase vibrato{.seconds = 1.2, .start_hz = 220, .end_hz = 220, .vibrato_hz = 5.5,
                         .vibrato_cents = 60};
    const Phrase glide_up{.seconds = 1.0, .start_hz = 150, .end_hz = 450, .vibrato_hz = 5.0,
                          .vibrato_cents = 20};
    const Phrase glide_down{.seconds = 0.8, .start_hz = 400, .end_hz = 120};
    make("vibrato", {vibrato, vibrato});
    make("glides", {glide_up, glide_down});
    make("noise 20 dB", {vibrato, glide_up}, 20.0);
    make("noise 10 dB", {vibrato, glide_up}, 10.0);
    make("missing fundamental", {{.seconds = 1.0, .start_hz = 180, .end_hz = 180, .vibrato_hz = 5.0,
                                  .vibrato_cents = 30, .first_harmonic = 2, .harmonics = 6}});
    make("breathy onsets", {{.seconds = 0.8, .start_hz = 260, .end_hz = 260, .vibrato_hz = 5.0,
                             .vibrato_cents = 40, .breath_seconds = 0.25},
                            {.seconds = 0.8, .start_hz = 196, .end_hz = 196, .breath_seconds = 0.25}});
    make("phrases and silence", {{.seconds = 0.6, .start_hz = 98, .end_hz = 98, .gap_seconds = 0.4},
                                 {.seconds = 0.6, .start_hz = 330, .end_hz = 330, .vibrato_hz = 6,
                                  .vibrato_cents = 50, .gap_seconds = 0.4},
                                 {.seconds = 0.6, .start_hz = 784, .end_hz = 784}});
    return out;
}

std::vector<float> tracked(const Signal& s, za::Tracker tracker, std::string_view* version = nullptr) {
    za::DetectConfig config;
    config.tracker = tracker;
    auto raw = za::frames::analyse_frames(s.samples, s.rate, config.frames);
    auto [frames, v] = za::pitch_track::track_frames(s.samples, s.rate, std::move(raw),
                                                     zandrel_vocrest_model::Algorithm::melodic,
                                                     nullptr, config);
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

// 16-bit PCM WAV written by espeak-ng.
Signal read_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
    Signal s;
    std::size_t p = 12;
    while (p + 8 <= b.size()) {
        std::uint32_t size;
        std::memcpy(&size, &b[p + 4], 4);
        if (!std::memcmp(&b[p], "fmt ", 4) && p + 16 <= b.size()) std::memcpy(&s.rate, &b[p + 12], 4);
        if (!std::memcmp(&b[p], "data", 4)) {
            for (std::size_t i = 0; i + 1 < size && p + 9 + i < b.size(); i += 2) {
                std::int16_t v;
                std::memcpy(&v, &b[p + 8 + i], 2);
                s.samples.push_back(static_cast<float>(v) / 32768.0f);
            }
            break;
        }
        p += 8 + size;
    }
    return s;
}

}  // namespace

TEST(TrackingAccuracy, ClassicTrackerOnKnownSignals) {
    std::printf("classic tracker (yin-viterbi-1):\n");
    for (const auto& [name, s] : signals())
        check(name, test_signals::score(tracked(s, za::Tracker::yin_viterbi), s, 120));
}

TEST(TrackingAccuracy, NeuralPriorTrackerOnKnownSignals) {
    if (!za::neural_prior::available()) GTEST_SKIP() << "the pitch network is not built in";
    std::printf("tracker with the neural prior:\n");
    for (const auto& [name, s] : signals()) {
        std::string_view version;
        const auto f0 = tracked(s, za::Tracker::swift_f0_prior, &version);
        EXPECT_EQ(version.substr(0, 20), "yin-viterbi-swiftf0-");
        check(name, test_signals::score(f0, s, 120));
    }
}

TEST(TrackingAccuracy, SpeechAtASetPitch) {
    // espeak-ng speaks with its intonation range set to 0, so its voiced sounds hold one pitch.
    // Which frames carry a pitch at all is read off the signal, not off the tracker: a frame is
    // periodic when the frame analysis finds a period there with a normalised difference below
    // 0.2. The set pitch is the median of those periods. Pitch accuracy counts the periodic
    // frames tracked within 50 cents of their truth (a periodic frame left unvoiced is a miss); octave
    // errors are counted over every frame the tracker voices. The stretches through voiceless
    // consonants that the prior carries on voiced have no period to be right or wrong about,
    // so they only enter the voiced share, which must stay speech-like.
    if (std::system("espeak-ng --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
    const auto dir = std::filesystem::temp_directory_path() / ("pitch-speech-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<za::Tracker> trackers{za::Tracker::yin_viterbi};
    if (za::neural_prior::available()) trackers.push_back(za::Tracker::swift_f0_prior);
    std::printf("speech from espeak-ng:\n");
    for (int pitch : {40, 99}) {
        const auto wav = dir / ("speech-" + std::to_string(pitch) + ".wav");
        const std::string command =
            "espeak-ng -m -p " + std::to_string(pitch) + " -w '" + wav.string() +
            "' '<speak><prosody range=\"0\">The quick brown fox jumps over the lazy dog. "
            "A rainbow is a meteorological phenomenon.</prosody></speak>' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Signal s = read_wav(wav);
        ASSERT_GT(s.samples.size(), 10000u);
        const za::DetectConfig defaults;
        const auto raw = za::frames::analyse_frames(s.samples, s.rate, defaults.frames);
        std::vector<float> periods;
        for (std::size_t i = 0; i < raw.frame_count(); ++i) {
            const auto list = raw.candidates[i];
            if (!list.empty() && list.front().score < 0.2f)
                periods.push_back(static_cast<float>(s.rate) / list.front().lag);
        }
        ASSERT_GT(periods.size(), 100u);
        std::sort(periods.begin(), periods.end());
        const float set = periods[periods.size() / 2];
        // The synthetic voice still bends its pitch by up to about 60 cents here and there; where a
        // clear period lies within 100 cents of the set pitch, that period is the frame's truth.
        // As for the tones above, frames within half a YIN window (about 10 ms) of a change
        // between periodic and aperiodic signal have no clear truth and are left out.
        const std::size_t n = raw.frame_count();
        auto clear = [&](std::size_t i) {
            const auto list = raw.candidates[i];
            return !list.empty() && list.front().score < 0.2f;
        };
        const std::size_t guard = static_cast<std::size_t>(0.5 * defaults.frames.yin_window_seconds * s.rate / raw.hop);
        std::vector<float> truth(n, test_signals::nan_f);
        for (std::size_t i = 0; i < n; ++i) {
            bool steady = true;
            for (std::size_t k = i >= guard ? i - guard : 0; k <= std::min(i + guard, n - 1) && steady; ++k)
                steady = clear(k);
            if (!steady) continue;
            const auto list = raw.candidates[i];
            truth[i] = set;
            double nearest = 100.0;
            for (const auto& c : list) {
                const float hz = static_cast<float>(s.rate) / c.lag;
                const double cents = std::fabs(1200.0 * std::log2(hz / set));
                if (c.score < 0.2f && cents < nearest) {
                    nearest = cents;
                    truth[i] = hz;
                }
            }
        }
        const std::size_t truths = static_cast<std::size_t>(
            std::count_if(truth.begin(), truth.end(), [](float t) { return std::isfinite(t); }));
        ASSERT_GT(truths, 100u);
        for (za::Tracker tracker : trackers) {
            za::DetectConfig config;
            config.tracker = tracker;
            const auto f0 = za::pitch_track::track_frames(s.samples, s.rate, raw,
                                                          zandrel_vocrest_model::Algorithm::melodic,
                                                          nullptr, config).first.f0_hz;
            ASSERT_EQ(f0.size(), truth.size());
            std::size_t hits = 0, voiced = 0, octaves = 0;
            for (std::size_t i = 0; i < f0.size(); ++i) {
                if (!std::isfinite(f0[i])) continue;
                ++voiced;
                const double cents = std::fabs(1200.0 * std::log2(f0[i] / set));
                if (std::isfinite(truth[i]) && std::fabs(1200.0 * std::log2(f0[i] / truth[i])) <= 50.0) ++hits;
                if (std::fabs(cents - 1200.0) <= 100.0) ++octaves;
            }
            const double rpa = static_cast<double>(hits) / static_cast<double>(truths);
            const double oct = static_cast<double>(octaves) / static_cast<double>(std::max<std::size_t>(voiced, 1));
            const double share = static_cast<double>(voiced) / static_cast<double>(f0.size());
            std::printf("  %-8s espeak-ng -p %-3d set pitch %.1f Hz  RPA %6.2f %% of %zu periodic frames  octave %5.2f %%  voiced share %5.1f %%\n",
                        tracker == za::Tracker::yin_viterbi ? "classic" : "prior", pitch, set, 100 * rpa,
                        truths, 100 * oct, 100 * share);
            EXPECT_GE(rpa, 0.99);
            EXPECT_LT(oct, 0.005);
            EXPECT_GT(share, 0.3);
            EXPECT_LT(share, 0.9);
        }
    }
    std::filesystem::remove_all(dir);
}
