// Reading a five-minute 48 kHz WAV file (mono 16-bit, stereo 24-bit) with audio_file::load, and
// decoding a five-minute stereo 48 kHz FLAC and MP3 file with audio_file::load, next to the
// ffmpeg command decoding the same file to 32-bit float into /dev/null in the same run, with its
// default threads and with one thread (`-threads 1`, as load decodes). The goal: load takes at
// most 1.1 times as long as the single-threaded command. The files are made with the ffmpeg
// command in a temporary folder when the benchmark starts.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/audio_file.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / ("zv-bench-audio-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return path;
}

// A sung-like test signal: a vibrato tone with harmonics and a little noise, five minutes long.
fs::path make_file(const std::string& name, const std::string& codec) {
    const fs::path path = folder() / name;
    if (!fs::exists(path)) {
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i \"aevalsrc=0.3*sin(2*PI*(220+5*sin(2*PI*5*t))*t)+0.1*sin(2*PI*660*t)"
            "+0.02*(random(0)-0.5)|0.3*sin(2*PI*(330+4*sin(2*PI*5*t))*t):s=48000:d=300\" -c:a " + codec + " '" +
            path.string() + "'";
        if (std::system(command.c_str()) != 0) return {};
    }
    return path;
}

void load(benchmark::State& state, const std::string& name, const std::string& codec) {
    const fs::path path = make_file(name, codec);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    std::size_t frames = 0;
    for (auto _ : state) {
        auto buffer = zandrel_vocrest_model::audio_file::load(path);
        if (!buffer) {
            state.SkipWithError(buffer.error().text().c_str());
            return;
        }
        frames = buffer->frames();
        benchmark::DoNotOptimize(buffer->channels.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
}

void ffmpeg_command(benchmark::State& state, const std::string& name, const std::string& codec, bool one_thread) {
    const fs::path path = make_file(name, codec);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    const std::string threads = one_thread ? "-threads 1 " : "";
    const std::string command = "ffmpeg -v error -y " + threads + "-i '" + path.string() + "' " + threads + "-f f32le /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

BENCHMARK_CAPTURE(load, wav_mono, "five-minutes-mono.wav", "pcm_s16le -ac 1")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(load, wav_stereo_24, "five-minutes-24.wav", "pcm_s24le")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(load, flac, "five-minutes.flac", "flac")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(ffmpeg_command, flac, "five-minutes.flac", "flac", false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(ffmpeg_command, flac_one_thread, "five-minutes.flac", "flac", true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(load, mp3, "five-minutes.mp3", "libmp3lame -b:a 192k")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(ffmpeg_command, mp3, "five-minutes.mp3", "libmp3lame -b:a 192k", false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(ffmpeg_command, mp3_one_thread, "five-minutes.mp3", "libmp3lame -b:a 192k", true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
    return 0;
}
