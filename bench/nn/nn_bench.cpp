// SwiftF0 through our runtime: the bare graph over one 30 s piece with its right margin
// (482,560 samples), and the wrapper over 30 s and 60 s of audio.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_nn/swiftf0.h"

namespace {

using namespace zandrel_vocrest_nn;

std::vector<float> voice_like(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        const double f0 = 180.0 + 40.0 * std::sin(2 * std::numbers::pi * 0.5 * t);
        v[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * f0 * t) + 0.1 * std::sin(4 * std::numbers::pi * f0 * t));
    }
    return v;
}

void SwiftF0Graph30s(benchmark::State& state) {
    auto model = onnx::Model::from_bytes(swiftf0::EMBEDDED_MODEL);
    if (!model) {
        state.SkipWithError(("no SwiftF0 model: " + model.error().text()).c_str());
        return;
    }
    const auto audio = voice_like(482560);
    const float fmin = swiftf0::fmin_hz, fmax = swiftf0::fmax_hz;
    const onnx::Model::Input inputs[] = {
        {*model->input_index("audio"), {audio, {1, static_cast<std::int64_t>(audio.size())}}},
        {*model->input_index("fmin"), {std::span(&fmin, 1), {}}},
        {*model->input_index("fmax"), {std::span(&fmax, 1), {}}},
    };
    const std::size_t outputs[] = {*model->output_index("pitch"), *model->output_index("confidence")};
    for (auto _ : state) {
        auto r = model->run(inputs, outputs);
        if (!r) {
            state.SkipWithError(r.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(SwiftF0Graph30s)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void SwiftF0Detect(benchmark::State& state) {
    auto net = swiftf0::SwiftF0::embedded();
    if (!net) {
        state.SkipWithError(net.error().text().c_str());
        return;
    }
    const auto audio = voice_like(static_cast<std::size_t>(state.range(0)) * 16000);
    for (auto _ : state) {
        auto r = net->detect(audio);
        benchmark::DoNotOptimize(r);
    }
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(SwiftF0Detect)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
