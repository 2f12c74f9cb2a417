// SwiftF0 wrapper: piece splitting, progress, cancellation and the silence gate on a stand-in
// network (pitch = first sample of each frame, confidence = the frame's peak), and parity of
// the built-in network with reference numbers when the build embedded it.

#include "zandrel_vocrest_nn/swiftf0.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "common/network.h"
#include "onnx/tensor_budget.h"
#include "zandrel_vocrest_math/resample.h"

namespace zandrel_vocrest_nn::swiftf0 {
namespace {

const std::filesystem::path standin = std::filesystem::path(ZANDREL_VOCREST_TEST_DATA_DIR) / "standin" / "swiftf0.onnx";

// A ramp scaled so each sample stays exact in float and no frame is silent.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) + 1.0f;
    return v;
}

struct StandinRun {
    PitchTrack track;
    std::vector<float> progress;
};

StandinRun run_standin(std::span<const float> audio) {
    auto net = SwiftF0::load(standin);
    EXPECT_TRUE(net) << net.error().text();
    StandinRun run;
    auto r = net->detect_with_progress(audio, [&](float f) {
        run.progress.push_back(f);
        return true;
    });
    EXPECT_TRUE(r) << r.error().text();
    if (r && *r) run.track = std::move(**r);
    return run;
}

// The stand-in clamps its pitch to [fmin, fmax], so the ramp's first samples show the
// fixed range the wrapper passes, and later ones which sample started each kept frame.
TEST(SwiftF0, PiecesKeepEachFrameFromExactlyOnePiece) {
    struct Row {
        std::size_t samples;
        std::size_t frames;
        std::vector<float> progress;
    } rows[] = {
        {100, 1, {1.0f}},   // the network sees all 100 samples
        {480000, 1875, {1.0f}},
        {480256, 1876, {1875.0f / 1876.0f, 1.0f}},
        {960000, 3750, {0.5f, 1.0f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.samples);
        const auto audio = ramp(row.samples);
        const StandinRun run = run_standin(audio);
        ASSERT_EQ(run.track.pitch.size(), row.frames);
        EXPECT_EQ(run.progress, row.progress);
        for (std::size_t i = 0; i < row.frames; ++i) {
            const float expected = std::min(std::max(audio[256 * i], fmin_hz), fmax_hz);
            ASSERT_EQ(run.track.pitch[i], expected) << "frame " << i;
        }
    }
}

// The frame values of the ramp pass fmax after frame 8, so read the pieces' reach from the
// confidence (the frame's peak): a frame taken from the wrong piece or offset shows at once.
TEST(SwiftF0, SecondPieceStartsElevenFramesEarlyAndKeepsItsOwnFrames) {
    for (std::size_t samples : {std::size_t{480256}, std::size_t{960000}}) {
        const auto audio = ramp(samples);
        const StandinRun run = run_standin(audio);
        const std::size_t frames = samples / 256;
        ASSERT_EQ(run.track.confidence.size(), frames);
        for (std::size_t i = 0; i < frames; ++i) ASSERT_EQ(run.track.confidence[i], audio[256 * i + 255]) << i;
    }
}

// A piece whose frames all lie past the wanted ones is left out; the frames given are those of
// the whole run, and the bar still ends full.
TEST(SwiftF0, PiecesPastTheWantedFramesAreNotRun) {
    auto net = SwiftF0::load(standin);
    ASSERT_TRUE(net) << net.error().text();
    const auto audio = ramp(960256);   // 3751 frames: pieces of 1875, 1875 and 1
    const StandinRun whole = run_standin(audio);
    ASSERT_EQ(whole.track.pitch.size(), 3751u);
    struct Row {
        std::size_t wanted;
        std::size_t frames;
        std::vector<float> progress;
    } rows[] = {
        {0, 1875, {1.0f}}, {1, 1875, {1.0f}}, {1875, 1875, {1.0f}}, {1876, 3750, {0.5f, 1.0f}},
        {3750, 3750, {0.5f, 1.0f}}, {3751, 3751, whole.progress}, {100000, 3751, whole.progress},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.wanted);
        std::vector<float> progress;
        auto r = net->detect_with_progress(audio, [&](float f) {
            progress.push_back(f);
            return true;
        }, row.wanted);
        ASSERT_TRUE(r && *r);
        const PitchTrack& track = **r;
        ASSERT_EQ(track.pitch.size(), row.frames);
        EXPECT_EQ(progress, row.progress);
        for (std::size_t i = 0; i < row.frames; ++i) {
            ASSERT_EQ(track.pitch[i], whole.track.pitch[i]) << i;
            ASSERT_EQ(track.confidence[i], whole.track.confidence[i]) << i;
        }
    }
}

TEST(SwiftF0, ReturningFalseFromProgressCancels) {
    auto net = SwiftF0::load(standin);
    ASSERT_TRUE(net);
    const auto audio = ramp(960000);
    int calls = 0;
    auto r = net->detect_with_progress(audio, [&](float) { return ++calls < 2; });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(calls, 2);
}

TEST(SwiftF0, SilentFramesGetNoConfidenceButKeepTheirPitch) {
    std::vector<float> audio(256 * 4, 0.0f);
    for (std::size_t i = 0; i < 256; ++i) audio[256 + i] = 0.5f;           // frame 1 loud
    for (std::size_t i = 0; i < 256; ++i) audio[512 + i] = -0.0009f;       // frame 2 below 0.001
    audio[768 + 10] = 0.001f;                                              // frame 3 at the threshold
    audio[0] = 0.0005f;
    auto net = SwiftF0::load(standin);
    ASSERT_TRUE(net);
    auto r = net->detect(audio);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->confidence, (std::vector<float>{0.0f, 0.5f, 0.0f, 0.001f}));
    EXPECT_EQ(r->pitch[1], 0.5f < fmin_hz ? fmin_hz : 0.5f);
}

