// Voicing and pitch of our tracking paths beside Praat's `To Pitch (ac)`, all in one run.
// On the recorded voice clips of alsa-utils Praat is the reference: a false alarm is a frame
// Praat calls unvoiced that the path voices, and the distance is the median of |cents| over
// the frames both voice. On the generated voices of the accuracy tests the truth is exact,
// and Praat is scored beside our paths against it.
// Usage: voicing_accuracy [--frames] [--align] [--voices] [offset_seconds ...]
//   --frames: one line per speech frame (see print_frames); --align: per clip the signed median
//   and the distance with our contour read a little earlier or later; --voices: per generated
//   voice its median error and voicing, and each frame scored wrong; offsets: extra prior variants.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_testing/praat_pitch.h"
#include "zandrel_vocrest_testing/sung_voices.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/wav_file.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_analysis/pitch_track.h"

namespace fs = std::filesystem;
namespace za = zandrel_vocrest_analysis;
namespace sung_voices = zandrel_vocrest_testing::sung_voices;
namespace test_signals = zandrel_vocrest_testing::test_signals;
namespace wav_file = zandrel_vocrest_testing::wav_file;

namespace {

struct Variant {
    std::string name;
    za::Tracker tracker;
    double time_offset_seconds;
};

using Contour = zandrel_vocrest_testing::praat_pitch::Contour;

// The sung voices are drawn from two seeds: one the tracker's settings were chosen on, one
// held out to show how they carry to voices they were not chosen on.
constexpr unsigned tuning_seed = 6301;
constexpr unsigned held_out_seed = 6302;
// A harder set (halls, period doubling, fast glides) under a seed of its own, also for tuning.
constexpr unsigned hard_seed = 6303;

// Praat's autocorrelation tracker at a 10 ms step.
Contour praat_pitch(const fs::path& dir, const fs::path& wav, double floor_hz, double ceiling_hz) {
    return zandrel_vocrest_testing::praat_pitch::track(
        {.dir = dir, .wav = wav, .step_seconds = 0.01, .floor_hz = floor_hz, .ceiling_hz = ceiling_hz});
}

std::vector<float> track(const std::vector<float>& samples, std::uint32_t rate, const Variant& v, std::size_t& hop) {
    za::DetectConfig config;
    config.tracker = v.tracker;
    config.neural.time_offset_seconds = v.time_offset_seconds;
    auto raw = za::frames::analyse_frames(samples, rate, config.frames);
    hop = raw.hop;
    const za::pitch_track::TrackRequest request{.samples = samples, .sample_rate = rate, .config = &config};
    return za::pitch_track::track_frames(request, std::move(raw)).value().frames.f0_hz;
}

// Our frame nearest to each of Praat's frame times.
std::vector<float> at_times(const std::vector<float>& f0, std::size_t hop, std::uint32_t rate,
                            const std::vector<double>& seconds) {
    std::vector<float> out;
    for (double t : seconds) {
        const auto i = static_cast<std::size_t>(std::lround(t * rate / static_cast<double>(hop)));
        out.push_back(i < f0.size() ? f0[i] : test_signals::nan_f);
    }
    return out;
}

// Our contour read at each of Praat's frame times: linear in log frequency between the two
// frames around it where both are voiced, the nearest frame's value otherwise. Our frames lie
// 2.5 ms apart, so the nearest one can be 1.25 ms off Praat's instant, and speech glides fast
// enough (a few cents per millisecond) for that to show in the distance.
std::vector<float> interpolated_at_times(const std::vector<float>& f0, std::size_t hop, std::uint32_t rate,
                                         const std::vector<double>& seconds) {
    std::vector<float> out = at_times(f0, hop, rate, seconds);
    for (std::size_t k = 0; k < seconds.size(); ++k) {
        const double x = seconds[k] * rate / static_cast<double>(hop);
        const double below = std::floor(x);
        const auto i = static_cast<std::size_t>(below);
        if (!std::isfinite(out[k]) || x < 0.0 || i + 1 >= f0.size()) continue;
        if (!std::isfinite(f0[i]) || !std::isfinite(f0[i + 1])) continue;
        const double w = x - below;
        out[k] = static_cast<float>(std::exp2((1.0 - w) * std::log2(f0[i]) + w * std::log2(f0[i + 1])));
    }
    return out;
}

// Median of (ours - Praat) in cents, signed, and the median distance with our contour read
// `shift_seconds` after each of Praat's instants: shows a bias and a time misalignment.
struct Alignment {
    double signed_cents = NAN;
    std::vector<double> distance;  // one per shift of `alignment_shifts`
};

constexpr double alignment_shifts[] = {-0.003, -0.002, -0.001, -0.0005, 0.0, 0.0005, 0.001, 0.002, 0.003};

// Praat's contour onto our frames (nearest Praat frame), for scoring against the truth.
std::vector<float> onto_frames(const Contour& c, std::size_t frames, std::size_t hop, std::uint32_t rate) {
    std::vector<float> out(frames, test_signals::nan_f);
    if (c.seconds.size() < 2) return out;
    const double step = c.seconds[1] - c.seconds[0];
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i * hop) / rate;
        const long k = std::lround((t - c.seconds[0]) / step);
        if (k >= 0 && static_cast<std::size_t>(k) < c.hz.size()) out[i] = c.hz[static_cast<std::size_t>(k)];
    }
    return out;
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// One line per frame that Praat or the default path voices: Praat's pitch, the classic and
// the default path's (nearest frame), the network's pitch and confidence, the frame's YIN
// candidates (Hz/score). Shows which frames carry the distance and why they were voiced.
void print_frames(const char* name, const std::vector<float>& samples, std::uint32_t rate, const Contour& praat,
                  const std::vector<Variant>& variants) {
    std::size_t hop = 0;
    const auto classic_f0 = track(samples, rate, variants[0], hop);
    const auto prior_f0 = track(samples, rate, variants[1], hop);
    const auto classic = at_times(classic_f0, hop, rate, praat.seconds);
    const auto prior = at_times(prior_f0, hop, rate, praat.seconds);
    const za::DetectConfig config;
    const auto raw = za::frames::analyse_frames(samples, rate, config.frames);
    const auto network = za::neural_prior::neural_prior(samples, rate, raw.hop, raw.frame_count(), config.neural);
    if (!network) return;
    auto cents = [](float x, float r) { return std::isfinite(x) && std::isfinite(r) ? 1200.0 * std::log2(x / r) : NAN; };
    for (std::size_t i = 0; i < praat.seconds.size(); ++i) {
        const auto j = static_cast<std::size_t>(std::lround(praat.seconds[i] * rate / static_cast<double>(hop)));
        if ((!std::isfinite(prior[i]) && !std::isfinite(praat.hz[i])) || j >= raw.frame_count()) continue;
        std::printf("  frame %-13s %.3f s  Praat %7.2f  classic %7.2f (%+8.2f c)  default %7.2f (%+8.2f c)  network %7.2f "
                    "at %.2f  YIN", name, praat.seconds[i], praat.hz[i], classic[i], cents(classic[i], praat.hz[i]),
                    prior[i], cents(prior[i], praat.hz[i]), network->pitch[j], network->confidence[j]);
        for (const auto& cand : raw.candidates[j]) std::printf(" %.2f/%.2f", rate / cand.lag, cand.score);
        std::printf("\n");
    }
}

