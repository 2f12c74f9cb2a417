// A steady mains hum under recorded and sung voices, and the short broadband bursts of shifted
// renders, in one run beside Rubber Band R3 and Praat's PSOLA.
//
// Each take is detected clean and with a hum mixed in: a sine at 50, 52 or 60 Hz with its
// second harmonic at half its amplitude, the pair's peak 25 and 15 dB under the voice's peak.
// For every hummed take it reports
//   - low notes: active notes whose centre lies more than 50 cents under the clean take's
//     lowest note (goal: none);
//   - frames voiced in both takes whose pitch lies more than 50 cents, and more than 600 cents
//     under (an octave-down read), from the clean reading (goal: no octave-down reads);
//   - off centres: active notes whose centre lies more than 100 cents from the median of the
//     clean take's voiced pitch over the note's frames, or that hold no clean voiced frame.
// One-note edits: each active note of the clean take and of the takes at 52 Hz alone is raised
// by 200 cents and rendered; Praat (To Pitch (ac), 1 ms step) reads the clean voice and the
// output around the note. From the note's first voiced frame (by Praat, on the clean voice)
// the early shift is the median over 40-80 ms, the whole shift the median from 40 ms to 20 ms
// before the note's end (goal: both 200 +/- 20 cents); frames Praat reads 600 cents or more
// from +200 are left out, and a note with fewer than 10 frames to read is too short.
// Bursts: every note of the clean take raised by 200 cents, by us, by R3 (`-3 -p 2`) and by
// PSOLA; a 10 ms frame of an output within 30 dB of that output's loudest frame whose spectral
// flatness is at least 10 times the input's at the same place is a burst frame. Reported: the
// renders with any burst frame and the burst frames in all; the same counting only the burst
// frames whose output flatness reaches 0.01; and the same with the flatness over 100 Hz - 4 kHz
// in place of the whole band's.
//
// The takes: the alsa-utils voice clips, espeak-ng sentences (several voices, languages and
// pitches), ktuberling-data's words (the first ten of a language joined into one file; the
// Galician ones are recorded over a low hum) and generated sung voices of two seeds. They come
// in two sets: the tuning set, and a held-out set never looked at while tuning (it holds the
// Galician words, which an earlier hum mend was tuned on).
// Usage: hum_accuracy [--held-out | --tuning] [--no-edits] [--no-bursts] [--no-hum] [--notes]
//                     [--only TEXT] [--write DIR]
// (--no-hum: none of the hummed takes; --notes: list each low or off-centred note, each missed
// one-note edit and each burst frame with the take's notes and render regions; --only: the
// takes whose names hold TEXT; --write: our every-note render of each take and its input as
// WAV files in DIR)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_math/hum.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_render/regions.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_testing/shift_peers.h"
#include "zandrel_vocrest_testing/sung_voices.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/wav_file.h"

namespace fs = std::filesystem;
namespace za = zandrel_vocrest_analysis;
namespace test_signals = zandrel_vocrest_testing::test_signals;
namespace wav_file = zandrel_vocrest_testing::wav_file;
namespace tuning = zandrel_vocrest_commands::tuning_settings;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;

namespace {

constexpr std::uint32_t rate = 48000;
constexpr double praat_step = 0.001;

struct Take {
    std::string name;
    std::vector<float> samples;  // at `rate`
    bool held_out = false;
};

const tuning::Settings& product_settings() {
    return zandrel_vocrest_testing::shift_peers::product_settings("hum_accuracy");
}

std::optional<za::Detection> detect(const std::vector<float>& samples) {
    std::uint64_t next_id = 1;
    za::ProgressFn go_on = za::progress::never_cancels();
    za::DetectionRequest request;
    request.samples = samples;
    request.sample_rate = rate;
    request.config = &product_settings().detect;
    auto detection = za::detect(request, next_id, go_on);
    if (!detection) return std::nullopt;
    return *std::move(detection);
}

std::vector<float> render(const za::Detection& detection, const std::vector<Note>& notes,
                          const std::vector<float>& samples) {
    const auto audio = zandrel_vocrest_model::AudioBuffer::mono(rate, samples);
    const zandrel_vocrest_model::SoundEditorSettings sound;
    const zandrel_vocrest_render::SourceInput input{notes, nullptr, audio, detection.analysis.frames,
                                                    detection.analysis.params, sound};
    auto out = zandrel_vocrest_render::render_source(input, product_settings().render);
    return out.channels.empty() ? std::vector<float>{} : std::move(out.channels[0]).into_vector();
}

bool active(const Note& n) { return n.kind == NoteKind::active; }

float peak_of(const std::vector<float>& s) {
    float p = 0.0f;
    for (float v : s) p = std::max(p, std::fabs(v));
    return p;
}

// The take with a hum at `hz` (and its second harmonic at half its amplitude) whose peak lies
// `under_db` under the take's peak.
std::vector<float> with_hum(const std::vector<float>& s, double hz, double under_db) {
    const double peak = peak_of(s) * std::pow(10.0, -under_db / 20.0);
    // The pair's peak is 1.5 times the fundamental's amplitude at phase 0 of both.
    const double a = peak / 1.5;
    std::vector<float> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double w = 2.0 * std::numbers::pi * hz * t;
        out[i] = s[i] + static_cast<float>(a * (std::cos(w) + 0.5 * std::cos(2.0 * w)));
    }
    return out;
}