TEST(SwiftF0, LoadFailuresNameTheirSource) {
    auto missing = SwiftF0::load("/nonexistent/swiftf0.onnx");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "/nonexistent/swiftf0.onnx: cannot open the file");
    const std::uint8_t corrupt[] = {0x0a, 0x05, 0x01};
    auto bad = common::load_embedded(corrupt, "embedded SwiftF0 model: ");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "embedded SwiftF0 model: malformed model file");
    if (EMBEDDED_MODEL.empty()) {
        EXPECT_EQ(SwiftF0::embedded().error().text(), "embedded SwiftF0 model: model is empty");
    }
}

TEST(SwiftF0, AFileWithoutAnOutputFailsWithTheWrappersText) {
    for (const auto& [file, text] : {std::pair{"swiftf0_no_pitch.onnx", "no pitch output"},
                                     std::pair{"swiftf0_no_confidence.onnx", "no confidence output"}}) {
        SCOPED_TRACE(file);
        auto net = SwiftF0::load(standin.parent_path() / file);
        ASSERT_TRUE(net) << net.error().text();
        auto r = net->detect(std::vector<float>(1024, 0.25f));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), text);
    }
}

TEST(SwiftF0, To16kCopiesAtSixteenKilohertzAndResamplesOtherwise) {
    const std::vector<float> audio = {0.25f, -0.5f, 0.125f};
    EXPECT_EQ(to_16k(audio, 16000), audio);
    std::vector<float> tone(44100);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / 44100.0));
    const auto out = to_16k(tone, 44100);
    ASSERT_EQ(out.size(), 16000u);
    EXPECT_NEAR(out[8000], std::sin(2 * std::numbers::pi * 440.0 * 8000 / 16000.0), 1e-3);
}

TEST(SwiftF0, To16kGivesAFreshResamplersValuesForEveryRateInAnyOrderAndFromSeveralThreads) {
    // More rates than the resamplers kept, revisited, and asked for from threads at once:
    // every conversion must be the one a resampler built for that rate alone gives.
    const std::uint32_t rates[] = {44100, 48000, 44100, 22050, 8000, 96000, 12000, 44100, 46722, 48000};
    std::vector<float> noise(30011);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& x : noise) x = uniform(rng);
    std::vector<std::vector<float>> expected;
    for (const std::uint32_t rate : rates) {
        const zandrel_vocrest_math::resample::Resampler fresh(rate, sample_rate_hz, {32, 512, 8.6, 0.95});
        expected.push_back(fresh.process(noise));
    }
    for (std::size_t k = 0; k < std::size(rates); ++k) EXPECT_EQ(to_16k(noise, rates[k]), expected[k]) << rates[k];
    std::vector<std::vector<float>> got(3 * std::size(rates));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < std::size(rates); ++k) got[t * std::size(rates) + k] = to_16k(noise, rates[(k + t) % std::size(rates)]);
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < 3; ++t)
        for (std::size_t k = 0; k < std::size(rates); ++k)
            EXPECT_EQ(got[t * std::size(rates) + k], expected[(k + t) % std::size(rates)]) << rates[(k + t) % std::size(rates)];
}

