// Pitch-shift accuracy of the product path against its peers, in one run: each file is
// detected with the default settings, every note is raised by 200 cents and the source is
// rendered with the default render settings, and once more with no formant correction;
// Rubber Band R3 (`rubberband -3 -p 2`, and with formant preservation, `-3 -F -p 2`) and
// Praat's PSOLA shift the same file. Praat's `To Pitch (ac)` measures the input and every
// output; the error of a frame is its distance from the input's contour times 2^(200/1200).
// Reported: the time offset at which the output's contour lies best on the input's (+: ahead),
// the median error and the share of frames more than 50 cents off, both at no offset; the same
// two again leaving out the frames by the input's voicing edges (see off_run_edges).
// Usage: shift_accuracy [--frames] [--speech]   (--frames: list every frame more than 50 cents
// off, with the input's and our output's level there and what the detection saw: the network's
// pitch and confidence, the frame's candidates; --speech: the recorded speech alone)
// The recorded speech is every voice clip alsa-utils installs: the first four are the ones the
// shift was tuned on, the other four were never looked at while tuning it. The spoken words are
// ktuberling-data's, the first ten of each of eleven languages joined into one file.
// Our path runs with the settings layers named by ZANDREL_VOCREST_SETTINGS over the rules-7
// settings (none: the rules-7 settings), so a variant can be measured without a rebuild.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "zandrel_vocrest_testing/shift_peers.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/wav_file.h"
#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_render/render.h"

namespace fs = std::filesystem;
namespace za = zandrel_vocrest_analysis;
namespace test_signals = zandrel_vocrest_testing::test_signals;
namespace wav_file = zandrel_vocrest_testing::wav_file;