double cents_of(double hz) { return 1200.0 * std::log2(hz / 8.175798915643707); }

// --- material ---------------------------------------------------------------------------

std::optional<std::vector<float>> converted(const fs::path& dir, const fs::path& file, const std::string& tag) {
    const fs::path out = dir / (tag + ".wav");
    // Dithered with the same noise on every run (-R): with fresh noise the burst counts of every
    // peer moved by a few frames from run to run.
    if (std::system(("sox -R '" + file.string() + "' -r 48000 -c 1 -b 16 '" + out.string() + "' > /dev/null 2>&1").c_str()) != 0)
        return std::nullopt;
    auto samples = wav_file::read_first_channel(out);
    fs::remove(out);
    return samples;
}

void alsa_clips(const fs::path& dir, std::vector<Take>& takes) {
    // The shift was tuned on the first four.
    const std::pair<const char*, bool> clips[] = {{"Front_Center", false}, {"Front_Left", false},
                                                  {"Rear_Right", false},   {"Side_Left", false},
                                                  {"Front_Right", true},   {"Rear_Left", true},
                                                  {"Rear_Center", true},   {"Side_Right", true}};
    for (const auto& [clip, held] : clips) {
        auto s = converted(dir, fs::path("/usr/share/sounds/alsa") / (std::string(clip) + ".wav"), "alsa");
        if (s) takes.push_back({std::string("alsa ") + clip, *std::move(s), held});
    }
}

void espeak_sentences(const fs::path& dir, std::vector<Take>& takes) {
    struct Line {
        const char* voice;
        int pitch;
        const char* text;
        bool held;
    };
    const Line lines[] = {
        {"en-us", 50, "The quick brown fox jumps over the lazy dog near the river bank.", false},
        {"en+f3", 70, "Please leave your message after the tone, and we will call you back.", false},
        {"de", 35, "Guten Morgen, wie geht es Ihnen heute an diesem schönen Tag?", false},
        {"fr+f2", 60, "Bonjour, je voudrais réserver une table pour deux personnes ce soir.", false},
        {"es", 20, "Buenos días, el tren para Madrid sale del andén número cuatro.", false},
        {"it", 45, "Buongiorno, vorrei un caffè e una brioche, per favore.", true},
        {"nl+f4", 75, "Goedemiddag, de winkel gaat om zes uur dicht vandaag.", true},
        {"pl", 25, "Dzień dobry, proszę o bilet do Krakowa na jutro rano.", true},
        {"pt-br", 55, "Bom dia, o voo para Lisboa está atrasado por uma hora.", true},
        {"ru+m3", 30, "Добрый вечер, поезд прибывает на вторую платформу.", true},
        {"sv+f1", 65, "God kväll, bussen till stationen går om fem minuter.", true},
    };
    int k = 0;
    for (const auto& line : lines) {
        const fs::path raw = dir / "espeak.wav";
        const std::string command = std::string("espeak-ng -v ") + line.voice + " -p " + std::to_string(line.pitch) +
                                    " -s 150 -w '" + raw.string() + "' \"" + line.text + "\" > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) continue;
        auto s = converted(dir, raw, "espeak48");
        fs::remove(raw);
        if (s) takes.push_back({std::string("espeak ") + line.voice + " p" + std::to_string(line.pitch), *std::move(s), line.held});
        ++k;
    }
}

