// The grain engines at +200 cents (and PSOLA at +1200 and at 0 cents) over two mono 48 kHz
// files made in code: a 10 s steady harmonic tone at 200 Hz and 60 s of a vocal-like signal
// (phrases with vibrato, glides, breathy onsets and silences). In the same run Praat's PSOLA
// (To Manipulation, pitch tier times the ratio, overlap-add resynthesis) shifts the same files.
// One pitch tracker, ours, scores every output: the median and mean error in cents of the
// output's pitch against the source's tracked pitch times the ratio (errors capped at 100
// cents in the mean), and the share of frames more than 50 cents off. Speeds are seconds of
// audio per second of wall time for one channel (best of three for ours; Praat's figure
// includes its start-up and its own pitch analysis, ours excludes the tracking done once at
// detection, which is printed on its own).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/pitch_track.h"
#include "zandrel_vocrest_render/partials.h"
#include "zandrel_vocrest_render/psola.h"
#include "zandrel_vocrest_render/resample.h"
#include "zandrel_vocrest_testing/render_settings.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/wav_file.h"

namespace za = zandrel_vocrest_analysis;
namespace zp = zandrel_vocrest_render::psola;
namespace zr = zandrel_vocrest_render::resample;
namespace fs = std::filesystem;
namespace ts = zandrel_vocrest_testing::test_signals;
namespace render_settings = zandrel_vocrest_testing::render_settings;
namespace wav_file = zandrel_vocrest_testing::wav_file;
using Clock = std::chrono::steady_clock;

