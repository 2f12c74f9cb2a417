// Tracks 60 s of a mono 48 kHz vocal-like signal through the whole tracker (frame analysis
// and pitch tracking), with the classic tracker and with the neural prior, and times Praat's
// autocorrelation pitch tracker and aubio's YIN (its spectral form, yinfft) on the same file in
// the same run. Each result reports "x_realtime" (seconds of audio per second of wall time) and
// "cpu_per_audio" (CPU seconds of every thread, or of the child process, per second of audio).
// Before the timings the run prints the voicing and pitch scores of both trackers on the
// generated signals of the accuracy tests.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_analysis/pitch_track.h"

namespace test_signals = zandrel_vocrest_testing::test_signals;

namespace za = zandrel_vocrest_analysis;

namespace {

// Both the length of the signal and the factor in the rates below, so a change here keeps the two
// in step.
constexpr double seconds = 60.0;

// Built once from a fixed seed and shared by all the benchmarks, so each tracker gets the same
// samples. The phrases, their breaths and the noise draw from one generator, so a change to an
// early step alters what follows.
const test_signals::Signal& vocal() {
    static const test_signals::Signal s = [] {
        std::mt19937 rng(11);
        test_signals::Signal out;
        const double notes[] = {196.0, 220.0, 247.0, 262.0, 294.0, 330.0, 262.0, 220.0};
        std::size_t k = 0;
        while (out.samples.size() < static_cast<std::size_t>(seconds * out.rate)) {
            // Each phrase glides from one note to the next and the list wraps round: phrase 7 goes
            // from 220 Hz back to 196 Hz.
            const double hz = notes[k % 8];
            test_signals::append_phrase(out, {.seconds = 1.6, .start_hz = hz, .end_hz = notes[(k + 1) % 8],
                                              .vibrato_hz = 5.5, .vibrato_cents = 40,
                                              .breath_seconds = 0.1, .gap_seconds = 0.15}, rng);
            ++k;
        }
        // The last phrase may run past the end, so the samples are cut to exactly 60 s, and `f0`
        // is cut with them to stay the same length.
        out.samples.resize(static_cast<std::size_t>(seconds * out.rate));
        out.f0.resize(out.samples.size());
        test_signals::add_noise(out, 25.0, rng);
        return out;
    }();
    return s;
}

// Writes the signal as 16-bit mono PCM on the first call and returns the same path afterwards. The
// stream closes when the lambda returns, so the file is complete before another program opens it.
std::filesystem::path wav_file() {
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() / "bench-pitch-vocal.wav";
        const auto& s = vocal();
        std::ofstream out(p, std::ios::binary);
        // Both helpers write the integer's bytes as they lie in memory. WAV wants the lowest byte
        // first, so this relies on a little-endian machine.
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const std::uint32_t bytes = static_cast<std::uint32_t>(s.samples.size() * 2);
        // The RIFF size counts what follows its own first 8 bytes: 44 bytes of header less 8 gives
        // the 36.
        out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8);
        // The format chunk: 16 bytes long, PCM, one channel, the sample rate, bytes per second, 2
        // bytes per sample frame and 16 bits per sample.
        u32(16); u16(1); u16(1); u32(s.rate); u32(s.rate * 2); u16(2); u16(16);
        out.write("data", 4); u32(bytes);
        for (float v : s.samples) {
            // Clipped before scaling, as a value beyond the 16-bit range could not be converted.
            // The ends become 32767 and -32767, and the conversion drops the fraction.
            const float c = std::max(-1.0f, std::min(1.0f, v));
            u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(c * 32767.0f)));
        }
        return p;
    }();
    return path;
}