void ktuberling_words(const fs::path& dir, std::vector<Take>& takes) {
    const std::pair<const char*, bool> languages[] = {{"de", false}, {"en", false}, {"fr", false}, {"sv", false},
                                                      {"gl", true},  {"ca", true},  {"it", true},  {"nl", true}};
    for (const auto& [language, held] : languages) {
        const auto clips = zandrel_vocrest_testing::shift_peers::spoken_words(language);
        if (clips.size() < 10) continue;
        std::vector<float> joined;
        for (std::size_t k = 0; k < 10; ++k) {
            auto s = converted(dir, clips[k], "word");
            if (!s) continue;
            joined.insert(joined.end(), s->begin(), s->end());
        }
        if (!joined.empty()) takes.push_back({std::string("words ") + language, std::move(joined), held});
    }
}

void sung(std::vector<Take>& takes) {
    for (const auto& [seed, held] : {std::pair{11u, false}, std::pair{12u, true}}) {
        auto set = zandrel_vocrest_testing::sung_voices::voice_set(seed);
        for (std::size_t k = 0; k < 6 && k < set.size(); ++k) {
            auto& s = set[k].signal;
            if (s.rate != rate) continue;
            takes.push_back({"sung " + set[k].name + " seed " + std::to_string(seed), std::move(s.samples), held});
        }
    }
}

// --- measures ---------------------------------------------------------------------------

// Praat's contour of `samples[from, to)` on a 1 ms grid from `from` (NaN where unvoiced).
std::vector<float> praat_contour(const fs::path& dir, const std::vector<float>& samples, std::size_t from,
                                 std::size_t to) {
    const fs::path wav = dir / "crop.wav";
    wav_file::write_mono_float(wav, std::vector<float>(samples.begin() + from, samples.begin() + to), rate);
    return zandrel_vocrest_testing::shift_peers::grid_contour(dir, wav, 1500.0);
}

struct HumFigures {
    int low_notes = 0, off_centres = 0, notes = 0;
    long both_voiced = 0, far = 0, octave_down = 0;
};

HumFigures hum_figures(const za::Detection& clean, const za::Detection& hummed, bool list, const std::string& name) {
    HumFigures f;
    double lowest = INFINITY;
    for (const auto& n : clean.notes)
        if (active(n)) lowest = std::min(lowest, static_cast<double>(n.analysed.centre_cents));
    const auto& a = clean.analysis.frames.f0_hz;
    const auto& b = hummed.analysis.frames.f0_hz;
    const std::size_t hop = hummed.analysis.frames.hop;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!(a[i] > 0.0f) || !(b[i] > 0.0f)) continue;
        ++f.both_voiced;
        const double c = 1200.0 * std::log2(b[i] / a[i]);
        if (std::fabs(c) > 50.0) ++f.far;
        if (c < -600.0) ++f.octave_down;
    }
    for (const auto& n : hummed.notes) {
        if (!active(n)) continue;
        ++f.notes;
        const double centre = n.analysed.centre_cents;
        const bool low = centre < lowest - 50.0;
        if (low) ++f.low_notes;
        std::vector<double> voiced;
        for (std::size_t i = n.span.start / hop; i * hop < n.span.end && i < a.size(); ++i)
            if (a[i] > 0.0f) voiced.push_back(cents_of(a[i]));
        const bool off = voiced.empty() || std::fabs(test_signals::median(voiced) - centre) > 100.0;
        if (off) ++f.off_centres;
        if (list && (low || off))
            std::printf("      %s note %.3f-%.3f s centre MIDI %.2f%s, energy %.2g, clean frames' median %s\n", name.c_str(),
                        static_cast<double>(n.span.start) / rate, static_cast<double>(n.span.end) / rate,
                        centre / 100.0, low ? " (low)" : "", static_cast<double>(n.analysed.energy),
                        voiced.empty() ? "none" : std::to_string(test_signals::median(voiced) / 100.0).c_str());
    }
    return f;
}

struct EditFigures {
    int notes = 0, short_notes = 0, misses = 0;
    std::vector<double> early, whole;
    // On a hummed take, the change of the hum's level over each edited note: ours with the note
    // alone raised, Praat's PSOLA with every note raised.
    std::vector<double> hum_db, peer_hum_db;
};