TEST(SwiftF0, BuiltInNetworkMatchesReferenceOutput) {
    if (EMBEDDED_MODEL.empty()) GTEST_SKIP() << "the build found no swiftf0/model.onnx to embed";
    auto net = SwiftF0::embedded();
    ASSERT_TRUE(net) << net.error().text();
    std::vector<float> audio(16000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / 16000.0));
    auto r = net->detect(audio);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->pitch.size(), 62u);
    const float pitch[] = {220.69f, 220.79f, 220.81f, 220.81f, 220.81f};
    const float confidence[] = {0.519f, 0.475f, 0.483f, 0.483f, 0.483f};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(r->pitch[10 + k], pitch[k], 0.015f) << "frame " << 10 + k;
        EXPECT_NEAR(r->confidence[10 + k], confidence[k], 0.0025f) << "frame " << 10 + k;
    }
}

// Two whole pieces asked for at once (the octave check's pass beside the first) take turns:
// the process's budget holds one whole piece's tensors, so the second never holds an arena of
// its own beside the first's.
TEST(SwiftF0, TwoWholePiecesAtOnceHoldTheTensorsOfOne) {
    if (EMBEDDED_MODEL.empty()) GTEST_SKIP() << "the build found no swiftf0/model.onnx to embed";
    auto net = SwiftF0::embedded();
    ASSERT_TRUE(net) << net.error().text();
    std::vector<float> audio(piece_frames * hop_samples + right_context_samples);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / 16000.0));
    onnx::TensorBudget& budget = onnx::TensorBudget::process();
    ASSERT_TRUE(net->detect(audio));   // the pieces' shapes are planned from here on
    budget.reset_peak();
    const auto alone = net->detect(audio);
    ASSERT_TRUE(alone);
    const std::size_t one = budget.peak();
    ASSERT_GT(one, std::size_t{32} << 20);   // a whole piece's run, not a short one
    budget.reset_peak();
    Result<PitchTrack> side[2];
    std::thread other([&] { side[1] = net->detect(audio); });
    side[0] = net->detect(audio);
    other.join();
    EXPECT_LT(budget.peak(), one + one / 2) << one << " bytes for one piece";
    for (const auto& r : side) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pitch, alone->pitch);
    }
}

}  // namespace
}  // namespace zandrel_vocrest_nn::swiftf0

namespace zandrel_vocrest_nn::swiftf0 {
namespace {

// Random damage to the real network file: every load and run fails cleanly or succeeds.
TEST(SwiftF0, DamagedCopiesOfTheBuiltInNetworkFailCleanly) {
    if (EMBEDDED_MODEL.empty()) GTEST_SKIP() << "the build found no swiftf0/model.onnx to embed";
    std::vector<float> audio(2048);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)));
    std::uint32_t state = 3;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int loaded = 0;
    for (int trial = 0; trial < 150; ++trial) {
        std::vector<std::uint8_t> bytes(EMBEDDED_MODEL.begin(), EMBEDDED_MODEL.end());
        if (trial % 3 == 0) bytes.resize(next() % bytes.size());
        for (int k = 0; k < 4; ++k) bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
        auto model = onnx::Model::from_bytes(bytes);
        if (!model) continue;
        ++loaded;
        auto a = model->input_index("audio");
        auto lo = model->input_index("fmin");
        auto hi = model->input_index("fmax");
        if (!a || !lo || !hi) continue;
        const float fmin = fmin_hz, fmax = fmax_hz;
        const onnx::Model::Input in[] = {{*a, {audio, {1, 2048}}}, {*lo, {std::span(&fmin, 1), {}}}, {*hi, {std::span(&fmax, 1), {}}}};
        std::vector<std::size_t> outs;
        for (std::size_t i = 0; i < model->outputs().size(); ++i) outs.push_back(i);
        (void)model->run(in, outs);
    }
    EXPECT_GT(loaded, 0);   // some damage lands in weights and leaves a loadable model
}

}  // namespace
}  // namespace zandrel_vocrest_nn::swiftf0
