// Accuracy of the whole tracking stage on synthetic speech at a set pitch, when espeak-ng is
// installed (goals: raw pitch accuracy >= 99 % on the periodic frames and octave errors < 0.5 %),
// and on recorded speech clips, when alsa-utils has installed them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_analysis/pitch_track.h"
#include "zandrel_vocrest_model/audio_bytes.h"
#include "zandrel_vocrest_model/wav_reader.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace test_signals = zandrel_vocrest_testing::test_signals;

namespace za = zandrel_vocrest_analysis;
using test_signals::Signal;

namespace {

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
    const zandrel_vocrest_testing::TempFolder scratch("pitch-speech");
    const auto dir = scratch.path;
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
            const auto f0 = za::pitch_track::track_frames(
                                {s.samples, s.rate, zandrel_vocrest_model::Algorithm::melodic, nullptr, &config}, raw)
                                ->frames.f0_hz;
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

TEST(TrackingAccuracy, RecordedSpeech) {
    // Short clips of one recorded speaker. Real speech holds no set pitch, so the truth of a
    // frame is its own period as the frame analysis reads it: a frame is periodic when its
    // best candidate has a normalised difference below 0.2 and so have its neighbours within
    // half a YIN window; its truth is then the shortest clear period (the first dip, so that
    // a doubled period never counts as truth). Pitch accuracy counts the periodic frames
    // tracked within 50 cents of their truth; agreement counts the voiced frames of a tracker
    // that lie on a periodic frame within 50 cents; octave errors are voiced frames 1200 ± 100
    // cents off a truth.
    const std::filesystem::path dir = "/usr/share/sounds/alsa";
    const std::vector<std::string> names{"Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                                         "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right"};
    if (!std::filesystem::exists(dir / (names.front() + ".wav")))
        GTEST_SKIP() << "no recorded voice clips in " << dir << " (Debian package alsa-utils)";
    std::vector<za::Tracker> trackers{za::Tracker::yin_viterbi};
    if (za::neural_prior::available()) trackers.push_back(za::Tracker::swift_f0_prior);
    std::printf("recorded speech from %s:\n", dir.c_str());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto path = dir / (name + ".wav");
        zandrel_vocrest_model::audio_bytes::FileSource file;
        ASSERT_TRUE(file.open(path)) << file.error();
        auto audio = zandrel_vocrest_model::wav_reader::read(file);
        ASSERT_TRUE(audio.has_value()) << audio.error().text();
        const auto samples = audio->mid().to_vector();
        const std::uint32_t rate = audio->sample_rate;
        const za::DetectConfig defaults;
        const auto raw = za::frames::analyse_frames(samples, rate, defaults.frames);
        const std::size_t n = raw.frame_count();
        auto clear = [&](std::size_t i) {
            const auto list = raw.candidates[i];
            return !list.empty() && list.front().score < 0.2f;
        };
        const std::size_t guard = static_cast<std::size_t>(0.5 * defaults.frames.yin_window_seconds * rate / raw.hop);
        std::vector<float> truth(n, test_signals::nan_f);
        for (std::size_t i = 0; i < n; ++i) {
            bool steady = true;
            for (std::size_t k = i >= guard ? i - guard : 0; k <= std::min(i + guard, n - 1) && steady; ++k)
                steady = clear(k);
            if (!steady) continue;
            float shortest = std::numeric_limits<float>::infinity();
            for (const auto& c : raw.candidates[i])
                if (c.score < 0.2f) shortest = std::min(shortest, c.lag);
            truth[i] = static_cast<float>(rate) / shortest;
        }
        const std::size_t truths = static_cast<std::size_t>(
            std::count_if(truth.begin(), truth.end(), [](float t) { return std::isfinite(t); }));
        ASSERT_GT(truths, 50u);
        for (za::Tracker tracker : trackers) {
            za::DetectConfig config;
            config.tracker = tracker;
            const auto f0 = za::pitch_track::track_frames(
                                {samples, rate, zandrel_vocrest_model::Algorithm::melodic, nullptr, &config}, raw)
                                ->frames.f0_hz;
            ASSERT_EQ(f0.size(), n);
            std::size_t voiced = 0, hits = 0, octaves = 0;
            std::vector<double> hit_cents;
            for (std::size_t i = 0; i < n; ++i) {
                if (!std::isfinite(f0[i])) continue;
                ++voiced;
                if (!std::isfinite(truth[i])) continue;
                const double cents = std::fabs(1200.0 * std::log2(f0[i] / truth[i]));
                if (cents <= 50.0) {
                    ++hits;
                    hit_cents.push_back(cents);
                }
                if (std::fabs(cents - 1200.0) <= 100.0) ++octaves;
            }
            const double rpa = static_cast<double>(hits) / static_cast<double>(truths);
            const double agree = static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(voiced, 1));
            std::sort(hit_cents.begin(), hit_cents.end());
            const double median_cents = hit_cents.empty() ? 0.0 : hit_cents[hit_cents.size() / 2];
            std::printf("  %-8s %-12s %4zu frames  %4zu periodic  %4zu voiced  RPA %6.2f %%  agreement %6.2f %%  "
                        "octave %zu  median %.2f cents\n",
                        tracker == za::Tracker::yin_viterbi ? "classic" : "prior", name.c_str(), n, truths, voiced,
                        100 * rpa, 100 * agree, octaves, median_cents);
            // Both paths keep the periods the frames measured: the prior may choose among them
            // but must not pull them onto its own coarser pitch.
            EXPECT_LT(median_cents, 3.0);
            EXPECT_GE(rpa, 0.93);
            // The prior path voices more frames than the classic one (through voiced
            // consonants), but not breaths and room noise: below its level floor the speech
            // voicing does not apply (measured: agreement 60 to 81 %; 34 to 44 % on five clips
            // without the floor). The classic path keeps to the truth (measured: RPA 97.6 to
            // 100 %, agreement 76 to 93 %, no octave errors).
            if (tracker != za::Tracker::yin_viterbi) {
                EXPECT_GE(agree, 0.55);
                continue;
            }
            EXPECT_GE(rpa, 0.95);
            EXPECT_GE(agree, 0.7);
            EXPECT_LE(octaves * 100, voiced);
        }
    }
}