// The hum's level change at `hz` from `input` to `output` over a note (0.1 s or longer).
std::optional<double> hum_change_db(const std::vector<float>& input, const std::vector<float>& output, const Note& note,
                                    double hz) {
    const auto from = static_cast<std::size_t>(std::max<std::int64_t>(note.span.start, 0));
    const auto to = std::min<std::size_t>({static_cast<std::size_t>(std::max<std::int64_t>(note.span.end, 0)),
                                           input.size(), output.size()});
    if (to < from + rate / 10) return std::nullopt;
    return test_signals::level_at_db(output, from, to, hz, rate) - test_signals::level_at_db(input, from, to, hz, rate);
}

// Each active note of `detection` alone raised by 200 cents and rendered from `samples`; the
// output read against the clean voice `clean`.
EditFigures edit_figures(const fs::path& dir, const za::Detection& detection, const std::vector<float>& samples,
                         const std::vector<float>& clean, bool list, const std::string& name, double hum_hz = 0.0) {
    EditFigures f;
    const std::size_t margin = rate / 10;
    for (std::size_t k = 0; k < detection.notes.size(); ++k) {
        const Note& note = detection.notes[k];
        if (!active(note)) continue;
        auto notes = detection.notes;
        notes[k].edits.pitch_offset_cents = 200.0f;
        const auto out = render(detection, notes, samples);
        if (hum_hz > 0.0)
            if (const auto change = hum_change_db(samples, out, note, hum_hz)) f.hum_db.push_back(*change);
        const std::size_t from = note.span.start > margin ? note.span.start - margin : 0;
        const std::size_t to = std::min<std::size_t>({note.span.end + margin, samples.size(), out.size()});
        if (to <= from + rate / 20) continue;
        const auto in_hz = praat_contour(dir, clean, from, to);
        const auto out_hz = praat_contour(dir, out, from, to);
        const std::size_t first = (note.span.start - from) / (rate / 1000), last = (note.span.end - from) / (rate / 1000);
        std::size_t voiced = last;
        for (std::size_t i = first; i < last && i < in_hz.size(); ++i)
            if (in_hz[i] > 0.0f) {
                voiced = i;
                break;
            }
        auto shift_over = [&](std::size_t a, std::size_t b) -> std::optional<double> {
            std::vector<double> c;
            // Frames Praat reads an octave or more off either way are its own misreads (of the
            // hum left in the output, or of a subharmonic) and are left out.
            for (std::size_t i = a; i < b && i < in_hz.size() && i < out_hz.size(); ++i)
                if (in_hz[i] > 0.0f && out_hz[i] > 0.0f) {
                    const double cents = 1200.0 * std::log2(out_hz[i] / in_hz[i]);
                    if (std::fabs(cents - 200.0) < 600.0) c.push_back(cents);
                }
            if (c.size() < 10) return std::nullopt;
            return test_signals::median(c);
        };
        const auto early = shift_over(voiced + 40, voiced + 80);
        const auto whole = last > 20 ? shift_over(voiced + 40, last - 20) : std::nullopt;
        if (!early || !whole) {
            ++f.short_notes;
            continue;
        }
        ++f.notes;
        f.early.push_back(*early);
        f.whole.push_back(*whole);
        const bool miss = std::fabs(*early - 200.0) > 20.0 || std::fabs(*whole - 200.0) > 20.0;
        if (miss) ++f.misses;
        if (list && miss)
            std::printf("      %s one-note edit %.3f-%.3f s (voiced from %.3f): early %+.0f, whole %+.0f cents\n",
                        name.c_str(), static_cast<double>(note.span.start) / rate,
                        static_cast<double>(note.span.end) / rate,
                        static_cast<double>(from) / rate + static_cast<double>(voiced) * praat_step, *early, *whole);
        if (list && miss)
            for (std::size_t j = k > 2 ? k - 2 : 0; j < detection.notes.size() && j <= k + 2; ++j)
                std::printf("        beside it: note %.3f-%.3f s, %s, centre MIDI %.2f\n",
                            static_cast<double>(detection.notes[j].span.start) / rate,
                            static_cast<double>(detection.notes[j].span.end) / rate,
                            active(detection.notes[j]) ? "active" : "not active",
                            detection.notes[j].analysed.centre_cents / 100.0);
    }
    return f;
}

// Spectral flatness (geometric over arithmetic mean of the power spectrum) of the 10 ms frames
// of `s`, over the whole band and over 100 Hz - 4 kHz, and each frame's level in dB.
struct FrameSpectra {
    std::vector<double> flatness, voice_flatness, level_db;
    std::vector<std::array<double, 6>> bands_db;  // 0-2, 2-4, 4-8, 8-12, 12-16, 16-24 kHz
};