namespace {

constexpr double cents = 200.0;
constexpr double praat_step = 0.001;

std::vector<float> praat_contour(const fs::path& dir, const fs::path& wav) {
    return zandrel_vocrest_testing::shift_peers::grid_contour(dir, wav, 900.0);
}

bool per_frame = false;

// What the product path did with a file: its output and, for the per-frame listing, the
// detected notes' spans (seconds), the detected pitch per analysis frame and what the tracker
// weighed there (the network's pitch and confidence, the frame analysis' candidates as Hz).
struct Ours {
    std::vector<float> audio;
    std::vector<float> free_formants;  // the same render with no formant correction
    std::vector<float> input;  // the source, for the levels of the per-frame listing
    std::uint32_t rate = 0;
    std::vector<std::pair<double, double>> notes;
    std::vector<float> f0;
    double frame_seconds = 0.0;
    std::optional<za::PriorTrack> network;
    std::vector<std::vector<std::pair<float, float>>> candidates;  // (Hz, score) per frame
};

namespace tuning = zandrel_vocrest_commands::tuning_settings;

const tuning::Settings& product_settings() {
    return zandrel_vocrest_testing::shift_peers::product_settings("shift_accuracy");
}

Ours ours(const std::vector<float>& samples, std::uint32_t rate) {
    const tuning::Settings& settings = product_settings();
    std::uint64_t next_id = 1;
    za::ProgressFn go_on = za::progress::never_cancels();
    za::DetectionRequest request;
    request.samples = samples;
    request.sample_rate = rate;
    request.config = &settings.detect;
    auto detection = za::detect(request, next_id, go_on);
    if (!detection) return {};
    Ours result;
    for (auto& note : detection->notes) {
        note.edits.pitch_offset_cents = static_cast<float>(cents);
        result.notes.emplace_back(static_cast<double>(note.span.start) / rate, static_cast<double>(note.span.end) / rate);
    }
    result.f0 = detection->analysis.frames.f0_hz;
    result.frame_seconds = static_cast<double>(detection->analysis.frames.hop) / rate;
    if (per_frame) {
        result.input = samples;
        result.rate = rate;
        const auto raw = za::frames::analyse_frames(samples, rate, settings.detect.frames);
        result.network = za::neural_prior::neural_prior(samples, rate, raw.hop, raw.frame_count(), settings.detect.neural);
        result.candidates.resize(raw.frame_count());
        for (std::size_t k = 0; k < raw.frame_count(); ++k)
            for (const auto& cand : raw.candidates[k])
                result.candidates[k].emplace_back(static_cast<float>(rate) / cand.lag, cand.score);
    }
    const auto audio = zandrel_vocrest_model::AudioBuffer::mono(rate, samples);
    const zandrel_vocrest_model::SoundEditorSettings sound;
    auto render = [&](const zandrel_vocrest_model::AlgorithmParams& params) {
        const zandrel_vocrest_render::SourceInput input{detection->notes, nullptr, audio, detection->analysis.frames,
                                                        params, sound};
        auto out = zandrel_vocrest_render::render_source(input, settings.render);
        return out.channels.empty() ? std::vector<float>{} : std::move(out.channels[0]).into_vector();
    };
    result.audio = render(detection->analysis.params);
    auto free_formants = detection->analysis.params;
    free_formants.formant_correction_up_pct = 0.0f;
    free_formants.formant_correction_down_pct = 0.0f;
    result.free_formants = render(free_formants);
    return result;
}

// The level (dB) of `s` over 8 ms centred on `seconds`; -inf where that span holds no samples.
double level_db(const std::vector<float>& s, double seconds, std::uint32_t rate) {
    const double half = 0.004 * rate, centre = seconds * rate;
    const auto from = static_cast<std::size_t>(std::max(0.0, std::round(centre - half)));
    const auto to = std::min(s.size(), static_cast<std::size_t>(std::max(0.0, std::round(centre + half))));
    if (from >= to) return -INFINITY;
    return 20.0 * std::log10(std::max(test_signals::rms(s, from, to), 1e-10));
}

// Every frame more than 50 cents off at no shift, with what the product path made of it: the
// input's and the output's level (an output far louder or quieter than its input at a run's
// start is a render fault, not a pitch one), the note holding it (or none) and whether the
// detection voiced it.
void print_far_frames(const std::string& name, const char* tool, const std::vector<float>& in,
                      const std::vector<float>& out, double ratio, const Ours* mine) {
    for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) {
        if (!(in[i] > 0.0f) || !(out[i] > 0.0f)) continue;
        const double c = 1200.0 * std::log2(out[i] / (in[i] * ratio));
        if (std::fabs(c) <= 50.0) continue;
        const double t = static_cast<double>(i) * praat_step;
        std::printf("    far %-22s %-19s %.3f s  in %7.2f  out %7.2f  %+8.1f c", name.c_str(), tool, t, in[i], out[i], c);
        if (mine) {
            std::printf("  level in %6.1f out %6.1f dB", level_db(mine->input, t, mine->rate),
                        level_db(mine->audio, t, mine->rate));
            const auto note = std::find_if(mine->notes.begin(), mine->notes.end(),
                                           [&](const auto& n) { return n.first <= t && t < n.second; });
            const auto k = static_cast<std::size_t>(std::lround(t / mine->frame_seconds));
            const float f0 = k < mine->f0.size() ? mine->f0[k] : test_signals::nan_f;
            if (note == mine->notes.end())
                std::printf("  no note");
            else
                std::printf("  note %.3f-%.3f", note->first, note->second);
            std::printf("  detected %7.2f", f0);
            if (mine->network && k < mine->network->pitch.size())
                std::printf("  network %7.2f at %.2f", mine->network->pitch[k], mine->network->confidence[k]);
            if (k < mine->candidates.size()) {
                std::printf("  candidates");
                for (const auto& [hz, score] : mine->candidates[k]) std::printf(" %.2f/%.2f", hz, score);
            }
        }
        std::printf("\n");
    }
}

// Our product path and the peers measured beside it, in the order they are printed.
// "ours" keeps the formants in place, as the product does by default and as `-F` asks of
// R3; "ours, formants free" lets them move with the pitch, as R3 without `-F` does. Praat
// reads a few cents differently where the formants stay, so each is compared with its like.
constexpr int peers = 5;
const char* const labels[peers] = {"ours", "ours, formants free", "Rubber Band R3", "Rubber Band R3 -F",
                                   "Praat PSOLA"};

struct Totals {
    std::vector<double> medians, fars, shifts, inner_medians, inner_fars;
};

// Half of Praat's analysis window (three periods of its 75 Hz floor).
constexpr double praat_half_window = 1.5 / 75.0;

