// Shifts 60 s of a mono 48 kHz vocal-like signal up by 200 cents with the harmonic engine
// (the render configuration's default harmonic settings) and, on the same file in the same
// run, with Rubber Band's R2 and R3 engines (R3 also with formant preservation) and Praat's
// PSOLA. One pitch tracker, ours, scores every output: the median and mean pitch error against
// the source's pitch raised by 200 cents, and the formant envelope distance (mean dB between
// the true envelopes of source and output, 200 Hz to 4 kHz, level difference removed).
// Prints one table with wall and CPU seconds (all threads of our render; the peers' child
// processes) for one channel, and the speed as seconds of audio per CPU second.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/pitch_track.h"
#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/window.h"
#include "zandrel_vocrest_render/harmonic/envelope.h"
#include "zandrel_vocrest_render/harmonic/note_envelope.h"
#include "zandrel_vocrest_render/harmonic/render.h"
#include "zandrel_vocrest_testing/wav_file.h"

namespace za = zandrel_vocrest_analysis;
namespace h = zandrel_vocrest_render::harmonic;
namespace fs = std::filesystem;
namespace wav_file = zandrel_vocrest_testing::wav_file;
using Clock = std::chrono::steady_clock;

namespace {

// Synthesises a test voice, tracks its pitch once, and uses that track both to drive the harmonic
// render and as the reference for every score. Our render is called in-process, while each peer is
// a shell command that reads the same source from a WAV file and writes its own. All outputs then
// pass through the same scoring and row printing. NaN stands for a figure that could not be
// measured, so a failed pitch track or command shows up as missing rather than as zero. The source
// file and the Praat script must be written before the peers run.
constexpr double rate = 48000.0;
constexpr double seconds = 60.0;
constexpr double shift_cents = 200.0;

// Formant centres and bandwidths (Hz) of five vowels.
struct Vowel {
    double f[3];
    double bw[3];
};
constexpr Vowel vowels[] = {{{730, 1090, 2440}, {90, 110, 160}},
                            {{530, 1840, 2480}, {60, 100, 140}},
                            {{270, 2290, 3010}, {60, 90, 150}},
                            {{570, 840, 2410}, {70, 80, 150}},
                            {{300, 870, 2240}, {60, 80, 140}}};

// Amplitude of a harmonic at hz: three resonance peaks weighted 1, 0.6 and 0.3 over a floor of
// 0.01, then a tilt that halves the gain at 3000 Hz. A peak falls to half its height one bw away
// from its centre, as x is then 1 and 1 / (1 + x * x) is 0.5.
double vowel_gain(const Vowel& v, double hz) {
    double g = 0.01;
    for (int i = 0; i < 3; ++i) {
        const double x = (hz - v.f[i]) / v.bw[i];
        g += (i == 0 ? 1.0 : i == 1 ? 0.6 : 0.3) / (1.0 + x * x);
    }
    return g / (1.0 + hz / 3000.0);
}

// Sings notes of 1.0, 1.3 and 1.6 s in turn with 0.15 s of silence after each until the file is
// full. Vowels cycle by 5, pitches by 8 and lengths by 3, so no combination of the three returns
// within 60 s. The fixed seed keeps the breath noise the same from run to run with a given
// standard library.
std::vector<float> voice() {
    std::mt19937 rng(5);
    std::normal_distribution<double> breath(0.0, 1.0);
    const double notes[] = {196.0, 220.0, 247.0, 165.0, 294.0, 262.0, 330.0, 175.0};
    const std::size_t n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> out(n, 0.0);
    std::size_t at = 0;
    for (std::size_t k = 0; at < n; ++k) {
        const std::size_t length = static_cast<std::size_t>((1.0 + 0.3 * static_cast<double>(k % 3)) * rate);
        const std::size_t gap = static_cast<std::size_t>(0.15 * rate);
        const Vowel& v = vowels[k % 5];
        const double base = notes[k % 8];
        std::vector<double> phase(80, 0.0);
        for (std::size_t i = 0; i < length && at + i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            // Vibrato of 30 cents either way, 5.5 times a second, so the trackers and engines meet
            // a moving pitch.
            const double f0 = base * std::exp2(30.0 / 1200.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
            // Fades in over 40 ms and out over 50 ms to avoid clicks at note borders. The fade-out
            // is measured from the note's full length, so a last note cut off by the end of the
            // file has none.
            const double edge = std::min({1.0, t / 0.04, (static_cast<double>(length - i) / rate) / 0.05});
            double s = 0.0;
            for (int m = 1; m < 80 && m * f0 < 9000.0; ++m) {
                // Phase is summed step by step because f0 moves: computing it as frequency times t
                // would make the vibrato's swing grow with time. Index 0 is unused, and the 80
                // entries cover every m the loop can reach.
                phase[m] += 2.0 * std::numbers::pi * m * f0 / rate;
                s += vowel_gain(v, m * f0) * std::cos(phase[m]);
            }
            out[at + i] = 0.12 * edge * s + 0.002 * edge * breath(rng);
        }
        at += length + gap;
    }
    return std::vector<float>(out.begin(), out.end());
}

// The source and all outputs go through this one function with default settings, so frame i means
// the same moment in each track. The request holds a pointer to the local config, which must
// therefore outlive the track_frames call. A failed track comes back as empty frames, which leaves
// the pitch figures in a Score at NaN.
zandrel_vocrest_model::Frames track(const std::vector<float>& x) {
    const za::DetectConfig config;
    auto raw = za::frames::analyse_frames(x, static_cast<std::uint32_t>(rate), config.frames);
    za::pitch_track::TrackRequest request;
    request.samples = x;
    request.sample_rate = static_cast<std::uint32_t>(rate);
    request.config = &config;
    auto tracked = za::pitch_track::track_frames(request, std::move(raw));
    return tracked ? std::move(tracked->frames) : zandrel_vocrest_model::Frames{};
}

// CPU seconds of this process (all its threads) and of its finished child processes.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
// Counts only children that have ended and been waited for. std::system waits for its shell, so a
// peer's time is already included when run_command reads this again.
double child_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto s = [](const timeval& v) { return static_cast<double>(v.tv_sec) + 1e-6 * static_cast<double>(v.tv_usec); };
    return s(u.ru_utime) + s(u.ru_stime);
}

// Fields stay NaN when there was nothing to compare, such as no frame voiced in both tracks.
struct Score {
    double median_cents = NAN;
    double mean_cents = NAN;
    double gross_share = NAN;   // frames off by more than 50 cents
    double formant_db = NAN;
};

// The true envelope (dB) of a Hann-windowed 2048-sample stretch centred at `centre`.
std::vector<double> envelope_at(const std::vector<float>& x, std::size_t centre,
                                zandrel_vocrest_math::fft::RealFft& fft, const std::vector<float>& window) {
    const std::size_t n = window.size();
    std::vector<float> frame(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        // Near the start of the signal the unsigned subtraction wraps to a huge index, which fails
        // the size test below just as an index past the end does. Either way the sample stays
        // zero.
        const std::size_t j = centre + i - n / 2;
        if (j < x.size()) frame[i] = x[j] * window[i];
    }
    std::vector<zandrel_vocrest_math::fft::Complex> spectrum(n / 2 + 1);
    fft.forward(frame, spectrum);
    std::vector<double> db(spectrum.size());
    // The 1e-9 floor keeps an empty bin at -180 dB instead of minus infinity, which would spoil
    // the envelope.
    for (std::size_t b = 0; b < db.size(); ++b) db[b] = 20.0 * std::log10(std::max<double>(spectrum[b].abs(), 1e-9));
    return h::envelope::true_envelope(db, 60, 30, 0.5, fft);
}

// Pitch is compared frame by frame at equal indices, and formants on windows at equal sample
// positions, so the output is taken to start at the same sample as the source.
Score score(const std::vector<float>& source, const zandrel_vocrest_model::Frames& source_track,
            const std::vector<float>& output) {
    Score s;
    const zandrel_vocrest_model::Frames out_track = track(output);
    const double ratio = std::exp2(shift_cents / 1200.0);
    std::vector<double> errors;
    for (std::size_t i = 0; i < std::min(source_track.size(), out_track.size()); ++i) {
        const double a = source_track.f0_hz[i], b = out_track.f0_hz[i];
        // Written as a negated test so that NaN is skipped along with zero. A frame counts only
        // when both tracks are voiced, so voicing lost by an engine does not enter the pitch
        // figures.
        if (!(a > 0.0) || !(b > 0.0)) continue;
        // For a source frame at 220 Hz the target is 220 * 1.12246 = 246.94 Hz, so an output read
        // at 247 Hz is about 0.4 cents off, and one left at 220 Hz is 200 cents off.
        errors.push_back(std::fabs(1200.0 * std::log2(b / (a * ratio))));
    }
    if (!errors.empty()) {
        std::vector<double> sorted = errors;
        std::sort(sorted.begin(), sorted.end());
        s.median_cents = sorted[sorted.size() / 2];
        double sum = 0.0, gross = 0.0;
        for (double e : errors) {
            // Each error is capped at 100 cents in the mean, so a single octave misread of 1200
            // cents cannot dominate it. The gross share below uses the uncapped error.
            sum += std::min(e, 100.0);
            gross += e > 50.0 ? 1.0 : 0.0;
        }
        s.mean_cents = sum / static_cast<double>(errors.size());
        s.gross_share = gross / static_cast<double>(errors.size());
    }
    zandrel_vocrest_math::fft::RealFft fft(2048);
    const std::vector<float> window = zandrel_vocrest_math::window::hann(2048);
    const double bin = rate / 2048.0;
    double total = 0.0;
    int frames = 0;
    // Every eighth frame is enough for an average and saves two envelope computations on each
    // frame skipped. Only the source has to be voiced here.
    for (std::size_t i = 0; i < source_track.size(); i += 8) {
        if (!(source_track.f0_hz[i] > 0.0)) continue;
        const std::size_t centre = i * source_track.hop + source_track.hop / 2;
        // Keeps the whole 2048-sample window inside the output, since zero padding at the borders
        // would change the envelope.
        if (centre + 1024 >= output.size() || centre < 1024) continue;
        const auto a = envelope_at(source, centre, fft, window);
        const auto b = envelope_at(output, centre, fft, window);
        // Bins are 23.44 Hz apart, so truncation gives bins 8 to 170, or 187.5 Hz to about 3984
        // Hz. Both ends are included, which is why the divisors add 1.
        const std::size_t lo = static_cast<std::size_t>(200.0 / bin), hi = static_cast<std::size_t>(4000.0 / bin);
        double mean = 0.0;
        for (std::size_t k = lo; k <= hi; ++k) mean += b[k] - a[k];
        // Removing the mean difference leaves only the shape: an output 6 dB louder in every bin
        // has a mean of 6 and a distance of 0.
        mean /= static_cast<double>(hi - lo + 1);
        double d = 0.0;
        for (std::size_t k = lo; k <= hi; ++k) d += std::fabs(b[k] - a[k] - mean);
        total += d / static_cast<double>(hi - lo + 1);
        ++frames;
    }
    if (frames > 0) s.formant_db = total / frames;
    return s;
}

struct Timing {
    double wall = NAN;
    double cpu = NAN;
};

// Returns NaN timings when the command exits with an error or cannot be started, which main tests
// for. The child CPU counter runs on across all peers, so only the difference around this call
// belongs to the command. Both figures include starting the shell and the program, as well as the
// peer's file reading and writing.
Timing run_command(const std::string& command) {
    const auto start = Clock::now();
    const double cpu_before = child_cpu_seconds();
    const int rc = std::system((command + " > /dev/null 2>&1").c_str());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != 0) return {};
    return {elapsed, child_cpu_seconds() - cpu_before};
}