FrameSpectra frame_spectra(const std::vector<float>& s) {
    constexpr std::size_t frame = rate / 100, size = 512;
    zandrel_vocrest_math::fft::RealFft fft(size);
    std::vector<float> buffer(size);
    std::vector<zandrel_vocrest_math::fft::Complex> bins(fft.bins());
    FrameSpectra out;
    for (std::size_t at = 0; at + frame <= s.size(); at += frame) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        double energy = 0.0;
        for (std::size_t i = 0; i < frame; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / frame);
            buffer[i] = static_cast<float>(s[at + i] * w);
            energy += static_cast<double>(s[at + i]) * s[at + i];
        }
        fft.forward(buffer, bins);
        double log_sum = 0.0, sum = 0.0, voice_log_sum = 0.0, voice_sum = 0.0, voice_bins = 0.0;
        for (std::size_t k = 1; k + 1 < bins.size(); ++k) {
            const double p = static_cast<double>(bins[k].norm()) + 1e-20;
            log_sum += std::log(p);
            sum += p;
            const double hz = static_cast<double>(k) * rate / size;
            if (hz >= 100.0 && hz < 4000.0) {
                voice_log_sum += std::log(p);
                voice_sum += p;
                voice_bins += 1.0;
            }
        }
        out.voice_flatness.push_back(std::exp(voice_log_sum / voice_bins) / (voice_sum / voice_bins));
        std::array<double, 6> bands{};
        const double edges[7] = {0, 2000, 4000, 8000, 12000, 16000, 24001};
        for (std::size_t k = 1; k < bins.size(); ++k) {
            const double hz = static_cast<double>(k) * rate / size;
            for (int b = 0; b < 6; ++b)
                if (hz >= edges[b] && hz < edges[b + 1]) bands[b] += static_cast<double>(bins[k].norm());
        }
        for (auto& b : bands) b = 10.0 * std::log10(b + 1e-20);
        out.bands_db.push_back(bands);
        const double m = static_cast<double>(bins.size() - 2);
        out.flatness.push_back(std::exp(log_sum / m) / (sum / m));
        out.level_db.push_back(10.0 * std::log10(energy / frame + 1e-20));
    }
    return out;
}

// The burst frames of `output` against its input: by the whole band's flatness, those of them
// whose output flatness reaches 0.01, and by the flatness over 100 Hz - 4 kHz. With `list`,
// each burst frame (by the whole band) with its time, level and the two flatnesses.
struct BurstCounts {
    int frames = 0, flat = 0, voice_band = 0;
};

BurstCounts bursts(const FrameSpectra& input, const std::vector<float>& output, const char* list = nullptr) {
    const FrameSpectra o = frame_spectra(output);
    BurstCounts count;
    if (o.level_db.empty()) return count;
    const double loudest = *std::max_element(o.level_db.begin(), o.level_db.end());
    for (std::size_t i = 0; i < o.flatness.size() && i < input.flatness.size(); ++i) {
        if (!(o.level_db[i] >= loudest - 30.0)) continue;
        if (o.voice_flatness[i] >= 10.0 * input.voice_flatness[i]) {
            ++count.voice_band;
            if (list)
                std::printf("      %s 100 Hz - 4 kHz burst at %.2f s: level %.1f dB, flatness %.3f, input's %.4f\n", list,
                            static_cast<double>(i) * 0.01, o.level_db[i], o.voice_flatness[i], input.voice_flatness[i]);
        }
        if (o.flatness[i] >= 10.0 * input.flatness[i]) {
            ++count.frames;
            if (o.flatness[i] >= 0.01) ++count.flat;
            if (list)
                std::printf("      %s burst at %.2f s: level %.1f dB (loudest %.1f), flatness %.3f, input's %.4f (%.1f dB)\n",
                            list, static_cast<double>(i) * 0.01, o.level_db[i], loudest, o.flatness[i],
                            input.flatness[i], input.level_db[i]);
            if (list) {
                std::printf("        bands out");
                for (double b : o.bands_db[i]) std::printf(" %6.1f", b);
                std::printf("  in");
                for (double b : input.bands_db[i]) std::printf(" %6.1f", b);
                std::printf("\n");
            }
        }
    }
    return count;
}