// The input contour without the frames within half of Praat's window of a voiced run's start
// or end: there the window reaches over the voicing edge, and Praat's reading of the input and
// of any shifted output part ways for every tool alike (on the speech clips 80 of our 82 frames
// beyond 50 cents lie there, and 81 of them are beyond 50 cents for a peer too).
std::vector<float> off_run_edges(const std::vector<float>& contour) {
    const auto reach = static_cast<std::size_t>(std::lround(praat_half_window / praat_step));
    std::vector<float> out = contour;
    for (std::size_t i = 0; i < contour.size(); ++i) {
        const bool v = contour[i] > 0.0f, before = i > 0 && contour[i - 1] > 0.0f;
        if (v == before) continue;  // not a run's start (i) or end (i - 1)
        const std::size_t edge = v ? i : i - 1;
        for (std::size_t j = edge > reach ? edge - reach : 0; j <= edge + reach && j < out.size(); ++j)
            out[j] = test_signals::nan_f;
    }
    if (!contour.empty() && contour.back() > 0.0f)
        for (std::size_t j = contour.size() > reach ? contour.size() - 1 - reach : 0; j < out.size(); ++j)
            out[j] = test_signals::nan_f;
    return out;
}

void measure(const fs::path& dir, const std::string& name, const std::vector<float>& samples, std::uint32_t rate,
             Totals (&totals)[peers]) {
    const fs::path in = dir / "in.wav";
    wav_file::write_mono_float(in, samples, rate);
    const auto reference = praat_contour(dir, in);
    if (per_frame) {
        std::printf("    runs %-22s", name.c_str());  // the voiced runs of the input, by Praat
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const bool v = reference[i] > 0.0f, before = i > 0 && reference[i - 1] > 0.0f;
            if (v && !before) std::printf(" %.3f", static_cast<double>(i) * praat_step);
            if (!v && before) std::printf("-%.3f", static_cast<double>(i) * praat_step);
        }
        std::printf("\n");
    }
    const double ratio = std::exp2(cents / 1200.0);
    const fs::path mine = dir / "ours.wav", free = dir / "free.wav", r3 = dir / "r3.wav", r3f = dir / "r3f.wav",
                   psola = dir / "psola.wav";
    const Ours product = ours(samples, rate);
    wav_file::write_mono_float(mine, product.audio, rate);
    wav_file::write_mono_float(free, product.free_formants, rate);
    std::system(("rubberband -3 -p 2 '" + in.string() + "' '" + r3.string() + "' > /dev/null 2>&1").c_str());
    std::system(("rubberband -3 -F -p 2 '" + in.string() + "' '" + r3f.string() + "' > /dev/null 2>&1").c_str());
    zandrel_vocrest_testing::shift_peers::psola(dir, in, psola, ratio);
    const fs::path files[] = {mine, free, r3, r3f, psola};
    for (int k = 0; k < peers; ++k) {
        const auto output = fs::exists(files[k]) ? praat_contour(dir, files[k]) : std::vector<float>{};
        if (per_frame) print_far_frames(name, labels[k], reference, output, ratio, k == 0 ? &product : nullptr);
        const auto f = fs::exists(files[k]) ? test_signals::fit_contours({.input = reference,
                                                                            .output = output,
                                                                            .ratio = ratio,
                                                                            .frame_seconds = praat_step,
                                                                            .max_shift_frames = 40})
                                            : test_signals::ContourFit{};
        const auto inner = fs::exists(files[k]) ? test_signals::fit_contours({.input = off_run_edges(reference),
                                                                                .output = output,
                                                                                .ratio = ratio,
                                                                                .frame_seconds = praat_step,
                                                                                .max_shift_frames = 0})
                                                : test_signals::ContourFit{};
        std::printf("  %-26s %-19s offset %+5.1f ms  median %6.2f cents  beyond 50 cents %5.2f %%  (%zu frames)"
                    "  off run edges: median %6.2f, beyond 50 %5.2f %% (%zu)\n",
                    name.c_str(), labels[k], f.shift_ms, f.median_cents, 100.0 * f.far_share, f.frames,
                    inner.median_cents, 100.0 * inner.far_share, inner.frames);
        totals[k].medians.push_back(f.median_cents);
        totals[k].fars.push_back(f.far_share);
        totals[k].inner_medians.push_back(inner.median_cents);
        totals[k].inner_fars.push_back(inner.far_share);
        totals[k].shifts.push_back(f.shift_ms);
        fs::remove(files[k]);
    }
    std::fflush(stdout);
}

