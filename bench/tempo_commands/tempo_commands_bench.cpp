// `tempo.detect` and `tempo.rhythm` through the command table. The song (a 5-minute drum loop
// with a bass line at 118 BPM) is imported once; `tempo.detect` then runs on its stored beats
// and, with a second source of the same song, jointly on the summed onset strength (the route
// that tracks beats inside the command). `tempo.rhythm` reads 2,000 notes. `aubio tempo` on the
// same file is timed in the same run, and the tempi found are printed first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_testing/beat_signals.h"

namespace zc = zandrel_vocrest_commands;
using zandrel_vocrest_json::Value;

namespace {

// The first call writes the song and later calls return the stored path, so the file must stay in
// place until the last reader has finished. The stream closes as the lambda returns, so the
// samples are flushed before a caller sees the path.
std::filesystem::path song_file() {
    static const std::filesystem::path path = [] {
        const auto track = beat_signals::drum_loop(118.0, 300.0);
        const auto out = std::filesystem::temp_directory_path() / "bench-tempo-commands-song.wav";
        std::ofstream file(out, std::ios::binary);
        // Both helpers write the host's byte order, which matches the WAV layout on little-endian
        // machines.
        auto u32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
        const auto bytes = static_cast<std::uint32_t>(track.samples.size() * 2);
        // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk
        // and 8 for the data header make the 36.
        file.write("RIFF", 4); u32(36 + bytes); file.write("WAVEfmt ", 8);
        u32(16); u16(1); u16(1); u32(track.sample_rate); u32(track.sample_rate * 2); u16(2); u16(16);
        file.write("data", 4); u32(bytes);
        // Clamping comes before the cast because a float outside the int16 range has no defined
        // conversion: 1.5 becomes 1.0 and is stored as 32767, and -1.0 as -32767.
        for (float v : track.samples)
            u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::fmax(-1.0f, std::fmin(1.0f, v)) * 32767.0f)));
        return out;
    }();
    return path;
}

// Ends the process on a failed command, so callers can use the result unchecked and no benchmark
// times an error path. The name is printed with an explicit length because a string_view need not
// end in a null.
Value must(zc::Session& session, std::string_view name, Value args) {
    auto result = zc::registry::execute(session, name, std::move(args));
    if (!result) {
        std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(name.size()), name.data(), result.error().text().c_str());
        std::exit(1);
    }
    return std::move(*result);
}

// A session holding the imported song `copies` times, its beats already detected.
zc::Session& song_session(int copies) {
    // Both statics are built on the first call, whichever count is asked for, and the second
    // starts as a copy of the first, so their order matters. The reference returned is to shared
    // state: callers copy it before running a command.
    static zc::Session one = [] {
        zc::Session s = zc::Session::make(44100);
        s.defer_beats_on_import = false;
        must(s, "source.import", Value::object({{"path", song_file().string()}, {"algorithm", "percussive"}}));
        return s;
    }();
    static zc::Session two = [] {
        zc::Session s = one;
        must(s, "source.import", Value::object({{"path", song_file().string()}, {"algorithm", "percussive"}}));
        return s;
    }();
    return copies == 1 ? one : two;
}

// Returns what the command wrote to standard output, or an empty string if the pipe can't be
// opened. The exit status is not looked at.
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