std::vector<float> peer(const fs::path& dir, const std::vector<float>& samples, bool psola) {
    const fs::path in = dir / "peer-in.wav", out = dir / "peer-out.wav";
    wav_file::write_mono_float(in, samples, rate);
    fs::remove(out);
    const double ratio = std::exp2(200.0 / 1200.0);
    if (psola)
        zandrel_vocrest_testing::shift_peers::psola(dir, in, out, ratio);
    else
        std::system(("rubberband -3 -p 2 '" + in.string() + "' '" + out.string() + "' > /dev/null 2>&1").c_str());
    auto s = wav_file::read_first_channel(out);
    return s ? *std::move(s) : std::vector<float>{};
}

// --- the run ----------------------------------------------------------------------------

struct Options {
    bool edits = true, bursts = true, hum = true, list = false;
    int sets = 3;  // 1: tuning, 2: held out, 3: both
    std::string only;  // the takes whose names hold this
    std::string write;  // a folder for our every-note renders and their inputs, or none
};

struct Sums {
    HumFigures hum[2];       // by level: 25, 15 dB
    int hum_takes_with_low[2] = {0, 0}, hum_takes[2] = {0, 0};
    EditFigures edits[3];    // clean, 52 Hz at 25 dB, 52 Hz at 15 dB
    int burst_renders[3] = {0, 0, 0}, burst_frames[3] = {0, 0, 0}, renders[3] = {0, 0, 0};
    // Counting only frames whose output flatness reaches 0.01, and by the 100 Hz - 4 kHz flatness.
    int flat_renders[3] = {0, 0, 0}, flat_frames[3] = {0, 0, 0};
    int voice_renders[3] = {0, 0, 0}, voice_frames[3] = {0, 0, 0};
};

void add(HumFigures& to, const HumFigures& f) {
    to.low_notes += f.low_notes;
    to.off_centres += f.off_centres;
    to.notes += f.notes;
    to.both_voiced += f.both_voiced;
    to.far += f.far;
    to.octave_down += f.octave_down;
}

void add(EditFigures& to, const EditFigures& f) {
    to.notes += f.notes;
    to.short_notes += f.short_notes;
    to.misses += f.misses;
    to.early.insert(to.early.end(), f.early.begin(), f.early.end());
    to.whole.insert(to.whole.end(), f.whole.begin(), f.whole.end());
    to.hum_db.insert(to.hum_db.end(), f.hum_db.begin(), f.hum_db.end());
    to.peer_hum_db.insert(to.peer_hum_db.end(), f.peer_hum_db.begin(), f.peer_hum_db.end());
}

const char* const peers[3] = {"ours", "Rubber Band R3", "Praat PSOLA"};
constexpr double levels[2] = {25.0, 15.0};
constexpr double hums[3] = {50.0, 52.0, 60.0};

