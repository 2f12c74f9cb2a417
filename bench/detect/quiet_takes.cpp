// Noise floors and quiet takes through the whole detection run: which notes they take and
// whether any of them carries a pitch that none of its frames measured.
//
// The takes, made here:
//   - vinyl hiss (white noise through a gentle low-pass) with crackles (short decaying clicks
//     of -45 to -25 dBFS peak, about six a second) at -55, -65 and -75 dBFS RMS, 8 s;
//   - a 50 Hz mains hum alone (with its second and third harmonics) at -28 dBFS peak over a
//     -90 dBFS floor, 8 s;
//   - speech lowered to -54, -57 and -60 dBFS peak (held at 24 bits): espeak-ng sentences,
//     the alsa-utils voice clips and ktuberling-data's words (the first eight of a language
//     joined into one file); Praat's voiced share of each take is printed beside.
// The generated takes come from seeds 1 and 2 (looked at while mending) and 3 (held out); of
// the speech, the second half of each list is held out.
// Reported per take: the algorithm the automatic choice took, the notes, the pitched notes
// (plausibility above 0), the notes at exactly 6000 cents (C4) and the notes that hold no
// pitched frame yet are reported as pitched or at a centre none of the take's frames measured.
// Usage: quiet_takes [--held-out | --tuning] [--notes]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/auto_choice.h"
#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_testing/praat_pitch.h"
#include "zandrel_vocrest_testing/speech_clips.h"
#include "zandrel_vocrest_testing/wav_file.h"

namespace fs = std::filesystem;
namespace za = zandrel_vocrest_analysis;
namespace wav_file = zandrel_vocrest_testing::wav_file;

namespace {

constexpr std::uint32_t rate = 48000;

struct Take {
    std::string name;
    std::vector<float> samples;
    bool held_out = false;
    fs::path speech;   // the recording a speech take was made from (for Praat), else empty
};

// Rounded to 24-bit steps, as a file holds it.
void to_24_bits(std::vector<float>& x) {
    for (float& v : x) v = static_cast<float>(std::round(static_cast<double>(v) * 8388608.0) / 8388608.0);
}

void scale_to_peak(std::vector<float>& x, double dbfs) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    if (peak <= 0.0f) return;
    const double gain = std::pow(10.0, dbfs / 20.0) / peak;
    for (float& v : x) v = static_cast<float>(v * gain);
}

std::vector<float> hiss_with_crackles(unsigned seed, double rms_dbfs) {
    std::mt19937 rng(seed * 101 + static_cast<unsigned>(-rms_dbfs));
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::size_t n = 8 * rate;
    std::vector<double> x(n);
    double lp = 0.0, sum = 0.0;
    for (double& v : x) {
        lp += 0.5 * (gauss(rng) - lp);
        v = lp;
        sum += v * v;
    }
    const double gain = std::pow(10.0, rms_dbfs / 20.0) / std::sqrt(sum / static_cast<double>(n));
    for (double& v : x) v *= gain;
    std::exponential_distribution<double> gap(6.0);
    for (std::size_t t = 0;;) {
        t += static_cast<std::size_t>(gap(rng) * rate);
        if (t + 600 >= n) break;
        const double amp = std::pow(10.0, (-45.0 + 20.0 * unit(rng)) / 20.0) * (unit(rng) < 0.5 ? -1.0 : 1.0);
        const double decay = (0.0002 + 0.0018 * unit(rng)) * rate;
        for (std::size_t k = 0; k < static_cast<std::size_t>(decay * 6.0) && t + k < n; ++k)
            x[t + k] += amp * std::exp(-static_cast<double>(k) / decay) * (k % 2 == 0 || unit(rng) < 0.5 ? 1.0 : -1.0);
    }
    std::vector<float> out(x.begin(), x.end());
    to_24_bits(out);
    return out;
}

std::vector<float> hum_alone(unsigned seed) {
    std::mt19937 rng(seed * 7 + 3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double phase = std::uniform_real_distribution<double>(0.0, 2.0 * std::numbers::pi)(rng);
    std::vector<float> x(8 * rate);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * 50.0 * static_cast<double>(i) / rate;
        x[i] = static_cast<float>(std::sin(w + phase) + 0.4 * std::sin(2.0 * w) + 0.15 * std::sin(3.0 * w + 1.0));
    }
    scale_to_peak(x, -28.0);
    for (float& v : x) v += static_cast<float>(3e-5 * gauss(rng));
    to_24_bits(x);
    return x;
}

double praat_voiced_share(const fs::path& dir, const std::vector<float>& samples) {
    const fs::path wav = dir / "praat-input.wav";
    wav_file::write_mono_float(wav, samples, rate);
    const auto contour = zandrel_vocrest_testing::praat_pitch::track({.dir = dir, .wav = wav});
    if (contour.hz.empty()) return NAN;
    const auto voiced = std::count_if(contour.hz.begin(), contour.hz.end(), [](float hz) { return std::isfinite(hz); });
    return static_cast<double>(voiced) / static_cast<double>(contour.hz.size());
}