double aubio_tempo() {
    // The quotes keep a path with spaces as one shell argument. Error output is dropped, so a
    // missing program gives empty text and a tempo of 0.
    const std::string text = run_command("aubio tempo -i '" + song_file().string() + "' 2>/dev/null");
    return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

// 2,000 notes of a phrase-structured melody at 104 BPM, with a little timing jitter.
zc::Session& rhythm_session() {
    static zc::Session s = [] {
        zc::Session session = zc::Session::make(48000);
        auto& document = session.document;
        zandrel_vocrest_model::Source source;
        source.id = document.take_source_id();
        source.sample_rate = 48000;
        source.channels = 1;
        std::mt19937 rng(5);
        std::normal_distribution<double> jitter(0.0, 0.01);
        const double beat = 60.0 / 104.0;
        double position = 0.0;
        std::vector<zandrel_vocrest_model::Note> notes;
        for (std::size_t i = 0; notes.size() < 2000; ++i) {
            zandrel_vocrest_model::Note note;
            note.id = document.take_note_id();
            // Positions count beats, and the half second added keeps the 10 ms jitter from pushing
            // the first note below sample 0. Without jitter, position 1 gives (0.5769 + 0.5) *
            // 48000, so sample 51692.
            const auto start = static_cast<std::int64_t>((position * beat + jitter(rng) + 0.5) * 48000.0);
            // Notes last 0.3 s, a little longer than a half-beat step (13846 samples), so a note
            // after such a step starts before the previous one ends.
            note.span = {start, start + 14400};
            note.analysed.centre_cents = 6000.0f + 100.0f * static_cast<float>(i % 5);
            note.analysed.energy = 1.0f + 0.5f * static_cast<float>(i % 3);
            note.analysed.plausibility = 1.0f;
            notes.push_back(note);
            // The half-beat step wins where both patterns match, as at i = 38. Most steps are one
            // beat.
            position += (i % 7 == 3) ? 0.5 : (i % 11 == 5 ? 1.5 : 1.0);
            if (i % 97 == 96) position += 4.0;
        }
        // The length must be read before the notes are moved out on the next line; it leaves one
        // second after the last note.
        source.length = notes.back().span.end + 48000;
        source.notes = std::move(notes);
        zandrel_vocrest_model::Track track;
        track.id = document.take_track_id();
        // The clip takes the source's id and length, so it is built before the source is moved
        // into the document.
        track.clips.push_back(zandrel_vocrest_model::Clip{source.id, 0, 0, source.length});
        document.tracks.push_back(track);
        document.sources.push_back(std::move(source));
        return session;
    }();
    return s;
}

void print_tempi() {
    for (int copies : {1, 2}) {
        // A copy keeps what the command does to the session out of the shared one that the
        // benchmarks start from.
        zc::Session session = song_session(copies);
        const Value result = must(session, "tempo.detect", Value());
        std::printf("tempo.detect, %d source(s): %s\n", copies, zandrel_vocrest_json::write(result).c_str());
    }
    std::printf("aubio tempo: %.2f BPM (true 118)\n", aubio_tempo());
    zc::Session session = rhythm_session();
    const Value rhythm = must(session, "tempo.rhythm", Value());
    std::printf("tempo.rhythm on 2000 notes: %s (true 104)\n", zandrel_vocrest_json::write(rhythm).c_str());
}

void BM_TempoDetectSongStoredBeats(benchmark::State& state) {
    for (auto _ : state) {
        // The copy is made inside the timed loop, so its cost is part of the figure, and each
        // iteration starts from the same imported state.
        zc::Session session = song_session(1);
        benchmark::DoNotOptimize(must(session, "tempo.detect", Value()));
    }
}
BENCHMARK(BM_TempoDetectSongStoredBeats)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TempoDetectSongJoint(benchmark::State& state) {
    for (auto _ : state) {
        zc::Session session = song_session(2);
        benchmark::DoNotOptimize(must(session, "tempo.detect", Value()));
    }
}
BENCHMARK(BM_TempoDetectSongJoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_AubioTempoSong(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(aubio_tempo());
}
// Wall time is needed here because the work happens in a child process, whose CPU time the
// benchmark's own thread does not show. Process start and file reading count too.
BENCHMARK(BM_AubioTempoSong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TempoRhythm2000Notes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(must(rhythm_session(), "tempo.rhythm", Value()));
}
BENCHMARK(BM_TempoRhythm2000Notes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Runs before the benchmarks so that the static sessions and the song file are already built
    // and no timed iteration pays for them.
    print_tempi();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(song_file());
    return 0;
}