void run_take(const fs::path& dir, const Take& take, const Options& options, Sums& sums, std::mutex& lock) {
    const auto clean = detect(take.samples);
    if (!clean) return;
    std::string text;
    auto say = [&](const char* format, auto... args) {
        char line[512];
        std::snprintf(line, sizeof line, format, args...);
        text += line;
    };
    if (const auto own = zandrel_vocrest_math::hum::find_hum(take.samples, rate)) text += "  " + take.name + ": a hum of its own at " + std::to_string(own->hz) + " Hz\n";
    Sums mine;
    for (int l = 0; l < 2 && options.hum; ++l)
        for (double hz : hums) {
            const auto s = with_hum(take.samples, hz, levels[l]);
            const auto hummed = detect(s);
            if (!hummed) continue;
            const auto f = hum_figures(*clean, *hummed, options.list, take.name);
            const auto heard = zandrel_vocrest_math::hum::find_hum(s, rate);
            say("  %-28s %2.0f Hz %2.0f dB under: notes %2d, low %d, off centres %d;  frames %4ld, beyond 50 c %3ld, "
                "octave down %3ld;  hum %s\n",
                take.name.c_str(), hz, levels[l], f.notes, f.low_notes, f.off_centres, f.both_voiced, f.far,
                f.octave_down, heard ? (std::to_string(heard->hz).substr(0, 5) + " Hz, " + std::to_string(heard->lines_hz.size()) + " lines").c_str() : "none");
            add(mine.hum[l], f);
            ++mine.hum_takes[l];
            if (f.low_notes > 0) ++mine.hum_takes_with_low[l];
            if (options.edits && hz == 52.0) {
                auto e = edit_figures(dir, *hummed, s, take.samples, options.list, take.name + " hum", hz);
                const auto shifted = peer(dir, s, true);
                for (const auto& n : hummed->notes)
                    if (active(n))
                        if (const auto change = hum_change_db(s, shifted, n, hz)) e.peer_hum_db.push_back(*change);
                say("  %-28s %2.0f Hz %2.0f dB under: one-note edits %2d, off 200 +/- 20 c %d\n", take.name.c_str(), hz,
                    levels[l], e.notes, e.misses);
                add(mine.edits[1 + l], e);
            }
        }
    if (options.edits) {
        const auto e = edit_figures(dir, *clean, take.samples, take.samples, options.list, take.name);
        say("  %-28s clean: one-note edits %2d, off 200 +/- 20 c %d\n", take.name.c_str(), e.notes, e.misses);
        add(mine.edits[0], e);
    }
    if (options.bursts) {
        auto notes = clean->notes;
        for (auto& n : notes) n.edits.pitch_offset_cents = 200.0f;
        const FrameSpectra input = frame_spectra(take.samples);
        const std::vector<float> outputs[3] = {render(*clean, notes, take.samples), peer(dir, take.samples, false),
                                               peer(dir, take.samples, true)};
        say("  %-28s bursts:", take.name.c_str());
        for (int p = 0; p < 3; ++p) {
            if (outputs[p].empty()) continue;
            const BurstCounts counts = bursts(input, outputs[p], options.list && p == 0 ? take.name.c_str() : nullptr);
            const int b = counts.frames;
            if (options.list && p == 0 && b > 0) {
                for (const auto& n : clean->notes)
                    std::printf("      %s note %.3f-%.3f s %s\n", take.name.c_str(), static_cast<double>(n.span.start) / rate,
                                static_cast<double>(n.span.end) / rate, active(n) ? "active" : "not active");
                const auto audio = zandrel_vocrest_model::AudioBuffer::mono(rate, take.samples);
                const zandrel_vocrest_model::SoundEditorSettings sound;
                const zandrel_vocrest_render::SourceInput input{notes, nullptr, audio, clean->analysis.frames,
                                                                clean->analysis.params, sound};
                for (const auto& r : zandrel_vocrest_render::render_regions(input, product_settings().render))
                    std::printf("      %s region %.3f-%.3f s\n", take.name.c_str(), static_cast<double>(r.start) / rate,
                                static_cast<double>(r.end) / rate);
            }
            if (!options.write.empty() && p == 0) {
                std::string file = take.name;
                std::replace_if(file.begin(), file.end(), [](char c) { return c == ' ' || c == '+'; }, '_');
                wav_file::write_mono_float(fs::path(options.write) / (file + ".wav"), outputs[p], rate);
                wav_file::write_mono_float(fs::path(options.write) / (file + "-in.wav"), take.samples, rate);
            }
            say(" %s %d", peers[p], b);
            ++mine.renders[p];
            mine.burst_frames[p] += b;
            if (b > 0) ++mine.burst_renders[p];
            mine.flat_frames[p] += counts.flat;
            if (counts.flat > 0) ++mine.flat_renders[p];
            mine.voice_frames[p] += counts.voice_band;
            if (counts.voice_band > 0) ++mine.voice_renders[p];
        }
        say("\n");
    }
    std::lock_guard hold(lock);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    for (int l = 0; l < 2; ++l) {
        add(sums.hum[l], mine.hum[l]);
        sums.hum_takes[l] += mine.hum_takes[l];
        sums.hum_takes_with_low[l] += mine.hum_takes_with_low[l];
    }
    for (int e = 0; e < 3; ++e) add(sums.edits[e], mine.edits[e]);
    for (int p = 0; p < 3; ++p) {
        sums.renders[p] += mine.renders[p];
        sums.burst_frames[p] += mine.burst_frames[p];
        sums.burst_renders[p] += mine.burst_renders[p];
        sums.flat_frames[p] += mine.flat_frames[p];
        sums.flat_renders[p] += mine.flat_renders[p];
        sums.voice_frames[p] += mine.voice_frames[p];
        sums.voice_renders[p] += mine.voice_renders[p];
    }
}