// This clock adds up the time of all the process's threads, so only differences between two
// readings are of use.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The whole tracking stage as a detection runs it: the frame analysis and the tracker, the
// prior's network passes beside the analysis where they can; `in_turn` runs the two one
// after the other instead.
void track_whole(benchmark::State& state, za::Tracker tracker, bool in_turn) {
    const auto& s = vocal();
    za::DetectConfig config;
    config.tracker = tracker;
    // Checked before the loop, so a build without the network reports a skipped row instead of
    // failing in the tracker.
    if (tracker == za::Tracker::swift_f0_prior && !za::neural_prior::available()) {
        state.SkipWithError("the pitch network is not built in");
        return;
    }
    std::string version;
    const double cpu_before = process_cpu_seconds();
    for (auto _ : state) {
        // Holds a pointer to `config`, which therefore lives outside the loop.
        const za::pitch_track::TrackRequest request{.samples = s.samples, .sample_rate = s.rate, .config = &config};
        auto tracked = in_turn ? za::pitch_track::track_frames(
                                     request, za::frames::analyse_frames(s.samples, s.rate, config.frames))
                               : za::pitch_track::analyse_and_track(request, nullptr);
        version = tracked.value().version;
        benchmark::DoNotOptimize(tracked.value().frames.f0_hz.data());
    }
    // Shows the version reported with the last pass's result, so the row tells which tracker
    // really ran.
    state.SetLabel(version);
    // 60 s of audio in a pass of 0.5 s of wall time gives 120.
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
    // CPU time over the whole loop divided by the audio handled: 3 CPU seconds per pass give 3 /
    // 60 = 0.05. It can exceed what the wall time suggests when several threads work.
    state.counters["cpu_per_audio"] = (process_cpu_seconds() - cpu_before) / (seconds * static_cast<double>(state.iterations()));
}

