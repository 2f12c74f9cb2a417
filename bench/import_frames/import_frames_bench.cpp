// The editor's frames while a 2-hour mono 48 kHz take (a sparse 16-bit WAV file of silence in
// the temporary folder) is imported without detection: drawn 16 ms apart (a 60 Hz display)
// until the source is in, the longest of them reported as "longest_frame_s". `Beside`: the file is read
// on a thread of its own (the standalone's and the plug-in window's way); `InFrame`: the import
// runs in the frame's command pass, as a host that detects in the frame runs it (and as the
// window's import ran before it read beside the window).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "zandrel_vocrest_model/sha256.h"
#include "zandrel_vocrest_testing/wav_file.h"
#include "zandrel_vocrest_ui/editor_harness.h"

namespace {

using zandrel_vocrest_json::Value;

constexpr std::uint32_t rate = 48000;
constexpr std::uint64_t frames = 7200ull * rate;

struct TakeFile {
    std::filesystem::path path;
    TakeFile() {
        path = std::filesystem::temp_directory_path() /
               ("zandrel-vocrest-bench-long-" + std::to_string(::getpid()) + ".wav");
        zandrel_vocrest_testing::wav_file::write_sparse_pcm16(path, rate, 1, frames, frames);
        // Read once, so that neither case pays for the page cache's first fill of the hole.
        if (!zandrel_vocrest_model::file_sha256(path)) std::abort();
    }
    ~TakeFile() { std::filesystem::remove(path); }
};

const TakeFile& take() {
    static const TakeFile file;
    return file;
}

void import_frames(benchmark::State& state, bool beside) {
    double longest = 0.0;
    double frames_drawn = 0.0;
    for (auto _ : state) {
        zandrel_vocrest_ui::EditorHarness h;
        h.host().background_detection = beside;
        h.frame();
        h.app().hand_in(
            {"source.import", Value::object({{"path", take().path.string()}, {"no_detect", true}})});
        std::size_t drawn = 0;
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            h.frame();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, took.count());
            ++drawn;
            {
                std::lock_guard lock(h.mutex());
                if (!h.session().document.sources.empty() && !h.app().working()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        frames_drawn += static_cast<double>(drawn);
    }
    state.counters["longest_frame_s"] = longest;
    state.counters["frames"] = benchmark::Counter(frames_drawn, benchmark::Counter::kAvgIterations);
}

void BM_Import2HoursBeside(benchmark::State& state) { import_frames(state, true); }
void BM_Import2HoursInFrame(benchmark::State& state) { import_frames(state, false); }

BENCHMARK(BM_Import2HoursBeside)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Import2HoursInFrame)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
