// Beat detection from audio over a 5-minute drum-and-bass song and rhythm decoding of 2,000
// note events, timed beside aubio's beat tracker (aubiotrack) on the same file in the same run.
// Before the timings the run prints, for every generated signal (click tracks, a drum loop
// accented on the downbeat, a tempo ramp, a sung melody and silence), the beat F-measure
// within 70 ms, the tempo error and the downbeat accuracy of our tracker beside aubiotrack's
// beats and `aubio tempo`'s tempo, and the tempo the rhythm decoder reads from note events.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/rhythm.h"
#include "zandrel_vocrest_analysis/tempo.h"
#include "zandrel_vocrest_testing/beat_signals.h"

namespace za = zandrel_vocrest_analysis;

namespace {

const std::vector<zandrel_vocrest_model::Event> onsets(64);

std::filesystem::path write_wav(const beat_signals::Track& track, const std::string& stem) {
    const auto path = std::filesystem::temp_directory_path() / ("bench-tempo-" + stem + ".wav");
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(track.samples.size() * 2);
    out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8);
    u32(16); u16(1); u16(1); u32(track.sample_rate); u32(track.sample_rate * 2); u16(2); u16(16);
    out.write("data", 4); u32(bytes);
    for (float v : track.samples) {
        const float c = std::max(-1.0f, std::min(1.0f, v));
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(c * 32767.0f)));
    }
    return path;
}

std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::vector<double> aubio_beats(const std::filesystem::path& wav) {
    std::vector<double> beats;
    const std::string text = run_command("aubiotrack -i '" + wav.string() + "' 2>/dev/null");
    std::size_t at = 0;
    while (at < text.size()) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str() + at, &end);
        if (end == text.c_str() + at) break;
        beats.push_back(v);
        at = static_cast<std::size_t>(end - text.c_str());
    }
    return beats;
}