struct Counts {
    std::size_t takes = 0, with_notes = 0, notes = 0, pitched = 0, at_c4 = 0, unmeasured = 0;
    void print(const char* title) const {
        std::printf("%-34s takes %3zu, with notes %3zu; notes %4zu, pitched %4zu, at 6000 c %4zu, without a "
                    "measured pitch yet pitched or at a centre no frame measured %4zu\n",
                    title, takes, with_notes, notes, pitched, at_c4, unmeasured);
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool tuning = true, held_out = true, list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--held-out") tuning = false;
        if (a == "--tuning") held_out = false;
        if (a == "--notes") list = true;
    }
    char pattern[] = "/tmp/quiet-takes-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return 1;
    const fs::path dir = made;

    std::vector<Take> takes;
    for (unsigned seed : {1u, 2u, 3u}) {
        for (double rms : {-55.0, -65.0, -75.0})
            takes.push_back({"hiss " + std::to_string(static_cast<int>(rms)) + " dBFS RMS, seed " + std::to_string(seed),
                             hiss_with_crackles(seed, rms), seed == 3, {}});
        takes.push_back({"50 Hz hum at -28 dBFS, seed " + std::to_string(seed), hum_alone(seed), seed == 3, {}});
    }
    for (const auto& [wav, out_of_tuning] : zandrel_vocrest_testing::speech_clips::make_clips(dir)) {
        auto samples = wav_file::read_first_channel(wav);
        if (!samples) continue;
        for (double peak : {-54.0, -57.0, -60.0}) {
            std::vector<float> quiet = *samples;
            scale_to_peak(quiet, peak);
            to_24_bits(quiet);
            takes.push_back({wav.stem().string() + " at " + std::to_string(static_cast<int>(peak)) + " dBFS peak",
                             std::move(quiet), out_of_tuning, wav});
        }
    }

    Counts tuning_sum, held_sum;
    for (const auto& take : takes) {
        if ((take.held_out && !held_out) || (!take.held_out && !tuning)) continue;
        const za::DetectConfig config;
        std::uint64_t id = 0;
        za::ProgressFn go_on = za::progress::never_cancels();
        const auto d = za::detect({.samples = take.samples, .sample_rate = rate, .config = &config}, id, go_on);
        if (!d) continue;
        const auto& f = d->analysis.frames;
        Counts c;
        c.takes = 1;
        c.notes = d->notes.size();
        c.with_notes = c.notes > 0 ? 1 : 0;
        for (const auto& n : d->notes) {
            const bool pitched = n.analysed.plausibility > 0.0f;
            c.pitched += pitched ? 1 : 0;
            c.at_c4 += n.analysed.centre_cents == 6000.0f ? 1 : 0;
            // A pitch measured inside the note, or at least somewhere in the take for a note
            // reported as unpitched.
            const std::size_t from = static_cast<std::size_t>(std::max<std::int64_t>(n.span.start, 0)) / f.hop;
            const std::size_t to = std::min(f.f0_hz.size(), static_cast<std::size_t>(std::max<std::int64_t>(n.span.end, 0)) / f.hop + 1);
            bool measured_inside = false;
            for (std::size_t k = from; k < to; ++k) measured_inside = measured_inside || f.f0_hz[k] > 0.0f;
            const bool any_measured = std::any_of(f.f0_hz.begin(), f.f0_hz.end(), [](float hz) { return hz > 0.0f; });
            const bool wrong = !measured_inside && (pitched || !any_measured);
            c.unmeasured += wrong ? 1 : 0;
            if (list && (wrong || n.analysed.centre_cents == 6000.0f))
                std::printf("    %s: note %.3f-%.3f s at %.2f cents, plausibility %.2f%s\n", take.name.c_str(),
                            static_cast<double>(n.span.start) / rate, static_cast<double>(n.span.end) / rate,
                            n.analysed.centre_cents, n.analysed.plausibility, measured_inside ? "" : ", no pitched frame");
        }
        std::string praat;
        if (!take.speech.empty()) {
            char text[64];
            std::snprintf(text, sizeof text, "; Praat voices %.1f %% of frames", 100.0 * praat_voiced_share(dir, take.samples));
            praat = text;
        }
        std::printf("  %-44s %s  %-10s notes %3zu, pitched %3zu, at 6000 c %3zu, unmeasured %3zu%s\n", take.name.c_str(),
                    take.held_out ? "held out" : "tuning  ", std::string(zandrel_vocrest_model::json_name(d->analysis.algorithm)).c_str(),
                    c.notes, c.pitched, c.at_c4, c.unmeasured, praat.c_str());
        Counts& sum = take.held_out ? held_sum : tuning_sum;
        sum.takes += c.takes;
        sum.with_notes += c.with_notes;
        sum.notes += c.notes;
        sum.pitched += c.pitched;
        sum.at_c4 += c.at_c4;
        sum.unmeasured += c.unmeasured;
    }
    if (tuning) tuning_sum.print("tuning set");
    if (held_out) held_sum.print("held-out set");
    fs::remove_all(dir);
    return 0;
}
