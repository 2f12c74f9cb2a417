// SwiftF0 through our runtime: the bare graph over one 30 s piece with its right margin
// (482,560 samples), on the process-wide pool, on pools of 1, 2 and 8 threads and on the calling
// thread alone, the direct convolution of its 5 x 5 layers alone, and the wrapper over 30 s and
// 60 s of audio.
//
// When the npm package onnxruntime-node is installed beside this file (`install-onnxruntime`),
// the same input bytes also run through onnxruntime with one thread and with one per processor
// (timed by the script, reported here as manual times), and before the timings the run prints
// how far our outputs lie from onnxruntime's: cents per frame, confidences, and whether
// onnxruntime's optimised and unoptimised graphs agree with each other.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_nn/conv_direct.h"
#include "zandrel_vocrest_nn/swiftf0.h"

namespace {

using namespace zandrel_vocrest_nn;
namespace fs = std::filesystem;

// At the 16,000 samples per second used below this is 30.16 s: 480,000 samples for the 30 s and
// 2,560 for the margin. It is also 1885 x 256, which agrees with the 1885 frames in
// `DirectConv5x5`.
constexpr std::size_t piece_samples = 482560;

// Uses no random numbers, so equal lengths give equal samples. The second sine has a third of the
// first one's amplitude, and the sum stays within 0.4 of zero.
std::vector<float> voice_like(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        const double f0 = 180.0 + 40.0 * std::sin(2 * std::numbers::pi * 0.5 * t);
        v[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * f0 * t) + 0.1 * std::sin(4 * std::numbers::pi * f0 * t));
    }
    return v;
}

// Returns the same object on each call. `audio_file` compares addresses with it to choose a file
// name, so callers must pass this reference on and not a copy.
const std::vector<float>& piece() {
    static const std::vector<float> audio = voice_like(piece_samples);
    return audio;
}

