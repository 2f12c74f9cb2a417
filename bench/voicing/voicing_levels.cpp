// Voicing, pitch and the automatic choice of a take at several recording levels, beside Praat's
// `To Pitch (ac)` in the same run: each take is brought to a peak of -3, -20, -30 and -45 dBFS
// (held at 24 bits) and detected whole with the default settings.
//
// Voiced-frame recall: on speech, of the frames Praat voices in the take at -3 dBFS, the share
// the reading at this level voices (ours and Praat's each against that one reference); on the
// generated sung voices, of the truth's voiced frames (away from voicing changes). Reported per
// level beside the -3 dBFS figures: the mean recall, the largest fall from the same take's
// recall at -3 dBFS, the takes whose recall falls by more than 2 % of it, the takes whose
// automatic choice differs from the one at -3 dBFS, and the median and 99th percentile of the
// pitch change over the frames voiced at both levels.
//
// The takes: the speech clips of `speech_clips` and the sung voices of seeds 6301 and 6303
// (the hard set; looked at while mending) and 6302 (held out); of the speech, the second half
// of each list is held out.
// Usage: voicing_levels [--held-out | --tuning] [--takes]
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_testing/praat_pitch.h"
#include "zandrel_vocrest_testing/speech_clips.h"
#include "zandrel_vocrest_testing/sung_voices.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/wav_file.h"

namespace fs = std::filesystem;
namespace za = zandrel_vocrest_analysis;
namespace test_signals = zandrel_vocrest_testing::test_signals;
namespace wav_file = zandrel_vocrest_testing::wav_file;
using Contour = zandrel_vocrest_testing::praat_pitch::Contour;

namespace {

constexpr double levels[] = {-3.0, -20.0, -30.0, -45.0};
constexpr std::size_t level_count = std::size(levels);

struct Take {
    std::string name;
    test_signals::Signal signal;   // f0 empty for speech
    bool held_out = false;
    bool sung = false;
};

std::vector<float> at_peak(const std::vector<float>& x, double dbfs) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    std::vector<float> out(x);
    if (peak <= 0.0f) return out;
    const double gain = std::pow(10.0, dbfs / 20.0) / peak;
    for (float& v : out) v = static_cast<float>(std::round(v * gain * 8388608.0) / 8388608.0);
    return out;
}

struct Reading {
    std::vector<float> f0;
    std::size_t hop = 1;
    zandrel_vocrest_model::Algorithm algorithm{};
};

Reading ours(const std::vector<float>& samples, std::uint32_t rate) {
    const za::DetectConfig config;
    std::uint64_t id = 0;
    za::ProgressFn go_on = za::progress::never_cancels();
    const auto d = za::detect({.samples = samples, .sample_rate = rate, .config = &config}, id, go_on);
    if (!d) return {};
    return {d->analysis.frames.f0_hz, d->analysis.frames.hop, d->analysis.algorithm};
}

Contour praat(const fs::path& dir, const std::vector<float>& samples, std::uint32_t rate, double ceiling) {
    const fs::path wav = dir / "level.wav";
    wav_file::write_mono_float(wav, samples, rate);
    return zandrel_vocrest_testing::praat_pitch::track({.dir = dir, .wav = wav, .floor_hz = 75.0, .ceiling_hz = ceiling});
}

float nearest(const std::vector<float>& f0, std::size_t hop, std::uint32_t rate, double seconds) {
    const auto i = static_cast<std::size_t>(std::lround(seconds * rate / static_cast<double>(hop)));
    return i < f0.size() ? f0[i] : test_signals::nan_f;
}

// Of the reference's voiced frames (Praat at -3 dBFS), the share `reading` voices.
double recall_against(const Contour& reference, const std::vector<float>& f0, std::size_t hop, std::uint32_t rate) {
    std::size_t voiced = 0, recalled = 0;
    for (std::size_t i = 0; i < reference.hz.size(); ++i) {
        if (!std::isfinite(reference.hz[i])) continue;
        ++voiced;
        if (std::isfinite(nearest(f0, hop, rate, reference.seconds[i]))) ++recalled;
    }
    return voiced == 0 ? NAN : static_cast<double>(recalled) / static_cast<double>(voiced);
}

double praat_recall(const Contour& reference, const Contour& at_level) {
    std::size_t voiced = 0, recalled = 0;
    for (std::size_t i = 0; i < reference.hz.size() && i < at_level.hz.size(); ++i) {
        if (!std::isfinite(reference.hz[i])) continue;
        ++voiced;
        if (std::isfinite(at_level.hz[i])) ++recalled;
    }
    return voiced == 0 ? NAN : static_cast<double>(recalled) / static_cast<double>(voiced);
}

// Praat's contour on our frames (nearest Praat frame), for scoring against the truth.
std::vector<float> onto_frames(const Contour& c, std::size_t frames, std::size_t hop, std::uint32_t rate) {
    std::vector<float> out(frames, test_signals::nan_f);
    if (c.seconds.size() < 2) return out;
    const double step = c.seconds[1] - c.seconds[0];
    for (std::size_t i = 0; i < frames; ++i) {
        const long k = std::lround((static_cast<double>(i * hop) / rate - c.seconds[0]) / step);
        if (k >= 0 && static_cast<std::size_t>(k) < c.hz.size()) out[i] = c.hz[static_cast<std::size_t>(k)];
    }
    return out;
}