double aubio_tempo(const std::filesystem::path& wav) {
    const std::string text = run_command("aubio tempo -i '" + wav.string() + "' 2>/dev/null");
    return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

// Share of true downbeats that a detected downbeat lies within 70 ms of, and share of detected
// downbeats that lie on a true one (a bar start on the accent).
double downbeat_accuracy(const std::vector<double>& truth, const std::vector<double>& found) {
    if (truth.empty()) return std::nan("");
    return beat_signals::f_measure(truth, found);
}

std::string percent(double v) {
    if (std::isnan(v)) return "   n/a";
    char b[32];
    std::snprintf(b, sizeof b, "%6.2f", v);
    return b;
}

// Note events on the beats of a track (one per sung note), for the rhythm decoder.
std::vector<za::rhythm::RhythmEvent> note_events(const beat_signals::Track& track) {
    std::vector<za::rhythm::RhythmEvent> events;
    for (std::size_t i = 0; i < track.beats.size(); ++i) events.push_back({track.beats[i], i % 4 == 0 ? 1.5 : 1.0, 0.5});
    return events;
}

void print_accuracy() {
    std::vector<beat_signals::Track> tracks;
    for (double bpm : {60.0, 90.0, 120.0, 140.0, 180.0}) tracks.push_back(beat_signals::click_track(bpm, 30.0));
    tracks.push_back(beat_signals::drum_loop(110.0, 30.0));
    tracks.push_back(beat_signals::ramp_track(100.0, 130.0, 30.0));
    tracks.push_back(beat_signals::sung_melody(96.0, 30.0));
    tracks.push_back(beat_signals::silence(10.0));
    std::printf("%-22s | %-30s | %-30s\n", "signal", "ours: F  tempo err %  downbeat F", "aubio: F  tempo err % (track / tempo)");
    int index = 0;
    for (const auto& track : tracks) {
        const auto beats = za::tempo::detect_beats_audio(track.samples, track.sample_rate, onsets, {});
        std::vector<double> seconds, downbeats;
        std::string tracker = "none";
        if (beats) {
            for (auto b : beats->beats) seconds.push_back(static_cast<double>(b) / track.sample_rate);
            for (auto b : beats->downbeats) downbeats.push_back(static_cast<double>(b) / track.sample_rate);
            tracker = beats->tracker;
        }
        const auto wav = write_wav(track, std::to_string(index++));
        const auto theirs = aubio_beats(wav);
        const double their_tempo = aubio_tempo(wav);
        auto tempo_error = [&](double bpm) {
            if (track.bpm == 0.0) return bpm == 0.0 ? 0.0 : std::nan("");
            return 100.0 * std::fabs(bpm - track.bpm) / track.bpm;
        };
        const double ours_f = beat_signals::f_measure(track.beats, seconds);
        const double their_f = beat_signals::f_measure(track.beats, theirs);
        std::printf("%-22s | %5.3f %s %s (%s) | %5.3f %s / %s  (%zu beats)\n", track.name.c_str(), ours_f,
                    percent(tempo_error(beat_signals::median_bpm(seconds))).c_str(),
                    percent(downbeat_accuracy(track.downbeats, downbeats)).c_str(), tracker.c_str(), their_f,
                    percent(tempo_error(beat_signals::median_bpm(theirs))).c_str(),
                    percent(track.bpm == 0.0 ? std::nan("") : tempo_error(their_tempo)).c_str(), theirs.size());
        std::filesystem::remove(wav);
    }
    // The rhythm decoder on note events of a steady grid (sung notes) and of the ramp.
    for (const auto& track : {beat_signals::sung_melody(96.0, 30.0), beat_signals::click_track(140.0, 30.0)}) {
        const auto rhythm = za::rhythm::analyze_rhythm(note_events(track), {});
        std::printf("rhythm decoder on %-22s: %.2f BPM (true %.1f, error %.2f %%), reliable %s\n", track.name.c_str(),
                    rhythm.median_bpm, track.bpm, 100.0 * std::fabs(rhythm.median_bpm - track.bpm) / track.bpm,
                    rhythm.reliable ? "yes" : "no");
    }
}

// A 5-minute song: the drum loop with a bass line.
const beat_signals::Track& song() {
    static const beat_signals::Track track = beat_signals::drum_loop(118.0, 300.0);
    return track;
}

std::vector<za::rhythm::RhythmEvent> two_thousand_notes() {
    std::mt19937 rng(5);
    std::normal_distribution<double> jitter(0.0, 0.01);
    std::vector<za::rhythm::RhythmEvent> events;
    const double beat = 60.0 / 104.0;
    double position = 0.0;
    for (std::size_t i = 0; events.size() < 2000; ++i) {
        events.push_back({position * beat + jitter(rng), 1.0 + 0.5 * (i % 3), 0.3});
        position += (i % 7 == 3) ? 0.5 : (i % 11 == 5 ? 1.5 : 1.0);
        if (i % 97 == 96) position += 4.0;   // a phrase gap now and then
    }
    return events;
}

void BM_DetectBeats5MinuteSong(benchmark::State& state) {
    const auto& track = song();
    za::tempo::TempoConfig config;
    config.neural.enabled = false;
    for (auto _ : state) {
        auto beats = za::tempo::detect_beats_audio(track.samples, track.sample_rate, onsets, config);
        benchmark::DoNotOptimize(beats);
    }
    state.counters["audio_seconds"] = 300.0;
}
BENCHMARK(BM_DetectBeats5MinuteSong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AubioTrack5MinuteSong(benchmark::State& state) {
    const auto wav = write_wav(song(), "song");
    for (auto _ : state) {
        auto beats = aubio_beats(wav);
        benchmark::DoNotOptimize(beats);
    }
    std::filesystem::remove(wav);
}
BENCHMARK(BM_AubioTrack5MinuteSong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Rhythm2000NoteEvents(benchmark::State& state) {
    const auto events = two_thousand_notes();
    for (auto _ : state) {
        auto rhythm = za::rhythm::analyze_rhythm(events, {});
        benchmark::DoNotOptimize(rhythm);
    }
}
BENCHMARK(BM_Rhythm2000NoteEvents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    print_accuracy();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
