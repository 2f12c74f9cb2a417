// Boundary features and tree scores, and sibilant frame scores and the edge rule, over 5
// minutes of a sung-phrase frame analysis (2.5 ms hop, 120 000 frames; 48 kHz audio for the
// edge rule), on the compute pool and serially (`parallel_frames` off). Goals: boundary
// features and scores under 150 ms, sibilant detection under 100 ms, with the pool.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_analysis/sibilant.h"
#include "zandrel_vocrest_math/pool.h"

namespace za = zandrel_vocrest_analysis;

namespace {

constexpr double seconds = 300.0;
constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t hop = 120;

// Built once, on the first call, and then shared by every benchmark that reads frames. The fixed
// seed gives each run of one build the same values, so timings can be compared. Each pass of the
// loop adds exactly one entry to every per-frame list; a new list must keep to that, or the lists
// no longer line up by frame index.
const zandrel_vocrest_model::Frames& frames() {
    static const zandrel_vocrest_model::Frames f = [] {
        zandrel_vocrest_model::Frames out;
        out.hop = hop;
        out.sample_rate = rate;
        const auto n = static_cast<std::size_t>(seconds * rate / hop);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t note = i / 200;   // a new note every 0.5 s
            // The first 13 frames of each 200 (32.5 ms) are an unvoiced gap before the note. For
            // example i = 212 gives 212 % 200 = 12, unvoiced with pitch 0, while i = 213 is voiced
            // in note 1 at 220 * 2^(1/12), about 233 Hz.
            const bool voiced = i % 200 > 12;
            out.f0_hz.push_back(voiced ? 220.0f * std::pow(2.0f, static_cast<float>(note % 7) / 12.0f) : 0.0f);
            out.confidence.push_back(voiced ? 0.9f : 0.2f * u(rng));
            out.rms.push_back(voiced ? 0.2f + 0.02f * u(rng) : 0.01f * u(rng));
            out.flatness.push_back(u(rng));
            out.high_band_share.push_back(voiced ? 0.05f : 0.6f * u(rng));
            out.flux.push_back(u(rng));
            out.band_flux.push_back(u(rng));
            out.zero_crossing_rate.push_back(voiced ? 0.02f : 0.3f);
            std::vector<float> mfcc(12);
            for (float& c : mfcc) c = u(rng);
            out.mfcc.push_back(mfcc);
            out.envelope_peaks.emplace_back(500.0f + 100.0f * u(rng), 1500.0f + 200.0f * u(rng));
        }
        return out;
    }();
    return f;
}

const std::vector<float>& audio() {
    static const std::vector<float> a = [] {
        std::vector<float> out(static_cast<std::size_t>(seconds * rate));
        std::mt19937 rng(9);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Blocks of 24000 samples last half a second and each fourth one is noise, so the
            // bursts start at samples 0, 96000, 192000 and so on. BM_SibilantEdgeRule places its
            // spans by this spacing, so the two must change together.
            const bool hiss = (i / 24000) % 4 == 0;   // a noise burst every 2 s
            out[i] = hiss ? noise(rng) : 0.3f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / rate);
        }
        return out;
    }();
    return a;
}

void BM_BoundaryScores(benchmark::State& state) {
    auto config = za::boundary::BoundaryConfig{};
    config.parallel_frames = state.range(0) != 0;
    // The frames are fetched ahead of the loop, because the first call generates all of them and
    // would otherwise be counted in the first pass. The same goes for the call to pool().
    const auto& f = frames();
    (void)zandrel_vocrest_math::pool::pool();
    for (auto _ : state) benchmark::DoNotOptimize(za::boundary::scores(f, config));
    state.SetLabel(config.parallel_frames ? "pool" : "serial");
}
// Arg(1) runs on the pool and Arg(0) serially. Wall-clock time is needed here, since CPU time is
// by default taken from the calling thread alone and would miss work done on other threads.
BENCHMARK(BM_BoundaryScores)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of the boundary scores, serially: the feature rows, and the tree logits of
// rows made beforehand.
void BM_BoundaryFeatures(benchmark::State& state) {
    auto config = za::boundary::BoundaryConfig{};
    config.parallel_frames = false;
    const auto& f = frames();
    for (auto _ : state) benchmark::DoNotOptimize(za::boundary::features(f, config));
}
BENCHMARK(BM_BoundaryFeatures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoundaryTreeLogits(benchmark::State& state) {
    auto config = za::boundary::BoundaryConfig{};
    config.parallel_frames = false;
    const auto rows = za::boundary::features(frames(), config);
    // The model is built once from the configuration and stays outside the timing, so the loop
    // measures evaluation only.
    const za::boundary::CompiledModel model(config.model, za::boundary::feature_count);
    // Views all rows as one flat list starting at the first row. This needs at least one row, and
    // rows of exactly feature_count floats lying back to back; a row type with padding or its own
    // heap storage would break it.
    const std::span<const float> values(rows.front().data(), rows.size() * za::boundary::feature_count);
    std::vector<float> out(rows.size());
    for (auto _ : state) {
        model.logits(values, za::boundary::feature_count, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BoundaryTreeLogits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SibilantScores(benchmark::State& state) {
    auto config = za::sibilant::SibilantConfig{};
    config.parallel_frames = state.range(0) != 0;
    const auto& f = frames();
    for (auto _ : state) benchmark::DoNotOptimize(za::sibilant::scores(f, config));
    state.SetLabel(config.parallel_frames ? "pool" : "serial");
}
BENCHMARK(BM_SibilantScores)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SibilantEdgeRule(benchmark::State& state) {
    auto config = za::sibilant::SibilantConfig{};
    config.parallel_frames = state.range(0) != 0;
    std::vector<zandrel_vocrest_model::SampleSpan> segmented;
    // Gives 150 spans, one per noise burst. Each starts with its burst and ends 4000 samples
    // (about 83 ms) before the burst does, so the end edge lies inside the hiss.
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(seconds * rate); s += 96000)
        segmented.push_back({s, s + 20000});
    const auto& samples = audio();
    for (auto _ : state) {
        std::vector<zandrel_vocrest_model::Note> notes;
        // Each pass works on a fresh copy, so changes to the spans in one pass can't alter the
        // work of the next. Copying the 150 spans is part of the measured time.
        auto spans = segmented;
        za::sibilant::apply_edge_rule(notes, spans, samples, rate, config);
        benchmark::DoNotOptimize(spans);
    }
    state.SetLabel(config.parallel_frames ? "pool" : "serial");
}
BENCHMARK(BM_SibilantEdgeRule)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