Alignment alignment(const std::vector<float>& f0, std::size_t hop, std::uint32_t rate, const Contour& praat) {
    Alignment out;
    std::vector<double> signed_cents;
    const auto read = interpolated_at_times(f0, hop, rate, praat.seconds);
    for (std::size_t i = 0; i < read.size(); ++i)
        if (std::isfinite(read[i]) && std::isfinite(praat.hz[i]))
            signed_cents.push_back(1200.0 * std::log2(read[i] / praat.hz[i]));
    out.signed_cents = median(signed_cents);
    for (double shift : alignment_shifts) {
        std::vector<double> seconds = praat.seconds;
        for (double& t : seconds) t += shift;
        const auto shifted = interpolated_at_times(f0, hop, rate, seconds);
        std::vector<double> cents;
        for (std::size_t i = 0; i < shifted.size(); ++i)
            if (std::isfinite(shifted[i]) && std::isfinite(praat.hz[i]))
                cents.push_back(std::fabs(1200.0 * std::log2(shifted[i] / praat.hz[i])));
        out.distance.push_back(median(cents));
    }
    return out;
}

void print_alignment(const char* name, const std::string& variant, const Alignment& a) {
    std::printf("  %-13s %-22s signed median %+6.2f cents; distance with ours read later by (ms):", name,
                variant.c_str(), a.signed_cents);
    for (std::size_t k = 0; k < a.distance.size(); ++k)
        std::printf(" %+.1f:%.2f", alignment_shifts[k] * 1000.0, a.distance[k]);
    std::printf("\n");
}

