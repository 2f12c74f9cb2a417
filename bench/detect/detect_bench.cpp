// Speed of the detection pipeline: the whole run over 3 minutes of a mono 48 kHz sung take
// with the classic tracker (every stage on the compute pool), melodic segmentation alone over
// the frames of 5 minutes, and the potential-note stage alone over the notes of 3 minutes;
// the frame analysis and tracking alone show how much of the whole run they take.
#include <benchmark/benchmark.h>

#include <map>

#include "zandrel_vocrest_analysis/assign.h"
#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/pitch_track.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_testing/note_signals.h"

namespace za = zandrel_vocrest_analysis;
using zandrel_vocrest_model::Algorithm;

namespace {

constexpr std::uint32_t rate = 48000;

/// The generated takes one after another until `seconds` are filled.
const std::vector<float>& take_of(double seconds) {
    static std::map<double, std::vector<float>> cache;
    auto& out = cache[seconds];
    if (out.empty()) {
        const auto takes = note_signals::all_takes(rate);
        const std::size_t n = static_cast<std::size_t>(seconds * rate);
        for (std::size_t k = 0; out.size() < n; ++k) {
            const auto& t = takes[k % (takes.size() - 1)];   // the sung takes, not the clicks
            out.insert(out.end(), t.samples.begin(), t.samples.end());
        }
        out.resize(n);
    }
    return out;
}

za::DetectConfig classic() {
    za::DetectConfig config;
    config.tracker = za::Tracker::yin_viterbi;
    return config;
}

void BM_WholePipeline3Minutes(benchmark::State& state) {
    const auto& samples = take_of(180.0);
    const auto config = classic();
    for (auto _ : state) {
        std::uint64_t next_id = 0;
        auto never = za::progress::never_cancels();
        auto d = za::detect({.samples = samples, .sample_rate = rate, .algorithm = Algorithm::melodic, .config = &config},
                            next_id, never);
        benchmark::DoNotOptimize(d);
        state.counters["notes"] = static_cast<double>(d ? d->notes.size() : 0);
    }
    state.counters["x_realtime"] = benchmark::Counter(180.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WholePipeline3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const zandrel_vocrest_model::Frames& frames_of(double seconds) {
    static std::map<double, zandrel_vocrest_model::Frames> cache;
    auto& out = cache[seconds];
    if (out.size() == 0) {
        const auto config = classic();
        const auto& samples = take_of(seconds);
        auto tracked = za::pitch_track::track_frames({.samples = samples, .sample_rate = rate, .config = &config},
                                                     za::frames::analyse_frames(samples, rate, config.frames));
        out = std::move(tracked->frames);   // a progress that never cancels: always a value
    }
    return out;
}

/// The first two stages alone (frame analysis and classic tracking), for the share of the
/// whole run that they take.
void BM_FramesAndTracking3Minutes(benchmark::State& state) {
    const auto& samples = take_of(180.0);
    const auto config = classic();
    for (auto _ : state) {
        auto tracked = za::pitch_track::track_frames({.samples = samples, .sample_rate = rate, .config = &config},
                                                     za::frames::analyse_frames(samples, rate, config.frames));
        benchmark::DoNotOptimize(tracked);
    }
}
BENCHMARK(BM_FramesAndTracking3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Segmentation5Minutes(benchmark::State& state) {
    const auto& frames = frames_of(300.0);
    za::segment::SegmentConfig config;
    config.boundaries = static_cast<za::segment::BoundaryMode>(state.range(0));
    for (auto _ : state) {
        std::uint64_t next_id = 0;
        auto result = za::segment::melodic_notes(frames, {}, next_id, config, 440.0);
        benchmark::DoNotOptimize(result);
        state.counters["notes"] = static_cast<double>(result.notes.size());
    }
}
BENCHMARK(BM_Segmentation5Minutes)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode")->Unit(benchmark::kMillisecond);

void BM_PotentialNotes3Minutes(benchmark::State& state) {
    const auto& samples = take_of(180.0);
    const auto& frames = frames_of(180.0);
    za::segment::SegmentConfig config;
    config.boundaries = za::segment::BoundaryMode::lanes;
    std::uint64_t next_id = 0;
    const auto notes = za::segment::melodic_notes(frames, {}, next_id, config, 440.0).notes;
    const za::assign::AssignConfig assign;
    for (auto _ : state) {
        std::uint64_t id = next_id;
        auto alternatives = za::assign::potential_notes({samples, rate, frames.hop, notes}, id, assign);
        benchmark::DoNotOptimize(alternatives);
        state.counters["notes"] = static_cast<double>(notes.size());
    }
}
BENCHMARK(BM_PotentialNotes3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
