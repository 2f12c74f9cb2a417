// Tracks 60 s of a mono 48 kHz vocal-like signal through the whole tracker (frame analysis
// and pitch tracking), with the classic tracker and with the neural prior, and times Praat's
// autocorrelation pitch tracker and aubio's YIN on the same file in the same run.
// Each result reports "x_realtime" (seconds of audio per second of wall time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_analysis/pitch_track.h"

namespace test_signals = zandrel_vocrest_testing::test_signals;

namespace za = zandrel_vocrest_analysis;

namespace {

constexpr double seconds = 60.0;

const test_signals::Signal& vocal() {
    static const test_signals::Signal s = [] {
        std::mt19937 rng(11);
        test_signals::Signal out;
        const double notes[] = {196.0, 220.0, 247.0, 262.0, 294.0, 330.0, 262.0, 220.0};
        std::size_t k = 0;
        while (out.samples.size() < static_cast<std::size_t>(seconds * out.rate)) {
            const double hz = notes[k % 8];
            test_signals::append_phrase(out, {.seconds = 1.6, .start_hz = hz, .end_hz = notes[(k + 1) % 8],
                                              .vibrato_hz = 5.5, .vibrato_cents = 40,
                                              .breath_seconds = 0.1, .gap_seconds = 0.15}, rng);
            ++k;
        }
        out.samples.resize(static_cast<std::size_t>(seconds * out.rate));
        out.f0.resize(out.samples.size());
        test_signals::add_noise(out, 25.0, rng);
        return out;
    }();
    return s;
}

std::filesystem::path wav_file() {
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() / "bench-pitch-vocal.wav";
        const auto& s = vocal();
        std::ofstream out(p, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const std::uint32_t bytes = static_cast<std::uint32_t>(s.samples.size() * 2);
        out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8);
        u32(16); u16(1); u16(1); u32(s.rate); u32(s.rate * 2); u16(2); u16(16);
        out.write("data", 4); u32(bytes);
        for (float v : s.samples) {
            const float c = std::max(-1.0f, std::min(1.0f, v));
            u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(c * 32767.0f)));
        }
        return p;
    }();
    return path;
}

void track_whole(benchmark::State& state, za::Tracker tracker) {
    const auto& s = vocal();
    za::DetectConfig config;
    config.tracker = tracker;
    if (tracker == za::Tracker::swift_f0_prior && !za::neural_prior::available()) {
        state.SkipWithError("the pitch network is not built in");
        return;
    }
    std::string version;
    for (auto _ : state) {
        auto raw = za::frames::analyse_frames(s.samples, s.rate, config.frames);
        auto tracked = za::pitch_track::track_frames(s.samples, s.rate, std::move(raw),
                                                     zandrel_vocrest_model::Algorithm::melodic,
                                                     nullptr, config);
        version = tracked.second;
        benchmark::DoNotOptimize(tracked.first.f0_hz.data());
    }
    state.SetLabel(version);
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
}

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

void external(benchmark::State& state, const std::string& probe, const std::string& command) {
    if (std::system((probe + " > /dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError(("not installed: " + probe).c_str());
        return;
    }
    for (auto _ : state) {
        if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
}

void praat_ac(benchmark::State& state) {
    const auto script = std::filesystem::temp_directory_path() / "bench-pitch-ac.praat";
    {
        std::ofstream out(script);
        out << "form Pitch\n  sentence file x\nendform\n"
               "sound = Read from file: file$\n"
               "pitch = To Pitch (ac): 0.0025, 55, 15, \"no\", 0.03, 0.45, 0.01, 0.35, 0.14, 1760\n";
    }
    external(state, "praat --version", "praat --run '" + script.string() + "' '" + wav_file().string() + "'");
}

void aubio_yin(benchmark::State& state) {
    external(state, "aubiopitch --help",
             "aubiopitch -p yin -H 120 -B 2048 -i '" + wav_file().string() + "'");
}

}  // namespace

BENCHMARK_CAPTURE(track_whole, classic, za::Tracker::yin_viterbi)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(track_whole, neural_prior, za::Tracker::swift_f0_prior)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(frames_only)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(praat_ac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(aubio_yin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