void print_row(const char* name, const Score& s, Timing t) {
    std::printf("| %-34s | %8.2f | %8.2f | %6.1f %% | %8.2f | %8.3f | %8.3f | %9.1f |\n", name, s.median_cents,
                s.mean_cents, 100.0 * s.gross_share, s.formant_db, t.wall, t.cpu, seconds / t.cpu);
}

// Measures work done inside this process, so unlike run_command it includes no process start or
// file access. CPU time can exceed wall time when several threads are busy.
template <typename Work>
Timing timed(Work&& work) {
    const auto start = Clock::now();
    const double cpu_before = cpu_seconds();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu_before};
}

}  // namespace

int main(int argc, char** argv) {
    const bool ours_only = argc > 1 && std::string(argv[1]) == "ours";   // for profiling
    const fs::path dir = fs::temp_directory_path() / "bench-harmonic";
    fs::create_directories(dir);
    const std::vector<float> x = voice();
    const fs::path source_file = dir / "voice.wav";
    wav_file::write_mono_float(source_file, x, static_cast<std::uint32_t>(rate));

    const auto track_start = Clock::now();
    const zandrel_vocrest_model::Frames frames = track(x);
    const double track_seconds = std::chrono::duration<double>(Clock::now() - track_start).count();

    // Our render: one region over the whole file, +200 cents everywhere, identity time map.
    const zandrel_vocrest_render::psola::SourceView view(frames, {});
    const zandrel_vocrest_render::timemap::TimeMap time_map;
    zandrel_vocrest_render::pitch::ShiftCurves curves;
    curves.pitch.assign(frames.size(), static_cast<float>(shift_cents));
    curves.formant.assign(frames.size(), 0.0f);
    const auto psola = zandrel_vocrest_render::psola::PsolaConfig::render_defaults();
    const h::HarmonicConfig cfg = h::note_envelope::render_harmonic_config();
    int resample_calls = 0;
    // Answers each request for resampled content with silence of the requested length and counts
    // it, so the table measures the harmonic engine alone. The count is printed at the end.
    const zandrel_vocrest_render::resample::RenderContentFn no_resample =
        [&](const zandrel_vocrest_render::resample::ContentRequest& r) {
            ++resample_calls;
            return std::vector<float>(static_cast<std::size_t>(r.length), 0.0f);
        };
    std::vector<float> ours;
    Timing best{INFINITY, INFINITY};
    for (int i = 0; i < 3; ++i) {
        const Timing t = timed([&] { ours = h::render({x, view, time_map, curves, 0, x.size(), psola, cfg, no_resample}); });
        // Smallest wall and smallest CPU time are kept separately and may come from different
        // runs. The peers are run once each.
        best = {std::min(best.wall, t.wall), std::min(best.cpu, t.cpu)};
    }
    wav_file::write_mono_float(dir / "harmonic.wav", ours, static_cast<std::uint32_t>(rate));

    struct Peer {
        const char* name;
        std::string file;
        std::string command;
    };
    const std::string in = "'" + source_file.string() + "'";
    const fs::path praat_script = dir / "psola.praat";
    {
        // The enclosing block closes the stream, and so flushes the script to disk, before Praat
        // is started.
        std::ofstream out(praat_script);
        // The form takes its two values from the command line. Replacing the tier needs both the
        // tier and the manipulation selected, hence plusObject, while the resynthesis needs the
        // manipulation alone. The stream prints the ratio to six digits, 1.12246, which is well
        // under 0.01 cents from the exact value.
        out << "form Shift\n  sentence in x\n  sentence out y\nendform\n"
               "sound = Read from file: in$\n"
               "manipulation = To Manipulation: 0.01, 75, 600\n"
               "tier = Extract pitch tier\n"
               "Multiply frequencies: 0, 1000, " << std::exp2(shift_cents / 1200.0) << "\n"
               "plusObject: manipulation\n"
               "Replace pitch tier\n"
               "selectObject: manipulation\n"
               "result = Get resynthesis (overlap-add)\n"
               "Save as WAV file: out$\n";
    }
    // The option -p 2 means two semitones, which is 200 cents. It is written out here and does not
    // follow shift_cents, so the two must be changed together.
    const std::vector<Peer> peers = {
        {"Rubber Band R2 (-2)", "rb2.wav", "rubberband -2 -p 2 " + in + " '" + (dir / "rb2.wav").string() + "'"},
        {"Rubber Band R3 (-3)", "rb3.wav", "rubberband -3 -p 2 " + in + " '" + (dir / "rb3.wav").string() + "'"},
        {"Rubber Band R3 formants (-3 -F)", "rb3f.wav",
         "rubberband -3 -F -p 2 " + in + " '" + (dir / "rb3f.wav").string() + "'"},
        {"Praat PSOLA (overlap-add)", "praat.wav",
         "praat --run '" + praat_script.string() + "' " + in + " '" + (dir / "praat.wav").string() + "'"},
    };

    std::printf("60 s mono 48 kHz vocal-like signal, +%.0f cents; our pitch tracker scores every output\n", shift_cents);
    std::printf("pitch tracking of the source (done once, at detection in the product): %.3f s\n", track_seconds);
    std::printf("| %-34s | %8s | %8s | %8s | %8s | %8s | %8s | %9s |\n", "engine", "median c", "mean c", "gross",
                "formant", "wall s", "cpu s", "x rt (cpu)");
    std::printf("|%s|\n", std::string(118, '-').c_str());
    print_row("harmonic (render default)", score(x, frames, ours), best);
    {
        // Default-constructed settings, rendered from the same inputs, show what the values from
        // render_harmonic_config change in quality and cost.
        const h::HarmonicConfig record_default;
        std::vector<float> plain;
        Timing best_plain{INFINITY, INFINITY};
        for (int i = 0; i < 3; ++i) {
            const Timing t = timed([&] {
                plain = h::render({x, view, time_map, curves, 0, x.size(), psola, record_default, no_resample});
            });
            best_plain = {std::min(best_plain.wall, t.wall), std::min(best_plain.cpu, t.cpu)};
        }
        print_row("harmonic (record default)", score(x, frames, plain), best_plain);
    }
    for (const Peer& p : peers) {
        if (ours_only) break;
        const Timing t = run_command(p.command);
        const auto out = wav_file::read_first_channel(dir / p.file);
        // A failed command has a NaN wall time, which makes this negated test true. That matters
        // because the folder is kept between runs, and an output file from an earlier run could
        // still be readable.
        if (!(t.wall >= 0.0) || !out) {
            std::printf("| %-34s | not available |\n", p.name);
            continue;
        }
        print_row(p.name, score(x, frames, *out), t);
    }
    // The count covers all six renders, three with each settings. Anything above zero means that
    // some content was requested from the silent callback.
    std::printf("resample engine calls of the harmonic render: %d\n", resample_calls);
    return 0;
}