void recorded_speech(const fs::path& dir, const std::vector<Variant>& variants, bool per_frame, bool aligned) {
    const fs::path clips = "/usr/share/sounds/alsa";
    const char* names[] = {"Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                           "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right"};
    std::printf("recorded speech (%s), against Praat To Pitch (ac) 75-600 Hz:\n", clips.c_str());
    std::vector<std::size_t> all_unvoiced(variants.size()), all_alarms(variants.size());
    std::vector<std::vector<double>> all_cents(variants.size()), all_read(variants.size());
    for (const char* name : names) {
        const fs::path wav = clips / (std::string(name) + ".wav");
        const auto samples = wav_file::read_first_channel(wav);
        if (!samples) {
            std::printf("  %s: cannot read (alsa-utils not installed?)\n", name);
            return;
        }
        zandrel_vocrest_model::audio_bytes::FileSource source;
        source.open(wav);
        const std::uint32_t rate = zandrel_vocrest_model::wav_reader::read(source)->sample_rate;
        const Contour praat = praat_pitch(dir, wav, 75, 600);
        if (praat.hz.empty()) {
            std::printf("  Praat did not run\n");
            return;
        }
        if (per_frame && variants.size() >= 2) print_frames(name, *samples, rate, praat, variants);
        for (std::size_t v = 0; v < variants.size(); ++v) {
            std::size_t hop = 0;
            const auto whole = track(*samples, rate, variants[v], hop);
            const auto ours = at_times(whole, hop, rate, praat.seconds);
            const auto read = interpolated_at_times(whole, hop, rate, praat.seconds);
            std::size_t unvoiced = 0, alarms = 0;
            std::vector<double> cents, read_cents;
            for (std::size_t i = 0; i < ours.size(); ++i) {
                if (std::isnan(praat.hz[i])) {
                    ++unvoiced;
                    if (std::isfinite(ours[i])) ++alarms;
                } else if (std::isfinite(ours[i])) {
                    cents.push_back(std::fabs(1200.0 * std::log2(ours[i] / praat.hz[i])));
                    read_cents.push_back(std::fabs(1200.0 * std::log2(read[i] / praat.hz[i])));
                }
            }
            std::printf("  %-13s %-22s false alarms %5.1f %% of %3zu   median distance %5.2f cents (%5.2f read at "
                        "Praat's times) over %3zu frames\n",
                        name, variants[v].name.c_str(), 100.0 * alarms / std::max<std::size_t>(unvoiced, 1),
                        unvoiced, median(cents), median(read_cents), cents.size());
            if (aligned) print_alignment(name, variants[v].name, alignment(whole, hop, rate, praat));
            all_unvoiced[v] += unvoiced;
            all_alarms[v] += alarms;
            all_cents[v].insert(all_cents[v].end(), cents.begin(), cents.end());
            all_read[v].insert(all_read[v].end(), read_cents.begin(), read_cents.end());
        }
    }
    for (std::size_t v = 0; v < variants.size(); ++v)
        std::printf("  %-13s %-22s false alarms %5.1f %% of %3zu   median distance %5.2f cents (%5.2f read at "
                    "Praat's times) over %3zu frames\n",
                    "all clips", variants[v].name.c_str(), 100.0 * all_alarms[v] / std::max<std::size_t>(all_unvoiced[v], 1),
                    all_unvoiced[v], median(all_cents[v]), median(all_read[v]), all_cents[v].size());
}

// Cents from the truth (signed) of each voiced frame tracked within 50 cents, away from voicing
// changes (the same 4-frame guard of 2.5 ms frames as the scores); `hop` 1 takes a curve per sample.
void add_errors(std::vector<double>& out, const std::vector<float>& f0, std::size_t hop, const test_signals::Signal& s) {
    const std::size_t guard = s.rate / 100;
    for (std::size_t i = 0; i < f0.size(); ++i) {
        const std::size_t at = i * hop;
        if (!std::isfinite(f0[i]) || at < guard || at + guard >= s.f0.size()) continue;
        bool steady = true;
        for (std::size_t k = at - guard; k <= at + guard && steady; k += guard / 4) steady = s.f0[k] > 0.0f;
        if (!steady) continue;
        const double cents = 1200.0 * std::log2(f0[i] / s.f0[at]);
        if (std::fabs(cents) <= 50.0) out.push_back(cents);
    }
}

std::vector<double> magnitudes(std::vector<double> v) {
    for (double& x : v) x = std::fabs(x);
    return v;
}

// The signed errors' median and quartiles: a bias of the estimate beside its spread.
std::string sign_and_spread(std::vector<double> v) {
    if (v.empty()) return "";
    std::sort(v.begin(), v.end());
    char text[96];
    std::snprintf(text, sizeof text, "; signed median %+.3f, quartiles %+.3f %+.3f", v[v.size() / 2], v[v.size() / 4],
                  v[3 * v.size() / 4]);
    return text;
}

void generated(const fs::path& dir, const std::vector<Variant>& variants, bool per_voice, const char* title,
               const std::vector<test_signals::NamedSignal>& voices) {
    std::printf("%s with exact truth (frames within 4 frames of a voicing change left out):\n", title);
    struct Sum {
        std::size_t unvoiced[2] = {}, alarms[2] = {}, voiced = 0, hits = 0;
        std::vector<double> cents;  // |cents| from the truth on voiced frames within 50 cents
        void add(const test_signals::Scores& s, bool noisy) {
            unvoiced[noisy] += s.unvoiced_frames;
            alarms[noisy] += static_cast<std::size_t>(s.false_alarms * static_cast<double>(s.unvoiced_frames) + 0.5);
            voiced += s.voiced_frames;
            hits += static_cast<std::size_t>(s.raw_pitch_accuracy * static_cast<double>(s.voiced_frames) + 0.5);
        }
        void print(const std::string& name) const {
            std::printf("  %-24s false alarms %5.2f %% (clean), %5.2f %% (noisy), %5.2f %% (all); raw pitch accuracy "
                        "%7.3f %% of %zu frames; median error %.3f cents\n",
                        name.c_str(), 100.0 * alarms[0] / std::max<std::size_t>(unvoiced[0], 1),
                        100.0 * alarms[1] / std::max<std::size_t>(unvoiced[1], 1),
                        100.0 * (alarms[0] + alarms[1]) / std::max<std::size_t>(unvoiced[0] + unvoiced[1], 1),
                        100.0 * hits / std::max<std::size_t>(voiced, 1), voiced, median(cents));
        }
    };
    std::vector<Sum> sums(variants.size());
    Sum praat_sum;
    for (const auto& voice : voices) {
        std::size_t hop = 0, frames = 0;
        // The frame analysis and the network's reading, for the lines of the frames scored wrong.
        std::optional<za::frames::RawFrames> raw;
        std::optional<za::PriorTrack> network;
        if (per_voice) {
            const za::DetectConfig config;
            raw = za::frames::analyse_frames(voice.signal.samples, voice.signal.rate, config.frames);
            if (za::neural_prior::available())
                if (auto p = za::neural_prior::neural_prior(voice.signal.samples, voice.signal.rate, raw->hop,
                                                            raw->frame_count(), config.neural))
                    network = std::move(*p);
        }
        for (std::size_t v = 0; v < variants.size(); ++v) {
            const auto f0 = track(voice.signal.samples, voice.signal.rate, variants[v], hop);
            frames = f0.size();
            const auto scores = test_signals::score(f0, voice.signal, hop, 4);
            if (per_voice)
                for (std::size_t i = 0; i < f0.size(); ++i) {
                    const std::size_t at = i * hop;
                    if (at >= voice.signal.f0.size()) break;
                    const float truth = voice.signal.f0[at];
                    if (truth < 0.0f) continue;
                    const bool miss = std::isnan(truth) ? std::isfinite(f0[i])
                                                        : !(std::fabs(1200.0 * std::log2(f0[i] / truth)) <= 50.0);
                    if (!miss) continue;
                    std::printf("    miss %s %s %.4f s truth %.2f tracked %.2f", voice.name.c_str(),
                                variants[v].name.c_str(), static_cast<double>(at) / voice.signal.rate, truth, f0[i]);
                    if (network && i < network->pitch.size())
                        std::printf("  network %.2f at %.2f", network->pitch[i], network->confidence[i]);
                    if (raw && i < raw->frame_count()) {
                        std::printf("  rms %.4f  YIN", raw->rms[i]);
                        for (const auto& cand : raw->candidates[i])
                            std::printf(" %.2f/%.2f", voice.signal.rate / cand.lag, cand.score);
                    }
                    std::printf("\n");
                }
            sums[v].add(scores, voice.noisy);
            std::vector<double> signed_errors;
            add_errors(signed_errors, f0, hop, voice.signal);
            const auto errors = magnitudes(signed_errors);
            if (per_voice)
                std::printf("  %-22s %-22s false alarms %5.2f %% of %4zu; raw pitch accuracy %7.3f %%; median error "
                            "%.3f cents over %zu frames%s\n",
                            voice.name.c_str(), variants[v].name.c_str(), 100.0 * scores.false_alarms,
                            scores.unvoiced_frames, 100.0 * scores.raw_pitch_accuracy, median(errors), errors.size(),
                            sign_and_spread(signed_errors).c_str());
            sums[v].cents.insert(sums[v].cents.end(), errors.begin(), errors.end());
        }
        const fs::path wav = dir / "voice.wav";
        wav_file::write_mono_float(wav, voice.signal.samples, voice.signal.rate);
        const Contour praat = praat_pitch(dir, wav, 75, 1000);
        const auto praat_scores =
            test_signals::score(onto_frames(praat, frames, hop, voice.signal.rate), voice.signal, hop, 4);
        praat_sum.add(praat_scores, voice.noisy);
        // Praat's error at its own instants (its 10 ms frames read at our nearest frame would
        // count the glide between them as error).
        std::vector<float> praat_f0;
        for (std::size_t k = 0; k < praat.seconds.size(); ++k) {
            const long sample = std::lround(praat.seconds[k] * voice.signal.rate);
            if (sample < 0 || static_cast<std::size_t>(sample) >= voice.signal.samples.size()) continue;
            praat_f0.resize(static_cast<std::size_t>(sample) + 1, test_signals::nan_f);
            praat_f0[static_cast<std::size_t>(sample)] = praat.hz[k];
        }
        std::vector<double> signed_errors;
        add_errors(signed_errors, praat_f0, 1, voice.signal);
        const auto errors = magnitudes(signed_errors);
        if (per_voice)
            std::printf("  %-22s %-22s false alarms %5.2f %% of %4zu; raw pitch accuracy %7.3f %%; median error "
                        "%.3f cents over %zu frames%s\n",
                        voice.name.c_str(), "Praat", 100.0 * praat_scores.false_alarms, praat_scores.unvoiced_frames,
                        100.0 * praat_scores.raw_pitch_accuracy, median(errors), errors.size(),
                        sign_and_spread(signed_errors).c_str());
        praat_sum.cents.insert(praat_sum.cents.end(), errors.begin(), errors.end());
    }
    for (std::size_t v = 0; v < variants.size(); ++v) sums[v].print(variants[v].name);
    praat_sum.print("Praat To Pitch (ac)");
}

}  // namespace