namespace {

// The generators, the tracker, the WAV files and the speed figures all use this one rate, so
// sample counts convert to seconds the same way everywhere.
constexpr std::uint32_t rate = 48000;

std::vector<float> steady_tone(double seconds) {
    ts::Signal s;
    // A fixed seed gives the same signal on every run, which keeps scores comparable between runs.
    std::mt19937 rng(1);
    ts::append_phrase(s, ts::Phrase{seconds, 200.0, 200.0, 0.0, 0.0, 1, 10, 0.0, 0.0}, rng);
    return s.samples;
}

std::vector<float> vocal_like(double seconds) {
    ts::Signal s;
    std::mt19937 rng(7);
    const double notes[] = {196.0, 220.0, 247.0, 165.0, 294.0, 262.0, 330.0, 175.0};
    // Phrases are appended until the signal is long enough, so the last one usually overshoots.
    // Lengths cycle through 1.0, 1.4 and 1.8 s, and every fourth phrase glides to the next note: k
    // = 3 goes from 165 to 294 Hz, and k = 7 wraps round from 175 to 196 Hz.
    for (std::size_t k = 0; static_cast<double>(s.samples.size()) < seconds * rate; ++k) {
        ts::Phrase p;
        p.seconds = 1.0 + 0.4 * static_cast<double>(k % 3);
        p.start_hz = notes[k % 8];
        p.end_hz = k % 4 == 3 ? notes[(k + 1) % 8] : notes[k % 8];
        p.vibrato_hz = 5.5;
        p.vibrato_cents = k % 2 == 0 ? 35.0 : 15.0;
        p.harmonics = 14;
        p.breath_seconds = k % 3 == 0 ? 0.08 : 0.0;
        p.gap_seconds = 0.15;
        ts::append_phrase(s, p, rng);
    }
    ts::add_noise(s, 40.0, rng);
    // Cuts the overshoot of the last phrase, so 60 s gives exactly 2,880,000 samples.
    s.samples.resize(static_cast<std::size_t>(seconds * rate));
    return s.samples;
}

zandrel_vocrest_model::Frames track(const std::vector<float>& x) {
    // The source and every output go through the same default configuration at the same rate, so
    // frame i stands for the same moment in both tracks. The frame-by-frame comparison in score()
    // depends on that.
    const za::DetectConfig config;
    auto raw = za::frames::analyse_frames(x, rate, config.frames);
    return za::pitch_track::track_frames({x, rate, zandrel_vocrest_model::Algorithm::melodic, nullptr, &config},
                                         std::move(raw))
        ->frames;
}

struct Score {
    // The fields stay NaN when no frame could be compared, which keeps an output without usable
    // pitch from looking like a perfect score of 0.
    double median_cents = NAN;
    double mean_cents = NAN;
    double gross_share = NAN;
};

Score score(const zandrel_vocrest_model::Frames& source_track, const std::vector<float>& output, double cents) {
    Score s;
    const zandrel_vocrest_model::Frames out_track = track(output);
    // For 200 cents the ratio is 2^(1/6), about 1.1225, so a source frame at 200 Hz should come
    // out at 224.49 Hz. An output of 225 Hz is then about 3.9 cents off.
    const double ratio = std::exp2(cents / 1200.0);
    std::vector<double> errors;
    // Frames within 50 ms of the ends are left out (the engines' and Praat's edges differ).
    const std::size_t guard = 10;
    const std::size_t n = std::min(source_track.size(), out_track.size());
    // Written as i + guard < n because n - guard would wrap round for a track shorter than the
    // guard. With fewer than 21 frames nothing is compared.
    for (std::size_t i = guard; i + guard < n; ++i) {
        const double a = source_track.f0_hz[i], b = out_track.f0_hz[i];
        // The negated test drops NaN as well as zero. A frame with pitch in only one of the two
        // tracks is left out altogether, so pitch lost by an engine does not show in any of the
        // three figures.
        if (!(a > 0.0) || !(b > 0.0)) continue;
        errors.push_back(std::fabs(1200.0 * std::log2(b / (a * ratio))));
    }
    if (errors.empty()) return s;
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    // With an even count this takes the upper of the two middle values: 3 for errors of 1, 2, 3
    // and 4.
    s.median_cents = sorted[sorted.size() / 2];
    double sum = 0.0, gross = 0.0;
    for (double e : errors) {
        // The cap stops a few octave errors of 1200 cents from ruling the mean; they still count
        // in full towards the gross share.
        sum += std::min(e, 100.0);
        gross += e > 50.0 ? 1.0 : 0.0;
    }
    s.mean_cents = sum / static_cast<double>(errors.size());
    s.gross_share = gross / static_cast<double>(errors.size());
    return s;
}

/// Error of `out` against `reference` over the middle, in dB.
double error_db(const std::vector<float>& out, const std::vector<float>& reference) {
    double e = 0.0, p = 0.0;
    // Only the samples from 10 % to 90 % are compared, 48,000 to 432,000 for a 10 s file, so edge
    // effects do not count. The reference must be at least as long as the output. An error of a
    // thousandth of the signal's amplitude gives -60 dB, and an exact match gives minus infinity.
    for (std::size_t i = out.size() / 10; i < out.size() * 9 / 10; ++i) {
        const double d = static_cast<double>(out[i]) - reference[i];
        e += d * d;
        p += static_cast<double>(reference[i]) * reference[i];
    }
    return 10.0 * std::log10(e / p);
}

double run_command(const std::string& command) {
    const auto start = Clock::now();
    // The redirection keeps the program's own messages out of the printed table. A program that is
    // not installed makes the shell return a non-zero status, so it ends as NaN like any other
    // failure.
    const int rc = std::system((command + " > /dev/null 2>&1").c_str());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return rc == 0 ? elapsed : NAN;
}

template <typename Render>
double best_of_three(Render&& render, std::vector<float>& out) {
    double best = INFINITY;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        // Storing the result is inside the timed span. `out` ends up with the last render,
        // whichever of the three was fastest.
        out = render();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void print_row(const char* name, const Score& s, double seconds, double wall) {
    std::printf("| %-40s | %8.2f | %8.2f | %6.2f %% | %8.3f | %9.1f |\n", name, s.median_cents, s.mean_cents,
                100.0 * s.gross_share, wall, seconds / wall);
}

struct Engines {
    // Both references are borrowed, so the samples and frames must outlive this object; run_file
    // keeps them in the same scope.
    const std::vector<float>& x;
    const zandrel_vocrest_model::Frames& frames;
    zp::SourceView view{frames, {}};
    zandrel_vocrest_render::timemap::TimeMap time_map;

    zandrel_vocrest_render::pitch::ShiftCurves curves(float cents) const {
        zandrel_vocrest_render::pitch::ShiftCurves c;
        // One value per analysis frame, all equal: a constant pitch shift with the formant curve
        // held at zero.
        c.pitch.assign(frames.size(), cents);
        c.formant.assign(frames.size(), 0.0f);
        return c;
    }
    std::vector<float> psola(float cents, bool reshape) const {
        const auto c = curves(cents);
        auto out = zp::render(x, view, time_map, c, 0, x.size(), zp::PsolaConfig::render_defaults(), zp::GrainStyle{});
        // Works in place on the finished render and takes the same curves and time map, so it must
        // follow the render and describe the same shift.
        if (reshape)
            zandrel_vocrest_render::partials::reshape(out, x, 0, frames, time_map, c,
                                                      zandrel_vocrest_render::partials::PartialConfig{});
        return out;
    }
    std::vector<float> resample(float cents, const zr::ResampleConfig& config) const {
        const auto c = curves(cents);
        return zr::render(x, view, time_map, c, {}, 0, x.size(), zp::PsolaConfig::render_defaults(), config);
    }
};

void write_praat_script(const fs::path& path) {
    std::ofstream out(path);
    // The form fields take the command-line arguments in order: input, output, ratio. run_file
    // must pass them that way round. The multiplied range of 0 to 1000 s covers both test files,
    // and a longer one would need it raised.
    out << "form Shift\n  sentence in x\n  sentence out y\n  real ratio 1\nendform\n"
           "sound = Read from file: in$\n"
           "manipulation = To Manipulation: 0.01, 75, 600\n"
           "tier = Extract pitch tier\n"
           "Multiply frequencies: 0, 1000, ratio\n"
           "plusObject: manipulation\n"
           "Replace pitch tier\n"
           "selectObject: manipulation\n"
           "result = Get resynthesis (overlap-add)\n"
           "Save as WAV file: out$\n";
}

void run_file(const char* title, const std::vector<float>& x, const fs::path& dir, const std::string& stem,
              bool identity_and_octave) {
    const double seconds = static_cast<double>(x.size()) / rate;
    const fs::path source_file = dir / (stem + ".wav");
    // Praat reads its input from disk, so the samples the engines get in memory are written out
    // for it first.
    wav_file::write_mono_float(source_file, x, rate);
    const auto track_start = Clock::now();
    // This one track both drives the engines and serves as the reference for every score, so it is
    // computed once and timed apart.
    const zandrel_vocrest_model::Frames frames = track(x);
    const double track_seconds = std::chrono::duration<double>(Clock::now() - track_start).count();
    const Engines engines{x, frames, zp::SourceView(frames, {}), {}};

    std::printf("\n%s: %.0f s mono 48 kHz; pitch tracking of the source (once, at detection): %.3f s\n", title,
                seconds, track_seconds);
    std::printf("| %-40s | %8s | %8s | %8s | %8s | %9s |\n", "engine at +200 cents", "median c", "mean c", "gross",
                "wall s", "x realtime");
    std::printf("|%s|\n", std::string(98, '-').c_str());
    std::vector<float> out;
    // Rendering and scoring are separate statements on purpose: as arguments of one call their
    // order would be unspecified, and score() could read the previous engine's output.
    double wall = best_of_three([&] { return engines.psola(200.0f, false); }, out);
    print_row("PSOLA (render default)", score(frames, out, 200.0), seconds, wall);
    wall = best_of_three([&] { return engines.psola(200.0f, true); }, out);
    print_row("PSOLA + partial reshaping", score(frames, out, 200.0), seconds, wall);
    wall = best_of_three([&] { return engines.resample(200.0f, zr::ResampleConfig{}); }, out);
    print_row("resample (base settings)", score(frames, out, 200.0), seconds, wall);
    wall = best_of_three([&] { return engines.resample(200.0f, render_settings::rules7_resample()); }, out);
    print_row("resample (rule set 7)", score(frames, out, 200.0), seconds, wall);

    const fs::path script = dir / "psola.praat";
    write_praat_script(script);
    const fs::path praat_out = dir / (stem + "-praat.wav");
    // The quotes keep paths with spaces in one piece. std::to_string gives the ratio six decimals,
    // 1.122462, which is far finer than the errors being measured.
    const std::string command = "praat --run '" + script.string() + "' '" + source_file.string() + "' '" +
                                praat_out.string() + "' " + std::to_string(std::exp2(200.0 / 1200.0));
    const double praat_wall = run_command(command);
    const auto praat = wav_file::read_first_channel(praat_out);
    // Both checks are needed. The folder is kept between runs, so an output file from an earlier
    // run may still be there when the command fails, and must not be scored.
    if (std::isnan(praat_wall) || !praat)
        std::printf("| %-40s | not available |\n", "Praat PSOLA (overlap-add)");
    else
        print_row("Praat PSOLA (overlap-add)", score(frames, *praat, 200.0), seconds, praat_wall);

    // These renders are checked for accuracy only and are not timed.
    if (identity_and_octave) {
        const auto octave = engines.psola(1200.0f, false);
        const Score s = score(frames, octave, 1200.0);
        std::printf("PSOLA at +1200 cents: median error %.2f cents (f0 doubled), gross %.2f %%\n", s.median_cents,
                    100.0 * s.gross_share);
        const auto identity = engines.psola(0.0f, false);
        std::printf("PSOLA at 0 cents: error against the source %.1f dB\n", error_db(identity, x));
        const auto plain = engines.resample(0.0f, render_settings::rules7_resample());
        // Compares the length and every sample without tolerance, unlike the dB figure above.
        std::printf("resample at 0 cents: bit-identical copy of the source: %s\n", plain == x ? "yes" : "no");
    }
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "bench-grain";
    fs::create_directories(dir);
    // The stems keep the two signals' files apart in the shared folder, while the script is simply
    // rewritten for each. Only the steady tone gets the octave and zero-shift checks.
    run_file("steady harmonic tone at 200 Hz", steady_tone(10.0), dir, "tone", true);
    run_file("vocal-like signal", vocal_like(60.0), dir, "voice", false);
    return 0;
}
