// Speed of `source.import` on a 3-minute mono 48 kHz sung take written as a 16-bit WAV file:
// the whole command through the command table (decode, hash, source and clip, detection on the
// compute pool, beats, installation), and each stage alone so that the whole can be read as
// their sum. The settings are a new session's, so the tracker is the session's default one.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "zandrel_vocrest_analysis/detect_beats.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/pitch_track.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/source_audio.h"
#include "zandrel_vocrest_model/sha256.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_testing/note_signals.h"

namespace za = zandrel_vocrest_analysis;
namespace zc = zandrel_vocrest_commands;
using zandrel_vocrest_model::AudioBuffer;

namespace {

constexpr std::uint32_t rate = 48000;
constexpr double take_seconds = 180.0;

// The generated sung takes one after another (the click track left out), 3 minutes, written
// once to a WAV file in the temporary folder and removed at exit.
struct TakeFile {
    std::filesystem::path path;
    TakeFile() {
        const auto takes = note_signals::all_takes(rate);
        std::vector<float> samples;
        const std::size_t n = static_cast<std::size_t>(take_seconds * rate);
        for (std::size_t k = 0; samples.size() < n; ++k) {
            const auto& t = takes[k % (takes.size() - 1)];
            samples.insert(samples.end(), t.samples.begin(), t.samples.end());
        }
        samples.resize(n);
        path = std::filesystem::temp_directory_path() / ("zandrel-vocrest-bench-take-" + std::to_string(::getpid()) + ".wav");
        if (!zandrel_vocrest_model::audio_file::save_wav(AudioBuffer::mono(rate, std::move(samples)), path, zandrel_vocrest_model::SampleFormat::int16))
            std::abort();
    }
    ~TakeFile() { std::filesystem::remove(path); }
};

const TakeFile& take() {
    static const TakeFile file;
    return file;
}

zc::Value import_args() { return zc::Value::object({{"path", take().path.string()}}); }

void BM_ImportAndDetect3Minutes(benchmark::State& state) {
    for (auto _ : state) {
        zc::Session session = zc::Session::make(rate);
        auto result = zc::registry::execute(session, "source.import", import_args());
        if (!result) state.SkipWithError(result.error().text().c_str());
        state.counters["notes"] = result ? (*result)["detection"]["notes"].as_f64() : 0.0;
    }
    state.counters["x_realtime"] = benchmark::Counter(take_seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportAndDetect3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Decode3Minutes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zandrel_vocrest_model::audio_file::load(take().path));
}
BENCHMARK(BM_Decode3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Hash3Minutes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zandrel_vocrest_model::file_sha256(take().path));
}
BENCHMARK(BM_Hash3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A session with the take imported but not detected: the input of the detection stages.
zc::Session& undetected() {
    static zc::Session session = [] {
        zc::Session s = zc::Session::make(rate);
        auto args = import_args();
        args["no_detect"] = zc::Value(true);
        if (!zc::registry::execute(s, "source.import", args)) std::abort();
        return s;
    }();
    return session;
}

void BM_FramesAndTracking3Minutes(benchmark::State& state) {
    const zc::Session& session = undetected();
    const auto samples = session.audio_of(1)->mid();
    for (auto _ : state) {
        auto tracked = za::pitch_track::track_frames(
            {.samples = samples.samples(), .sample_rate = rate, .config = &session.settings().detect},
            za::frames::analyse_frames(samples.samples(), rate, session.settings().detect.frames));
        benchmark::DoNotOptimize(tracked);
    }
}
BENCHMARK(BM_FramesAndTracking3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The detection with its beats left out: frames, tracking, segmentation and potential notes;
// minus the stage above it is the segmentation's share.
void BM_DetectWithoutBeats3Minutes(benchmark::State& state) {
    const zc::Session& session = undetected();
    auto job = zc::cmd_source::first_detect_job(session, 1, std::nullopt);
    job->config.defer_beats = true;
    auto never = za::progress::never_cancels();
    for (auto _ : state) benchmark::DoNotOptimize(job->run(never));
}
BENCHMARK(BM_DetectWithoutBeats3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A detection without beats of the take, kept for the beat and installation stages.
const zc::cmd_source::DetectJob& job() {
    static const auto prepared = [] {
        auto made = zc::cmd_source::first_detect_job(undetected(), 1, std::nullopt);
        made->config.defer_beats = true;
        return *made;
    }();
    return prepared;
}
const za::Detection& detection() {
    static const za::Detection detected = [] {
        auto never = za::progress::never_cancels();
        return *job().run(never);
    }();
    return detected;
}

void BM_Beats3Minutes(benchmark::State& state) {
    const auto samples = job().audio->mid();
    const auto& events = detection().analysis.events;
    for (auto _ : state) benchmark::DoNotOptimize(za::detect_beats(samples.samples(), rate, events, job().config));
}
BENCHMARK(BM_Beats3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Install3Minutes(benchmark::State& state) {
    zc::Session session = undetected();
    for (auto _ : state) {
        za::Detection copy = detection();
        auto installed = zc::cmd_source::install(session, job(), std::move(copy));
        if (!installed) state.SkipWithError(installed.error().text().c_str());
    }
    state.counters["notes"] = static_cast<double>(detection().notes.size());
}
BENCHMARK(BM_Install3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