int main(int argc, char** argv) {
    const double default_offset = za::DetectConfig{}.neural.time_offset_seconds;
    bool per_frame = false, aligned = false, per_voice = false;
    while (argc > 1 && std::string(argv[1]).starts_with("--")) {
        per_frame = per_frame || std::string(argv[1]) == "--frames";
        aligned = aligned || std::string(argv[1]) == "--align";
        per_voice = per_voice || std::string(argv[1]) == "--voices";
        --argc;
        ++argv;
    }
    std::vector<Variant> variants = {{"classic", za::Tracker::yin_viterbi, default_offset}};
    if (za::neural_prior::available()) {
        variants.push_back({"default (prior)", za::Tracker::swift_f0_prior, default_offset});
        for (int i = 1; i < argc; ++i) {
            const double offset = std::strtod(argv[i], nullptr);
            variants.push_back({"prior, offset " + std::to_string(offset * 1000.0).substr(0, 5) + " ms",
                                za::Tracker::swift_f0_prior, offset});
        }
    } else {
        std::printf("the pitch network is not built in: the classic path only\n");
    }
    std::printf("neural prior time offset by default: %.4f s\n", default_offset);
    const fs::path dir = fs::temp_directory_path() / ("voicing-accuracy-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    recorded_speech(dir, variants, per_frame, aligned);
    generated(dir, variants, per_voice, "generated voices of the accuracy tests", test_signals::accuracy_signals());
    generated(dir, variants, per_voice, "sung voices, tuning seed", sung_voices::voice_set(tuning_seed));
    generated(dir, variants, per_voice, "harder sung voices, tuning seed", sung_voices::hard_voice_set(hard_seed));
    generated(dir, variants, per_voice, "sung voices, held-out seed", sung_voices::voice_set(held_out_seed));
    fs::remove_all(dir);
    return 0;
}
