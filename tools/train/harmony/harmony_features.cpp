// The feature exporter and figure tool of the triad-model training.
//
//   zandrel_vocrest_harmony_features features <in.wav> <out.txt>
//       writes "frames hop rate", then one line per chroma frame: its centre in samples and the
//       60 model features (the analysis's own chroma and feature code, default settings);
//   zandrel_vocrest_harmony_features evaluate <list.txt>
//       each line of the list names a WAV file and its label file ("chord start end root minor"
//       lines in seconds, and one "key tonic minor" line); prints the frame-weighted chord
//       accuracy (root and major/minor) of the audio path with the built-in model and with the
//       template-only settings, and the MIREX key score of the audio path;
//   zandrel_vocrest_harmony_features figures <seed>
//       prints the MIREX key score of the note path on generated melodies in all 24 keys, the
//       tuning-offset error on melodies detuned by -40..+40 cents and the scale detection result.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/audio_chroma.h"
#include "zandrel_vocrest_analysis/harmony.h"
#include "zandrel_vocrest_analysis/harmony_audio.h"
#include "zandrel_vocrest_analysis/scale_detective.h"
#include "zandrel_vocrest_analysis/tuning_offset.h"
#include "zandrel_vocrest_model/audio_bytes.h"
#include "zandrel_vocrest_model/wav_reader.h"

