// Converts positions through a tempo map built from detected beats, one point per beat, as the
// editor and the renderer do thousands of times a frame. The linear scan beside it is the
// segment search done point by point, to show what the binary search saves on long maps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zandrel_vocrest_model/tempo.h"

namespace {

using zandrel_vocrest_model::TempoMap;
using zandrel_vocrest_model::TempoPoint;

// A sung take with a drifting tempo around 100 bpm at 48 kHz.
TempoMap detected_map(std::size_t beats) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(-900, 900);
    std::vector<std::int64_t> positions;
    std::int64_t s = 24000;
    for (std::size_t i = 0; i < beats; ++i) positions.push_back(s += 28800 + jitter(random));
    return TempoMap::from_beats(positions, 48000, 0.0);
}

std::vector<double> queries(const TempoMap& map, std::size_t count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> where(map.points.front().sample, map.points.back().sample);
    std::vector<double> out(count);
    for (double& q : out) q = where(random);
    return out;
}

double linear_sample_to_beat(const TempoMap& map, double sample) {
    std::size_t i = 0;
    while (i < map.points.size() && !(map.points[i].sample > sample)) ++i;
    const std::size_t j = i == map.points.size() ? map.points.size() - 2 : (i == 0 ? 0 : i - 1);
    const TempoPoint& a = map.points[j];
    const TempoPoint& b = map.points[j + 1];
    return (sample - a.sample) * (b.beat - a.beat) / (b.sample - a.sample) + a.beat;
}

void SampleToBeat(benchmark::State& state) {
    const TempoMap map = detected_map(static_cast<std::size_t>(state.range(0)));
    const std::vector<double> samples = queries(map, 4096);
    for (auto _ : state)
        for (double s : samples) benchmark::DoNotOptimize(map.sample_to_beat(s));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

void BeatToSample(benchmark::State& state) {
    const TempoMap map = detected_map(static_cast<std::size_t>(state.range(0)));
    std::vector<double> beats = queries(map, 4096);
    for (double& b : beats) b = map.sample_to_beat(b);
    for (auto _ : state)
        for (double b : beats) benchmark::DoNotOptimize(map.beat_to_sample(b));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(beats.size()));
}

void SampleToBeatLinearScan(benchmark::State& state) {
    const TempoMap map = detected_map(static_cast<std::size_t>(state.range(0)));
    const std::vector<double> samples = queries(map, 4096);
    for (auto _ : state)
        for (double s : samples) benchmark::DoNotOptimize(linear_sample_to_beat(map, s));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

}  // namespace

// 1 point (a new project), a 3-minute song, and a 3-hour recording.
BENCHMARK(SampleToBeat)->Arg(1)->Arg(300)->Arg(18000);
BENCHMARK(BeatToSample)->Arg(1)->Arg(300)->Arg(18000);
BENCHMARK(SampleToBeatLinearScan)->Arg(300)->Arg(18000);

BENCHMARK_MAIN();