void summary(const char* title, Totals (&totals)[peers]) {
    std::printf("%s, median over the files:\n", title);
    for (int k = 0; k < peers; ++k)
        std::printf("  %-19s offset %+5.1f ms  median %6.2f cents  beyond 50 cents %5.2f %%"
                    "  off run edges: median %6.2f, beyond 50 %5.2f %% (worst file %5.2f %%)\n",
                    labels[k], test_signals::median(totals[k].shifts), test_signals::median(totals[k].medians),
                    100.0 * test_signals::median(totals[k].fars), test_signals::median(totals[k].inner_medians),
                    100.0 * test_signals::median(totals[k].inner_fars),
                    100.0 * *std::max_element(totals[k].inner_fars.begin(), totals[k].inner_fars.end()));
}

}  // namespace

int main(int argc, char** argv) {
    bool speech_only = false;
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--frames") {
            per_frame = true;
        } else if (option == "--speech") {
            speech_only = true;
        } else {
            std::fprintf(stderr, "shift_accuracy: unknown option %s (usage: shift_accuracy [--frames] [--speech])\n",
                         option.c_str());
            return 2;
        }
    }
    const fs::path dir = fs::temp_directory_path() / ("shift-accuracy-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("+%.0f cents, measured by Praat To Pitch (ac) at a 1 ms step:\n", cents);
    Totals sung[peers];
    if (!speech_only) measure(dir, "vibrato tone 220 Hz", test_signals::vibrato_tone(48000), 48000, sung);
    std::mt19937 rng(7);
    const double starts[] = {196.0, 262.0, 330.0, 147.0};
    for (int k = 0; k < 4 && !speech_only; ++k) {
        test_signals::Signal s;
        test_signals::append_phrase(s, {.seconds = 0.0, .gap_seconds = 0.2}, rng);
        for (int p = 0; p < 3; ++p)
            test_signals::append_phrase(s, {.seconds = 1.2, .start_hz = starts[k] * (1.0 + 0.12 * p),
                                            .end_hz = starts[k] * (1.0 + 0.12 * p), .vibrato_hz = 5.0 + 0.4 * k,
                                            .vibrato_cents = 30.0 + 10.0 * k, .harmonics = 11,
                                            .breath_seconds = 0.08, .gap_seconds = 0.15}, rng);
        test_signals::add_noise(s, 35.0, rng);
        measure(dir, "sung-like voice " + std::to_string(k + 1), s.samples, s.rate, sung);
    }
    if (!speech_only) summary("vibrato tone and sung-like voices", sung);
    Totals speech[peers];
    for (const char* clip : {"Front_Center", "Front_Left", "Rear_Right", "Side_Left", "Front_Right", "Rear_Left",
                             "Rear_Center", "Side_Right"}) {
        const fs::path wav = fs::path("/usr/share/sounds/alsa") / (std::string(clip) + ".wav");
        const auto samples = wav_file::read_first_channel(wav);
        if (!samples) continue;
        zandrel_vocrest_model::audio_bytes::FileSource source;
        source.open(wav);
        measure(dir, std::string("speech ") + clip, *samples, zandrel_vocrest_model::wav_reader::read(source)->sample_rate,
                speech);
    }
    if (!speech[0].medians.empty()) summary("recorded speech", speech);
    // Spoken words in several languages (ktuberling-data): the first ten words of each language,
    // each brought to 48 kHz mono by sox and joined into one file. Some are recorded over a low
    // mains hum.
    Totals words[peers];
    for (const char* language : {"ca", "de", "el", "en", "es", "fr", "gl", "it", "nl", "ru", "sv"}) {
        const auto clips = zandrel_vocrest_testing::shift_peers::spoken_words(language);
        if (clips.size() < 10) continue;
        const fs::path joined = dir / "words.wav";
        std::string join = "sox";
        bool converted = true;
        for (std::size_t k = 0; k < 10 && converted; ++k) {
            const fs::path word = dir / ("word" + std::to_string(k) + ".wav");
            converted = std::system(("sox '" + clips[k].string() + "' -r 48000 -c 1 -b 16 '" + word.string() +
                                     "' > /dev/null 2>&1").c_str()) == 0;
            join += " '" + word.string() + "'";
        }
        join += " '" + joined.string() + "' > /dev/null 2>&1";
        const bool made = converted && std::system(join.c_str()) == 0;
        std::error_code error;
        for (std::size_t k = 0; k < 10; ++k) fs::remove(dir / ("word" + std::to_string(k) + ".wav"), error);
        if (!made) continue;
        const auto samples = wav_file::read_first_channel(joined);
        if (samples) measure(dir, std::string("words ") + language, *samples, 48000, words);
        fs::remove(joined);
    }
    if (!words[0].medians.empty()) summary("spoken words", words);
    fs::remove_all(dir);
    return 0;
}