// The same piece over a faint noise floor (about -70 dB below the tone), as any recording has.
const std::vector<float>& noisy_piece() {
    // The noise comes from a fixed start value, so the samples, and with them the fingerprint, can
    // be repeated. The upper 24 bits divided by 2^24 give 0 up to just under 1; centred and
    // scaled, the noise lies within about 1.73e-4 of zero. Evenly spread over a width of
    // 3.4641e-4, it has an rms of 1e-4 (the width divided by the root of 12), some 67 dB under the
    // tone's 0.224.
    static const std::vector<float> audio = [] {
        std::vector<float> v = voice_like(piece_samples);
        std::uint32_t state = 7;
        for (float& x : v) {
            state = state * 1664525u + 1013904223u;
            x += static_cast<float>((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 3.4641e-4);
        }
        return v;
    }();
    return audio;
}

// The two vectors run in parallel: index i in both belongs to the same frame.
struct Outputs {
    std::vector<float> pitch, confidence;
};

// Runs the graph once and copies its two outputs into plain float vectors. A failed run or an
// output that does not convert gives nullopt. The names of inputs and outputs are looked up
// without a check, so the model has to have exactly these.
std::optional<Outputs> run_ours(const onnx::Model& model, const onnx::RunOptions& options,
                                const std::vector<float>& audio = piece()) {
    // Named variables because the inputs below are spans onto them; they have to live until `run`
    // has returned.
    const float fmin = swiftf0::fmin_hz, fmax = swiftf0::fmax_hz;
    // The audio goes in as a batch of one, with the shape {1, samples}. The two limits have an
    // empty shape, which in ONNX means a scalar, though their spans hold one value.
    const onnx::Model::Input inputs[] = {
        {*model.input_index("audio"), {audio, {1, static_cast<std::int64_t>(audio.size())}}},
        {*model.input_index("fmin"), {std::span(&fmin, 1), {}}},
        {*model.input_index("fmax"), {std::span(&fmax, 1), {}}},
    };
    // This order decides what comes back where: result 0 is the pitch and result 1 the confidence.
    const std::size_t outputs[] = {*model.output_index("pitch"), *model.output_index("confidence")};
    auto r = model.run(inputs, outputs, options);
    if (!r) return std::nullopt;
    auto pitch = (*r)[0].to_float();
    auto confidence = (*r)[1].to_float();
    if (!pitch || !confidence) return std::nullopt;
    return Outputs{std::move(pitch->values), std::move(confidence->values)};
}

// Loads the model and sets up the options before the loop, so neither counts in the time. Each
// pass includes the copying of the outputs in `run_ours`.
void graph(benchmark::State& state, int threads) {
    auto model = onnx::Model::from_bytes(swiftf0::EMBEDDED_MODEL);
    if (!model) {
        state.SkipWithError(("no SwiftF0 model: " + model.error().text()).c_str());
        return;
    }
    onnx::RunOptions options;
    if (threads == 0) options.single_thread = true;
    // One pool serves all passes. With a negative count neither condition holds and the options
    // keep their defaults.
    if (threads > 0) options.pool = zandrel_vocrest_math::pool::ComputePool::create(static_cast<std::size_t>(threads));
    for (auto _ : state) {
        auto r = run_ours(*model, options);
        if (!r) {
            state.SkipWithError("run failed");
            return;
        }
        benchmark::DoNotOptimize(r);
    }
}
// -1: the process-wide pool; 0: the calling thread alone; n: a pool of n threads. The CPU
// column is the CPU time of every thread of the process, as the pool's threads work too.
BENCHMARK_CAPTURE(graph, SwiftF0Graph30s_pool, -1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime()->MeasureProcessCPUTime();
// With `UseRealTime` the wall clock decides how many passes fill the minimum time. That keeps the
// rows comparable, as the CPU time of a pool adds up over its threads.
BENCHMARK_CAPTURE(graph, SwiftF0Graph30s_one_thread, 0)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(graph, SwiftF0Graph30s_pool_of_2, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(graph, SwiftF0Graph30s_pool_of_8, 8)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();

// The direct convolution alone on the calling thread, at the shapes of SwiftF0's 5 x 5 layers
// over one 30 s piece (132 bins by 1885 frames, same padding, Relu): "GFLOP_s" counts two
// operations per multiply-add, to set beside the machine's peak (two 8-lane fused
// multiply-adds per cycle per core on 256-bit vectors).
void DirectConv5x5(benchmark::State& state) {
    // The arguments are the input and output channels. The height and width stay fixed for all
    // three shapes.
    const std::int64_t channels = state.range(0), m = state.range(1), h = 132, w = 1885;
    if (!onnx::ops::direct_conv_available()) {
        state.SkipWithError("no wide vector unit on this machine");
        return;
    }
    // Each pair of input and output channel has 5 x 5 = 25 weights, and each output channel has
    // one bias.
    std::vector<float> x(static_cast<std::size_t>(channels * h * w)), weights(static_cast<std::size_t>(m * channels * 25)),
        bias(static_cast<std::size_t>(m)), y(static_cast<std::size_t>(m * h * w));
    // One sequence fills input, weights and bias in turn, so the data are the same in each run.
    // The values lie from -0.5 to just under 0.5; having both signs, they give the Relu negative
    // sums to cut off as well as positive ones to pass.
    std::uint32_t seed = 3;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    };
    for (auto& v : x) v = next();
    for (auto& v : weights) v = next();
    for (auto& v : bias) v = next();
    // The fields are filled by position, so their order has to match the struct. Two rows of
    // padding on each side keep the size under a kernel of 5: 132 + 2 x 2 - 5 + 1 = 132, and
    // likewise 1885 for the width. The pointers refer to the vectors above, which must not be
    // resized from here on.
    const onnx::ops::DirectConv conv{x.data(), weights.data(), bias.data(), y.data(), channels, m, h, w, h, w,
                                     5, 5, 1, 1, 2, 2, true};
    for (auto _ : state) {
        onnx::ops::direct_conv(conv);
        benchmark::DoNotOptimize(y.data());
    }
    // For 8 input and 16 output channels one pass counts 2 x 8 x 16 x 25 x 132 x 1885, about 1.59
    // billion operations. The largest shape has some 12.7 billion multiply-adds, which is why the
    // product is formed in 64 bits. `kIsRate` divides the total by the elapsed time, here wall
    // time.
    state.counters["GFLOP_s"] = benchmark::Counter(2.0 * static_cast<double>(channels * m * 25 * h * w) * 1e-9 *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(DirectConv5x5)->Args({8, 16})->Args({16, 32})->Args({32, 64})->Unit(benchmark::kMillisecond)->UseRealTime();

// Times `detect` as a whole, where `graph` times the bare model. The 60 s case has 960,000
// samples, about twice the length of the piece.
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
    // Seconds of audio handled per second of wall time: 30 s of audio in 0.1 s would give 300.
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(SwiftF0Detect)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- onnxruntime beside us ---------------------------------------------------------------

const fs::path bench_dir = ZANDREL_VOCREST_BENCH_NN_DIR;

// The folder is looked for first, so node is not started when the package is absent. With the
// error code overload a failing lookup counts as absent instead of throwing.
bool onnxruntime_present() {
    std::error_code ec;
    return fs::exists(bench_dir / "node_modules" / "onnxruntime-node", ec) &&
           std::system("node --version > /dev/null 2>&1") == 0;
}

// Writes the bare floats in the machine's byte order, with no header. The file name depends on
// which object is passed: `piece()` itself gets one name, any other vector the second. The stream
// is closed on return, so the file is complete before the command that reads it starts.
fs::path audio_file(const std::vector<float>& audio = piece()) {
    const fs::path p = fs::temp_directory_path() / (&audio == &piece() ? "bench-nn-swiftf0-piece.f32" : "bench-nn-swiftf0-noisy.f32");
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size() * sizeof(float)));
    return p;
}

// The time comes from the script's report, the outputs from the binary file it writes.
struct ReferenceRun {
    double median_ms = 0.0;
    Outputs outputs;
};

// Runs the script in a process of its own and waits for it. Arguments go in on the command line,
// the report comes back through redirected standard output and the values through a file. A
// failing command or a report without the median gives nullopt. The names of both result files are
// fixed, so calls must follow one another, not overlap.
std::optional<ReferenceRun> run_onnxruntime(unsigned threads, int runs, const char* level,
                                            const std::vector<float>& audio = piece()) {
    const fs::path out = fs::temp_directory_path() / "bench-nn-onnxruntime-out.f32";
    const fs::path report = fs::temp_directory_path() / "bench-nn-onnxruntime-report.json";
    const std::string command = "node '" + (bench_dir / "onnxruntime_swiftf0.js").string() + "' '" + ZANDREL_VOCREST_SWIFTF0_FILE +
                                "' '" + audio_file(audio).string() + "' " + std::to_string(threads) + " " + std::to_string(runs) +
                                " '" + out.string() + "' " + level + " > '" + report.string() + "'";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    ReferenceRun run;
    std::ifstream json(report);
    std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    // The search text is 12 characters long, hence the 12 added below to reach the number.
    // `strtod` skips blanks before the number, but the colon has to follow the key directly.
    const auto at = text.find("\"median_ms\":");
    if (at == std::string::npos) return std::nullopt;
    run.median_ms = std::strtod(text.c_str() + at + 12, nullptr);
    std::ifstream values(out, std::ios::binary);
    std::vector<float> all((fs::file_size(out)) / sizeof(float));
    values.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size() * sizeof(float)));
    // The file holds all pitches first, then as many confidences. For 1885 frames that is 3770
    // floats, or 15,080 bytes, split at index 1885.
    const std::size_t frames = all.size() / 2;
    run.outputs.pitch.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(frames));
    run.outputs.confidence.assign(all.begin() + static_cast<std::ptrdiff_t>(frames), all.end());
    return run;
}