void summary(const char* title, Sums& s, const Options& options) {
    std::printf("%s:\n", title);
    for (int l = 0; l < 2; ++l)
        std::printf("  hum %2.0f dB under: %d of %d hummed takes with low notes; low notes %d, off centres %d of %d; "
                    "frames beyond 50 c %ld, octave down %ld of %ld\n",
                    levels[l], s.hum_takes_with_low[l], s.hum_takes[l], s.hum[l].low_notes, s.hum[l].off_centres,
                    s.hum[l].notes, s.hum[l].far, s.hum[l].octave_down, s.hum[l].both_voiced);
    const char* edit_names[3] = {"clean", "52 Hz 25 dB under", "52 Hz 15 dB under"};
    if (options.edits)
        for (int e = 0; e < 3; ++e) {
            auto& f = s.edits[e];
            std::sort(f.early.begin(), f.early.end());
            std::sort(f.whole.begin(), f.whole.end());
            std::printf("  one-note edits, %s: %d of %d off 200 +/- 20 c (%d too short to read); early shift "
                        "lowest %+.0f median %+.0f; whole lowest %+.0f median %+.0f\n",
                        edit_names[e], f.misses, f.notes, f.short_notes, f.early.empty() ? NAN : f.early.front(),
                        f.early.empty() ? NAN : test_signals::median(f.early), f.whole.empty() ? NAN : f.whole.front(),
                        f.whole.empty() ? NAN : test_signals::median(f.whole));
            auto hum_line = [](const char* who, const std::vector<double>& v) {
                if (v.empty()) return;
                std::vector<double> size(v.size());
                for (std::size_t i = 0; i < v.size(); ++i) size[i] = std::fabs(v[i]);
                const auto beyond = std::count_if(size.begin(), size.end(), [](double d) { return d > 1.0; });
                std::printf("    the hum over each edited note, %s: median change %+.2f dB, largest %.2f dB, %ld of %zu beyond 1 dB\n",
                            who, test_signals::median(v), *std::max_element(size.begin(), size.end()),
                            static_cast<long>(beyond), v.size());
            };
            hum_line("ours (one note raised)", f.hum_db);
            hum_line("Praat PSOLA (every note raised)", f.peer_hum_db);
        }
    if (options.bursts)
        for (int p = 0; p < 3; ++p)
            std::printf("  bursts, %-15s %d of %d renders, %d frames; output flatness 0.01 or more: %d renders, %d "
                        "frames; by the 100 Hz - 4 kHz flatness: %d renders, %d frames\n",
                        peers[p], s.burst_renders[p], s.renders[p], s.burst_frames[p], s.flat_renders[p],
                        s.flat_frames[p], s.voice_renders[p], s.voice_frames[p]);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--held-out")
            options.sets = 2;
        else if (option == "--tuning")
            options.sets = 1;
        else if (option == "--no-edits")
            options.edits = false;
        else if (option == "--no-bursts")
            options.bursts = false;
        else if (option == "--no-hum")
            options.hum = false;
        else if (option == "--notes")
            options.list = true;
        else if (option == "--only" && k + 1 < argc)
            options.only = argv[++k];
        else if (option == "--write" && k + 1 < argc)
            options.write = argv[++k];
        else {
            std::fprintf(stderr,
                         "hum_accuracy: unknown option %s (usage: hum_accuracy [--held-out | --tuning] [--no-edits] "
                         "[--no-bursts] [--no-hum] [--notes] [--only TEXT] [--write DIR])\n",
                         option.c_str());
            return 2;
        }
    }
    const fs::path dir = fs::temp_directory_path() / ("hum-accuracy-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<Take> takes;
    alsa_clips(dir, takes);
    espeak_sentences(dir, takes);
    ktuberling_words(dir, takes);
    sung(takes);
    std::erase_if(takes, [&](const Take& t) {
        return !((t.held_out ? 2 : 1) & options.sets) || t.name.find(options.only) == std::string::npos;
    });
    Sums sums[2];
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency() / 2));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            const fs::path own = dir / std::to_string(w);
            fs::create_directories(own);
            for (std::size_t k = next++; k < takes.size(); k = next++)
                run_take(own, takes[k], options, sums[takes[k].held_out ? 1 : 0], lock);
        });
    for (auto& t : threads) t.join();
    if (options.sets & 1) summary("tuning set", sums[0], options);
    if (options.sets & 2) summary("held-out set", sums[1], options);
    fs::remove_all(dir);
    return 0;
}
