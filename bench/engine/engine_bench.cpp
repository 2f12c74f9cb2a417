// The process call of one instance, 512-sample stereo blocks at 48000 Hz, while the worker
// renders a 10-second transferred take again and again (another thread keeps changing the
// document). Each of 10,000 blocks is timed on its own; the counters give the mean and the
// worst call and both as a share of the block's real time (10.67 ms), the 99.9th percentile,
// and the worst call's processor time on its thread (which leaves out time the system gave
// the processor to other threads). The reference is a plain copy of the same block.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "zandrel_vocrest_engine/worker.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_model/audio_file.h"

namespace {

namespace fs = std::filesystem;
using namespace zandrel_vocrest_engine;

constexpr std::size_t block = 512;
constexpr int blocks = 10000;
constexpr double block_seconds = static_cast<double>(block) / 48000.0;

struct Timing {
    double mean = 0.0;
    double worst = 0.0;
    double p999 = 0.0;        // the 99.9th percentile
    double worst_cpu = 0.0;   // the most processor time one call took on its thread
};

// The calling thread's processor time: unlike the wall clock it does not count the time the
// system gave the thread's processor to others (a loaded build machine).
double thread_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Call>
Timing time_blocks(Call&& call) {
    std::vector<double> times(blocks);
    double worst_cpu = 0.0;
    for (int i = 0; i < blocks; ++i) {
        const double cpu_begun = thread_seconds();
        const auto begun = std::chrono::steady_clock::now();
        call(i);
        times[static_cast<std::size_t>(i)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        worst_cpu = std::max(worst_cpu, thread_seconds() - cpu_begun);
    }
    double total = 0.0;
    for (double seconds : times) total += seconds;
    std::sort(times.begin(), times.end());
    return Timing{total / blocks, times.back(), times[static_cast<std::size_t>(blocks * 0.999)], worst_cpu};
}

void report(benchmark::State& state, const Timing& timing) {
    state.counters["mean_us"] = timing.mean * 1e6;
    state.counters["worst_us"] = timing.worst * 1e6;
    state.counters["mean_share_pct"] = 100.0 * timing.mean / block_seconds;
    state.counters["worst_share_pct"] = 100.0 * timing.worst / block_seconds;
    state.counters["p99.9_us"] = timing.p999 * 1e6;
    state.counters["worst_cpu_us"] = timing.worst_cpu * 1e6;
}

void BM_ProcessWhileRendering(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("zandrel-vocrest-bench-engine-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    zandrel_vocrest_model::AudioBuffer take;
    take.sample_rate = 48000;
    std::vector<float> tone;
    for (int note = 0; note < 20; ++note) {   // 20 half-second notes of a scale
        const auto part = zandrel_vocrest_testing::test_signals::sine(220.0 * std::pow(2.0, (note % 8) / 12.0), 48000.0, 24000, 0.4);
        tone.insert(tone.end(), part.begin(), part.end());
    }
    take.channels = {tone, tone};
    (void)zandrel_vocrest_model::audio_file::save_wav(take, folder / "take.wav", zandrel_vocrest_model::SampleFormat::float32);

    Instance instance = *create_instance(48000);
    auto& shared = *instance.shared;
    (void)shared.execute("source.import", Value::object({{"path", (folder / "take.wav").string()}, {"position", 0}}));
    {
        auto session = shared.session.lock();
        auto& source = session->document.sources.at(0);
        source.transfer_host_start = 0;
        source.replace_ranges = {{0, static_cast<std::int64_t>(tone.size())}};
    }
    auto worker = worker::spawn(instance.shared, *instance.processor.take_recorder_worker());
    while (shared.rendered.snapshot()->sources.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; !done.load(); ++i) {
            (void)shared.execute("track.rename", Value::object({{"track", 1}, {"name", i % 2 == 0 ? "a" : "b"}}));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    std::vector<std::vector<float>> in(2, std::vector<float>(block, 0.25f)), out(2, std::vector<float>(block));
    std::vector<std::span<const float>> ins(in.begin(), in.end());
    std::vector<std::span<float>> outs(out.begin(), out.end());
    const std::uint64_t renders_before = shared.rendered.snapshot()->revision;
    Timing timing;
    for (auto _ : state) {
        timing = time_blocks([&](int i) {
            const std::int64_t position = static_cast<std::int64_t>(i % 900) * static_cast<std::int64_t>(block);
            instance.processor.process(ins, outs, HostTransport{.position = position, .tempo = 120.0, .playing = true});
        });
        benchmark::DoNotOptimize(out[0].data());
    }
    report(state, timing);
    state.counters["renders_during_run"] = static_cast<double>(shared.rendered.snapshot()->revision - renders_before);

    done = true;
    editor.join();
    shared.stop = true;
    if (worker) worker->join();
    fs::remove_all(folder);
}
BENCHMARK(BM_ProcessWhileRendering)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CopyBlockReference(benchmark::State& state) {
    std::vector<std::vector<float>> in(2, std::vector<float>(block, 0.25f)), out(2, std::vector<float>(block));
    Timing timing;
    for (auto _ : state) {
        timing = time_blocks([&](int) {
            for (std::size_t c = 0; c < 2; ++c) std::copy(in[c].begin(), in[c].end(), out[c].begin());
            benchmark::DoNotOptimize(out[0].data());
        });
    }
    report(state, timing);
}
BENCHMARK(BM_CopyBlockReference)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