namespace {

namespace za = zandrel_vocrest_analysis;
namespace ha = za::harmony_audio;
using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::TempoMap;

struct Audio {
    std::vector<float> mono;
    std::uint32_t rate = 0;
};

bool load(const std::string& path, Audio& audio) {
    zandrel_vocrest_model::audio_bytes::FileSource source;
    if (!source.open(path)) {
        std::cerr << "cannot open " << path << ": " << source.error() << "\n";
        return false;
    }
    auto buffer = zandrel_vocrest_model::wav_reader::read(source);
    if (!buffer) {
        std::cerr << path << ": " << buffer.error().text() << "\n";
        return false;
    }
    audio.mono = za::chroma::mono_mix(buffer->channels);
    audio.rate = buffer->sample_rate;
    return true;
}

// The analysis commands' input for material that is not one voice: the normalised chroma.
std::vector<za::harmony::Chroma> command_chroma(const za::chroma::FrameChroma& frames) {
    return ha::blend_chroma(frames, std::vector<za::harmony::Chroma>(frames.size()), 0.0);
}

int features(const std::string& in, const std::string& out) {
    Audio audio;
    if (!load(in, audio)) return 1;
    const za::harmony::HarmonyConfig config;
    const auto frames = za::chroma::audio_chroma(audio.mono, audio.rate, config.chroma);
    const auto chroma = command_chroma(frames);
    const auto rows = ha::model_features(chroma, frames, config);
    std::ofstream file(out);
    file << rows.size() << " " << frames.hop << " " << audio.rate << "\n";
    char number[32];
    for (std::size_t t = 0; t < rows.size(); ++t) {
        file << frames.positions[t];
        for (double v : rows[t]) {
            std::snprintf(number, sizeof number, " %.10g", v);
            file << number;
        }
        file << "\n";
    }
    return file ? 0 : 1;
}

struct Labels {
    struct Span {
        double start, end;
        int root;
        bool minor;
    };
    std::vector<Span> chords;
    int key_tonic = -1;
    bool key_minor = false;
};

Labels read_labels(const std::string& path) {
    Labels labels;
    std::ifstream file(path);
    std::string kind;
    while (file >> kind) {
        if (kind == "chord") {
            Labels::Span s{};
            int minor = 0;
            file >> s.start >> s.end >> s.root >> minor;
            s.minor = minor != 0;
            labels.chords.push_back(s);
        } else if (kind == "key") {
            int minor = 0;
            file >> labels.key_tonic >> minor;
            labels.key_minor = minor != 0;
        } else {
            std::string rest;
            std::getline(file, rest);
        }
    }
    return labels;
}

// MIREX key score: same key 1, a fifth apart in the same mode 0.5, relative 0.3, parallel 0.2.
double mirex(int tonic, bool minor, int true_tonic, bool true_minor) {
    const int d = ((tonic - true_tonic) % 12 + 12) % 12;
    if (minor == true_minor) {
        if (d == 0) return 1.0;
        if (d == 7 || d == 5) return 0.5;
        return 0.0;
    }
    if (d == 0) return 0.2;
    // A minor is relative to C major: the minor tonic lies 3 semitones below the major one.
    if (!true_minor && minor && d == 9) return 0.3;
    if (true_minor && !minor && d == 3) return 0.3;
    return 0.0;
}

// The key that covers the most beats.
std::pair<int, bool> main_key(const std::vector<zandrel_vocrest_model::KeySpan>& keys) {
    double length[24] = {};
    for (const auto& k : keys)
        if (k.mode == KeyMode::major || k.mode == KeyMode::minor)
            length[k.tonic * 2 + (k.mode == KeyMode::minor ? 1 : 0)] += k.end_beat - k.start_beat;
    int best = 0;
    for (int i = 1; i < 24; ++i)
        if (length[i] > length[best]) best = i;
    return {best / 2, best % 2 == 1};
}

int evaluate(const std::string& list) {
    std::ifstream file(list);
    std::string wav, label;
    double frames_total = 0.0, right_model = 0.0, right_template = 0.0, key_score = 0.0;
    int keyed = 0;
    za::harmony::HarmonyConfig model_config;
    za::harmony::HarmonyConfig template_config;
    template_config.template_weight = 1.0;
    template_config.chord_model_weight = 0.0;
    // The template score lies in 0..1, so the default change penalty of 6 rarely lets it change
    // chord; the same settings with a penalty on the template's scale, for comparison.
    za::harmony::HarmonyConfig template_low_penalty = template_config;
    template_low_penalty.audio_change_penalty = 0.5;
    double right_low = 0.0;
    while (file >> wav >> label) {
        Audio audio;
        if (!load(wav, audio)) return 1;
        const Labels labels = read_labels(label);
        const auto frames = za::chroma::audio_chroma(audio.mono, audio.rate, model_config.chroma);
        const auto chroma = command_chroma(frames);
        // Beats at 120 BPM: a beat is half a second.
        const TempoMap tempo = TempoMap::constant(audio.rate, 120.0);
        const auto with_model = ha::analyse_chords_audio(frames, chroma, tempo, 0, false, model_config);
        const auto with_template = ha::analyse_chords_audio(frames, chroma, tempo, 0, false, template_config);
        const auto with_low = ha::analyse_chords_audio(frames, chroma, tempo, 0, false, template_low_penalty);
        auto chord_at = [](const std::vector<zandrel_vocrest_model::ChordSpan>& spans, double beat) -> const zandrel_vocrest_model::Chord* {
            for (const auto& s : spans)
                if (s.start_beat <= beat && beat < s.end_beat) return &s.chord;
            return nullptr;
        };
        for (std::size_t t = 0; t < frames.size(); ++t) {
            const double seconds = static_cast<double>(frames.positions[t]) / audio.rate;
            const Labels::Span* truth = nullptr;
            for (const auto& s : labels.chords)
                if (s.start <= seconds && seconds < s.end) truth = &s;
            if (!truth) continue;
            frames_total += 1.0;
            auto right = [&](const zandrel_vocrest_model::Chord* c) {
                return c && c->root == truth->root &&
                       c->quality == (truth->minor ? ChordQuality::minor : ChordQuality::major);
            };
            if (right(chord_at(with_model, seconds * 2.0))) right_model += 1.0;
            if (right(chord_at(with_template, seconds * 2.0))) right_template += 1.0;
            if (right(chord_at(with_low, seconds * 2.0))) right_low += 1.0;
        }
        if (labels.key_tonic >= 0) {
            zandrel_vocrest_analysis::harmony::HarmonyConfig whole = model_config;
            whole.key_window_beats = 1e6;   // one key for the whole file
            const auto [tonic, minor] = main_key(ha::analyse_keys_audio(frames, chroma, tempo, 0, false, whole));
            key_score += mirex(tonic, minor, labels.key_tonic, labels.key_minor);
            std::fprintf(stderr, "%s: key %d%s, found %d%s\n", wav.c_str(), labels.key_tonic, labels.key_minor ? "m" : "",
                         tonic, minor ? "m" : "");
            ++keyed;
        }
    }
    std::printf("frames %.0f\nchord_accuracy_model %.4f\nchord_accuracy_template %.4f\n"
                "chord_accuracy_template_penalty_0.5 %.4f\n",
                frames_total, right_model / std::max(frames_total, 1.0), right_template / std::max(frames_total, 1.0),
                right_low / std::max(frames_total, 1.0));
    if (keyed > 0) std::printf("key_files %d\nkey_mirex_audio %.4f\n", keyed, key_score / keyed);
    return 0;
}

int figures(unsigned seed) {
    std::mt19937 rng(seed);
    const int major_steps[] = {0, 2, 4, 5, 7, 9, 11};
    const int minor_steps[] = {0, 2, 3, 5, 7, 8, 10};   // natural minor, raised seventh below
    const TempoMap tempo = TempoMap::constant(48000, 120.0);
    // Note path: melodies of 64 notes in every key, degrees drawn with weight on the tonic triad.
    double key_score = 0.0;
    int melodies = 0;
    for (int repeat = 0; repeat < 4; ++repeat)
        for (int key = 0; key < 24; ++key) {
            const int tonic = key / 2;
            const bool minor = key % 2 == 1;
            std::discrete_distribution<int> degree({4, 1.5, 3, 1.5, 3.5, 1.5, 1});
            std::uniform_int_distribution<int> octave(0, 1);
            std::uniform_real_distribution<double> length(0.5, 2.0);
            std::vector<zandrel_vocrest_model::Note> notes;
            double beat = 0.0;
            for (int i = 0; i < 64; ++i) {
                const int d = degree(rng);
                int step = minor ? minor_steps[d] : major_steps[d];
                if (minor && d == 6 && rng() % 2 == 0) step = 11;   // the harmonic minor's leading tone
                const int midi = 60 + tonic + step + 12 * octave(rng) - 12;
                const double len = length(rng);
                zandrel_vocrest_model::Note n;
                n.span = {static_cast<std::int64_t>(beat * 24000.0), static_cast<std::int64_t>((beat + len) * 24000.0)};
                n.analysed.centre_cents = static_cast<float>(midi * 100);
                n.analysed.energy = 1.0f;
                notes.push_back(n);
                beat += len;
            }
            std::vector<const zandrel_vocrest_model::Note*> refs;
            for (const auto& n : notes) refs.push_back(&n);
            za::harmony::HarmonyConfig config;
            config.key_window_beats = 1e6;
            const auto [t, m] = main_key(za::harmony::analyse_keys(refs, tempo, 0, false, config));
            key_score += mirex(t, m, tonic, minor);
            ++melodies;
        }
    std::printf("key_mirex_notes %.4f (%d melodies)\n", key_score / melodies, melodies);

    // Tuning offset: melodies of 40 and 64 notes detuned by -40..+40 cents, each note off by a
    // further N(0, 7) cents held to ±15.
    zandrel_vocrest_model::Frames frames;
    frames.sample_rate = 48000;
    frames.hop = 480;
    std::normal_distribution<double> jitter(0.0, 7.0);
    for (int count : {40, 64}) {
        double worst = 0.0, sum = 0.0;
        int runs = 0;
        for (int detune = -40; detune <= 40; detune += 5) {
            std::vector<zandrel_vocrest_model::Note> notes;
            for (int i = 0; i < count; ++i) {
                zandrel_vocrest_model::Note n;
                n.span = {i * 24000, i * 24000 + 20000};
                n.analysed.centre_cents = static_cast<float>((60 + major_steps[rng() % 7]) * 100 + detune +
                                                             std::clamp(jitter(rng), -15.0, 15.0));
                n.analysed.energy = 0.5f;
                n.analysed.plausibility = 1.0f;
                notes.push_back(n);
            }
            const auto found = za::tuning_offset::tuning_offset(frames, notes, {}, 0.0);
            const double error = std::fabs(found.offset_cents - detune);
            worst = std::max(worst, error);
            sum += error;
            ++runs;
        }
        std::printf("tuning_offset_%d_notes_mean_error_cents %.3f max %.3f\n", count, sum / runs, worst);
    }

    // Scale detection: a major-scale melody (D major, a little out of tune) must give its seven degrees.
    std::vector<za::tuning_offset::PitchPoint> points;
    for (int i = 0; i < 200; ++i)
        points.push_back({static_cast<double>((62 + major_steps[rng() % 7]) * 100) + std::clamp(jitter(rng), -10.0, 10.0) * 0.5,
                          1.0});
    za::scale_detective::ScaleRequest request;
    request.points = points;
    const auto scale = za::scale_detective::detect_scale(request);
    int found_degrees = 0;
    for (int step : major_steps) {
        const double target = 200.0 + step * 100.0;
        for (const auto& s : scale.steps) {
            const double absolute = std::fmod(scale.tonic * 100.0 + scale.tonic_offset_cents + s.cents, 1200.0);
            double d = std::fabs(absolute - std::fmod(target, 1200.0));
            d = std::min(d, 1200.0 - d);
            if (d < 10.0) {
                ++found_degrees;
                break;
            }
        }
    }
    std::printf("scale_steps %zu\nscale_major_degrees_found %d of 7\n", scale.steps.size(), found_degrees);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "features") return features(args[1], args[2]);
    if (args.size() == 2 && args[0] == "evaluate") return evaluate(args[1]);
    if (args.size() == 2 && args[0] == "figures") return figures(static_cast<unsigned>(std::stoul(args[1])));
    std::cerr << "usage: zandrel_vocrest_harmony_features features <in.wav> <out.txt> | evaluate <list> | figures <seed>\n";
    return 2;
}