// The value `share` of the way up the sorted values.
double quantile(std::vector<double> v, double share) {
    if (v.empty()) return NAN;
    const auto k = static_cast<std::size_t>(share * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

struct Sum {
    std::size_t takes = 0, fallen = 0, choice_changed = 0;
    double ours = 0.0, theirs = 0.0, worst_fall = 0.0;
    std::vector<double> cents;
};

}  // namespace

int main(int argc, char** argv) {
    bool tuning = true, held_out = true, per_take = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--held-out") tuning = false;
        if (a == "--tuning") held_out = false;
        if (a == "--takes") per_take = true;
    }
    char pattern[] = "/tmp/voicing-levels-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return 1;
    const fs::path dir = made;

    std::vector<Take> takes;
    for (const auto& clip : zandrel_vocrest_testing::speech_clips::make_clips(dir))
        if (auto samples = wav_file::read_first_channel(clip.wav)) {
            Take t{clip.wav.stem().string(), {}, clip.held_out, false};
            t.signal.samples = std::move(*samples);
            t.signal.rate = 48000;
            takes.push_back(std::move(t));
        }
    for (const auto& [seed, out_of_tuning] : {std::pair{6301u, false}, std::pair{6303u, false}, std::pair{6302u, true}}) {
        const auto voices = seed == 6303 ? zandrel_vocrest_testing::sung_voices::hard_voice_set(seed)
                                         : zandrel_vocrest_testing::sung_voices::voice_set(seed);
        for (const auto& v : voices) takes.push_back({v.name + " (seed " + std::to_string(seed) + ")", v.signal, out_of_tuning, true});
    }

    Sum sums[2][level_count];
    for (const auto& take : takes) {
        if ((take.held_out && !held_out) || (!take.held_out && !tuning)) continue;
        const std::uint32_t rate = take.signal.rate;
        const double ceiling = take.sung ? 1000.0 : 600.0;
        Reading readings[level_count];
        Contour contours[level_count];
        double our_recall[level_count], their_recall[level_count];
        for (std::size_t l = 0; l < level_count; ++l) {
            const auto samples = at_peak(take.signal.samples, levels[l]);
            readings[l] = ours(samples, rate);
            contours[l] = praat(dir, samples, rate, ceiling);
            if (take.sung) {
                test_signals::Signal scaled = take.signal;
                scaled.samples = samples;
                our_recall[l] = test_signals::score(readings[l].f0, scaled, readings[l].hop, 4).voicing_recall;
                const auto p = onto_frames(contours[l], readings[l].f0.size(), readings[l].hop, rate);
                their_recall[l] = test_signals::score(p, scaled, readings[l].hop, 4).voicing_recall;
            } else {
                our_recall[l] = recall_against(contours[0], readings[l].f0, readings[l].hop, rate);
                their_recall[l] = praat_recall(contours[0], contours[l]);
            }
        }
        if (per_take) {
            std::printf("  %-40s %s", take.name.c_str(), take.held_out ? "held out" : "tuning  ");
            for (std::size_t l = 0; l < level_count; ++l)
                std::printf("  %+.0f: %.3f/%.3f %s", levels[l], our_recall[l], their_recall[l],
                            std::string(zandrel_vocrest_model::json_name(readings[l].algorithm)).c_str());
            std::printf("\n");
        }
        for (std::size_t l = 0; l < level_count; ++l) {
            Sum& s = sums[take.held_out ? 1 : 0][l];
            ++s.takes;
            s.ours += our_recall[l];
            s.theirs += their_recall[l];
            const double fall = our_recall[0] - our_recall[l];
            s.worst_fall = std::max(s.worst_fall, fall);
            if (our_recall[l] < 0.98 * our_recall[0]) ++s.fallen;
            if (readings[l].algorithm != readings[0].algorithm) ++s.choice_changed;
            const auto& a = readings[0].f0;
            const auto& b = readings[l].f0;
            for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
                if (std::isfinite(a[i]) && std::isfinite(b[i])) s.cents.push_back(std::fabs(1200.0 * std::log2(b[i] / a[i])));
        }
    }
    for (int set = 0; set < 2; ++set) {
        if ((set == 0 && !tuning) || (set == 1 && !held_out)) continue;
        std::printf("%s set:\n", set == 0 ? "tuning" : "held-out");
        for (std::size_t l = 0; l < level_count; ++l) {
            const Sum& s = sums[set][l];
            const double n = static_cast<double>(std::max<std::size_t>(s.takes, 1));
            std::printf("  %+5.0f dBFS peak: %3zu takes; recall ours %.3f, Praat %.3f; largest fall %.3f; recall down "
                        "by more than 2 %% in %zu; automatic choice changed in %zu; pitch change median %.3f, 99th percentile %.3f cents\n",
                        levels[l], s.takes, s.ours / n, s.theirs / n, s.worst_fall, s.fallen, s.choice_changed,
                        quantile(s.cents, 0.5), quantile(s.cents, 0.99));
        }
    }
    fs::remove_all(dir);
    return 0;
}