void onnxruntime(benchmark::State& state, unsigned threads) {
    if (!onnxruntime_present()) {
        state.SkipWithError("onnxruntime-node is not installed (bench/nn/install-onnxruntime)");
        return;
    }
    // `hardware_concurrency` may return 0 when the number is unknown; the maximum keeps the count
    // at 1 or more.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        auto run = run_onnxruntime(threads, 10, "all");
        if (!run) {
            state.SkipWithError("onnxruntime run failed");
            return;
        }
        // The median that the script measured is handed over as the time of the pass, turned from
        // milliseconds into seconds. Starting node and writing the files therefore do not count.
        state.SetIterationTime(run->median_ms / 1000.0);
    }
    state.SetLabel("median of 10 runs, " + std::to_string(threads) + " threads");
}
// Manual time has to be switched on for `SetIterationTime` to be what is reported. Three passes
// mean three processes of 10 runs each.
BENCHMARK_CAPTURE(onnxruntime, SwiftF0Graph30s_one_thread, 1u)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(onnxruntime, SwiftF0Graph30s_all_threads, 0u)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The distance without its sign, 1200 to the octave: 221 Hz against 220 Hz gives about 7.85 cents.
// Both values have to be above zero.
double cents(float a, float b) { return std::fabs(1200.0 * std::log2(static_cast<double>(a) / static_cast<double>(b))); }