// The frame analysis without a tracker, to show what part of the `track_whole` time it takes.
void frames_only(benchmark::State& state) {
    const auto& s = vocal();
    const za::frames::FrameConfig config;
    for (auto _ : state) {
        auto raw = za::frames::analyse_frames(s.samples, s.rate, config);
        benchmark::DoNotOptimize(raw.rms.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
}

// Counts user and system time of child processes that have ended and been waited for, which
// `std::system` does before it returns. The figure grows over the life of the process, so callers
// subtract an earlier reading.
double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs the probe first and skips the row if it fails, then times the command as a whole, with
// process start and file reading included. Output is thrown away, so the exit status alone decides
// whether a pass succeeded.
void external(benchmark::State& state, const std::string& probe, const std::string& command) {
    if (std::system((probe + " > /dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError(("not installed: " + probe).c_str());
        return;
    }
    // Read after the probe, so that its CPU time is not counted as the command's.
    const double cpu_before = children_cpu_seconds();
    for (auto _ : state) {
        if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
    const double cpu = children_cpu_seconds() - cpu_before;
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["cpu_per_audio"] = cpu / (seconds * static_cast<double>(state.iterations()));
}

void praat_ac(benchmark::State& state) {
    // The inner block closes the script file, so its text is on disk before praat is started.
    const auto script = std::filesystem::temp_directory_path() / "bench-pitch-ac.praat";
    {
        std::ofstream out(script);
        // The time step of 0.0025 s equals the 120-sample hop given to aubio at 48 kHz. The search
        // runs from 55 to 1760 Hz, five octaves.
        out << "form Pitch\n  sentence file x\nendform\n"
               "sound = Read from file: file$\n"
               "pitch = To Pitch (ac): 0.0025, 55, 15, \"no\", 0.03, 0.45, 0.01, 0.35, 0.14, 1760\n";
    }
    external(state, "praat --version", "praat --run '" + script.string() + "' '" + wav_file().string() + "'");
}

// A hop of 120 samples is 2.5 ms at 48 kHz and the window of 2048 samples about 43 ms. The file is
// written while the command is put together, before the timing starts.
void aubio_yinfft(benchmark::State& state) {
    external(state, "aubiopitch --help",
             "aubiopitch -p yinfft -H 120 -B 2048 -i '" + wav_file().string() + "'");
}

// ---- voicing and pitch scores on the generated signals of the accuracy tests ---------------

using test_signals::accuracy_signals;

// One printed row: a tracker together with the time offset its prior is sampled at.
struct Variant {
    const char* name;
    za::Tracker tracker;
    double time_offset_seconds;
};

// Tracks each signal with each variant and adds up frame counts over all signals before dividing,
// so a long signal weighs more than a short one. Without the network only the classic row is
// printed.
void print_voicing() {
    const double default_offset = za::DetectConfig{}.neural.time_offset_seconds;
    std::vector<Variant> variants = {{"classic", za::Tracker::yin_viterbi, default_offset}};
    if (za::neural_prior::available()) {
        variants.push_back({"prior", za::Tracker::swift_f0_prior, default_offset});
        // The network's frame j is centred on 16 ms x j + 8 ms of its input; this offset
        // samples it there.
        variants.push_back({"prior, offset -8 ms", za::Tracker::swift_f0_prior, -0.008});
    }
    const auto signals = accuracy_signals();
    std::printf("voicing on the accuracy signals (guard: frames within 16 / 4 frames of a voicing change left out):\n");
    for (const auto& v : variants) {
        // Index 0 holds the counts for the guard of 16 frames, index 1 those for 4.
        std::size_t unvoiced[2] = {}, alarms[2] = {}, voiced = 0, hits = 0;
        for (const auto& [name, s, noisy] : signals) {
            za::DetectConfig config;
            config.tracker = v.tracker;
            config.neural.time_offset_seconds = v.time_offset_seconds;
            // Analysed anew for each variant, as the frames are moved into the tracker below.
            auto raw = za::frames::analyse_frames(s.samples, s.rate, config.frames);
            const za::pitch_track::TrackRequest request{.samples = s.samples, .sample_rate = s.rate, .config = &config};
            const auto f0 = za::pitch_track::track_frames(request, std::move(raw)).value().frames.f0_hz;
            for (int g = 0; g < 2; ++g) {
                const auto sc = test_signals::score(f0, s, 120, g == 0 ? 16 : 4);
                unvoiced[g] += sc.unvoiced_frames;
                // The score gives a fraction, so the count is won back by multiplying, and 0.5
                // rounds it to the nearest whole: 29.9999 becomes 30 and not 29.
                alarms[g] += static_cast<std::size_t>(sc.false_alarms * static_cast<double>(sc.unvoiced_frames) + 0.5);
                // Pitch accuracy is taken at the wide guard only; adding both would count most
                // voiced frames twice.
                if (g == 0) {
                    voiced += sc.voiced_frames;
                    hits += static_cast<std::size_t>(sc.raw_pitch_accuracy * static_cast<double>(sc.voiced_frames) + 0.5);
                }
            }
        }
        // The maximum with 1 avoids a division by zero when no frame of a kind was counted.
        std::printf("  %-22s false alarms %5.2f %% (guard 16), %5.2f %% (guard 4); raw pitch accuracy %7.3f %% of %zu frames\n",
                    v.name, 100.0 * alarms[0] / static_cast<double>(std::max<std::size_t>(unvoiced[0], 1)),
                    100.0 * alarms[1] / static_cast<double>(std::max<std::size_t>(unvoiced[1], 1)),
                    100.0 * hits / static_cast<double>(std::max<std::size_t>(voiced, 1)), voiced);
    }
    std::fflush(stdout);
}

}  // namespace

BENCHMARK_CAPTURE(track_whole, classic, za::Tracker::yin_viterbi, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK_CAPTURE(track_whole, neural_prior, za::Tracker::swift_f0_prior, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);
// The same work as the row above without the overlap, so the difference in wall time is what
// running the network beside the analysis gains.
BENCHMARK_CAPTURE(track_whole, neural_prior_in_turn, za::Tracker::swift_f0_prior, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK(frames_only)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);
// The work happens in a child process, so the CPU column, which covers this process, does not show
// it; `cpu_per_audio` does.
BENCHMARK(praat_ac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(aubio_yinfft)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The scores are printed before the command line is read, so they appear whatever filter is given.
int main(int argc, char** argv) {
    print_voicing();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