// Runs the audio four ways, ours on the pool and on one thread and onnxruntime with and without
// its optimisations, then prints how far they lie apart. The optimised run is the reference for
// our figures. A run that fails ends the comparison with a message, and the benchmarks still
// follow.
void print_parity(const char* label, const std::vector<float>& audio) {
    auto model = onnx::Model::from_bytes(swiftf0::EMBEDDED_MODEL);
    if (!model) return;
    const auto ours = run_ours(*model, {}, audio);
    const auto ours_one = run_ours(*model, onnx::RunOptions{.pool = nullptr, .single_thread = true}, audio);
    const auto optimised = run_onnxruntime(1, 1, "all", audio);
    // Writes to the same result files as the run before, whose values are in memory by now.
    const auto plain = run_onnxruntime(1, 1, "disabled", audio);
    if (!ours || !ours_one || !optimised || !plain) {
        std::printf("parity: a run failed\n");
        return;
    }
    const Outputs& ref = optimised->outputs;
    // Compares the floats exactly, with no tolerance, so a single differing value prints "NO".
    const bool same_threads = ours->pitch == ours_one->pitch && ours->confidence == ours_one->confidence;
    const bool ort_same = ref.pitch == plain->outputs.pitch && ref.confidence == plain->outputs.confidence;
    // The outputs may differ in length, so only the frames both have are compared; the heading
    // prints both counts.
    const std::size_t n = std::min(ours->pitch.size(), ref.pitch.size());
    std::vector<double> diffs;
    std::size_t over_10 = 0, confident = 0, confident_over = 0;
    double worst_confident = 0.0, worst_confidence = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = cents(ours->pitch[i], ref.pitch[i]);
        diffs.push_back(d);
        if (d > 10.0) ++over_10;
        worst_confidence = std::max(worst_confidence, std::fabs(static_cast<double>(ours->confidence[i]) - ref.confidence[i]));
        // The reference's confidence decides which frames belong to this stricter group, so our
        // own confidence cannot move a frame out of it.
        if (ref.confidence[i] > 0.6f) {
            ++confident;
            worst_confident = std::max(worst_confident, d);
            if (d > 0.5) ++confident_over;
        }
    }
    // Sorts a copy, as the listing at the end needs `diffs` in frame order. The median is element
    // n / 2, so 942 of 1885.
    std::vector<double> sorted = diffs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("parity with onnxruntime on one 30 s piece, %s (%zu frames; ours %zu):\n", label, ref.pitch.size(),
                ours->pitch.size());
    std::printf("  pitch: median %.4f cents, worst %.3f cents, %zu frames over 10 cents\n", sorted.empty() ? 0.0 : sorted[n / 2],
                sorted.empty() ? 0.0 : sorted.back(), over_10);
    std::printf("  frames of confidence above 0.6: %zu, worst %.4f cents, %zu over 0.5 cents\n", confident, worst_confident,
                confident_over);
    std::printf("  confidence: worst difference %.5f\n", worst_confidence);
    // How far onnxruntime's two graphs lie apart gives a scale by which to judge our own distance
    // from it.
    double ort_worst = 0.0;
    for (std::size_t i = 0; i < std::min(ref.pitch.size(), plain->outputs.pitch.size()); ++i)
        ort_worst = std::max(ort_worst, cents(ref.pitch[i], plain->outputs.pitch[i]));
    std::printf("  ours on the pool and on one thread identical: %s; onnxruntime optimised and unoptimised identical: %s"
                " (worst %.4f cents apart)\n",
                same_threads ? "yes" : "NO", ort_same ? "yes" : "no", ort_worst);
    for (std::size_t i = 0; i < n; ++i)
        if (diffs[i] > 10.0)
            std::printf("    frame %zu: ours %.3f Hz conf %.4f, onnxruntime %.3f Hz conf %.4f\n", i, ours->pitch[i],
                        ours->confidence[i], ref.pitch[i], ref.confidence[i]);
    std::fflush(stdout);
}

// A 64-bit FNV-1a of the outputs' bytes on the process-wide pool and on one thread, so that two
// builds can be told to give the same bits (or not) from their benchmark runs alone.
void print_fingerprint() {
    auto model = onnx::Model::from_bytes(swiftf0::EMBEDDED_MODEL);
    if (!model) return;
    // Takes in all the pitch bytes and then the confidence bytes, with the exclusive or before the
    // multiplication, as FNV-1a has it. Changing either order changes the number. A failed run
    // gives 0, so two zeros do not show equal outputs.
    auto fingerprint = [&](const onnx::RunOptions& options) -> std::uint64_t {
        const auto r = run_ours(*model, options, noisy_piece());
        if (!r) return 0;
        std::uint64_t h = 14695981039346656037ull;
        for (const auto* v : {&r->pitch, &r->confidence}) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(v->data());
            for (std::size_t i = 0; i < v->size() * sizeof(float); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
        }
        return h;
    };
    onnx::RunOptions one;
    one.single_thread = true;
    std::printf("outputs on one 30 s piece with a noise floor, FNV-1a of their bytes: pool %016llx, one thread %016llx\n",
                static_cast<unsigned long long>(fingerprint({})), static_cast<unsigned long long>(fingerprint(one)));
    std::fflush(stdout);
}

}  // namespace

// The fingerprint and the parity figures come before the command line is read, so they are printed
// whatever filter is given. An unknown argument ends the program only after them.
int main(int argc, char** argv) {
    print_fingerprint();
    if (onnxruntime_present()) {
        print_parity("clean synthetic tone", piece());
        print_parity("with a noise floor at -70 dB", noisy_piece());
    } else {
        std::printf("onnxruntime-node not installed: no parity figures and no onnxruntime rows (bench/nn/install-onnxruntime)\n");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
