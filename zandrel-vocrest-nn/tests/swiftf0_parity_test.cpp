// The built-in SwiftF0 network on our runtime against a general inference runtime's outputs for
// the same input bytes (committed in data/swiftf0_reference.inc), and the same bits from our
// runtime whatever pool its tiles run on; its convolutions through the row transform against
// their term-by-term sums.
//
// The signal is a two-harmonic tone with a faint noise floor (about -70 dB): on a perfectly
// clean synthetic tone the empty spectral bins hold only the rounding noise of a float FFT,
// which the network's log spectrum magnifies, so two correct runtimes may differ there by many
// cents in frames whose best two pitch bins nearly tie.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_nn/swiftf0.h"

namespace zandrel_vocrest_nn::swiftf0 {
namespace {

#include "data/swiftf0_reference.inc"

std::vector<float> parity_signal() {
    std::vector<float> v(48000);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        const double f0 = 180.0 + 40.0 * std::sin(2 * std::numbers::pi * 0.5 * t);
        state = state * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 3.4641e-4;
        v[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * f0 * t) + 0.1 * std::sin(4 * std::numbers::pi * f0 * t) + noise);
    }
    return v;
}

struct Outputs {
    std::vector<float> pitch, confidence;
};

Outputs run(const onnx::Model& model, std::span<const float> audio, const onnx::RunOptions& options) {
    const float fmin = fmin_hz, fmax = fmax_hz;
    const onnx::Model::Input inputs[] = {
        {*model.input_index("audio"), {audio, {1, static_cast<std::int64_t>(audio.size())}}},
        {*model.input_index("fmin"), {std::span(&fmin, 1), {}}},
        {*model.input_index("fmax"), {std::span(&fmax, 1), {}}},
    };
    const std::size_t outputs[] = {*model.output_index("pitch"), *model.output_index("confidence")};
    auto r = model.run(inputs, outputs, options);
    EXPECT_TRUE(r) << r.error().text();
    if (!r) return {};
    return {r->at(0).to_float()->values, r->at(1).to_float()->values};
}

TEST(SwiftF0Parity, OutputsMatchTheReferenceRuntime) {
    if (EMBEDDED_MODEL.empty()) GTEST_SKIP() << "the build found no swiftf0/model.onnx to embed";
    auto model = onnx::Model::from_bytes(EMBEDDED_MODEL);
    ASSERT_TRUE(model) << model.error().text();
    const auto audio = parity_signal();
    const Outputs ours = run(*model, audio, {});
    constexpr std::size_t frames = std::size(reference_pitch);
    ASSERT_EQ(ours.pitch.size(), frames);
    ASSERT_EQ(ours.confidence.size(), frames);
    std::size_t confident = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        EXPECT_NEAR(ours.confidence[i], reference_confidence[i], 0.01f);
        const double cents = std::fabs(1200.0 * std::log2(static_cast<double>(ours.pitch[i]) / reference_pitch[i]));
        if (reference_confidence[i] > 0.6f) {
            ++confident;
            EXPECT_LE(cents, 0.5);
        } else {
            EXPECT_LE(cents, 5.0);
        }
    }
    EXPECT_GT(confident, frames / 2);   // the tone is mostly confident, so the bound above bites
}

TEST(SwiftF0Parity, SameBitsOnAnyPoolAndOnOneThread) {
    if (EMBEDDED_MODEL.empty()) GTEST_SKIP() << "the build found no swiftf0/model.onnx to embed";
    auto model = onnx::Model::from_bytes(EMBEDDED_MODEL);
    ASSERT_TRUE(model) << model.error().text();
    const auto audio = parity_signal();
    const Outputs alone = run(*model, audio, onnx::RunOptions{.pool = nullptr, .single_thread = true});
    ASSERT_EQ(alone.pitch.size(), std::size(reference_pitch));
    for (const std::size_t threads : {1, 2, 8}) {
        SCOPED_TRACE(testing::Message() << "pool of " << threads);
        const Outputs pooled = run(*model, audio, onnx::RunOptions{.pool = zandrel_vocrest_math::pool::ComputePool::create(threads)});
        EXPECT_EQ(pooled.pitch, alone.pitch);
        EXPECT_EQ(pooled.confidence, alone.confidence);
    }
    const Outputs shared = run(*model, audio, {});
    EXPECT_EQ(shared.pitch, alone.pitch);
    EXPECT_EQ(shared.confidence, alone.confidence);
}

TEST(SwiftF0Parity, TransformedConvolutionsStayWithinRoundingOfTheDirectSums) {
    if (EMBEDDED_MODEL.empty()) GTEST_SKIP() << "the build found no swiftf0/model.onnx to embed";
    auto model = onnx::Model::from_bytes(EMBEDDED_MODEL);
    ASSERT_TRUE(model) << model.error().text();
    const auto audio = parity_signal();
    const Outputs direct = run(*model, audio, onnx::RunOptions{.pool = nullptr, .transform_convolutions = false});
    const Outputs transformed = run(*model, audio, {});
    ASSERT_EQ(direct.pitch.size(), std::size(reference_pitch));
    ASSERT_EQ(transformed.pitch.size(), direct.pitch.size());
    double confidence = 0.0, cents = 0.0;
    for (std::size_t i = 0; i < direct.pitch.size(); ++i) {
        confidence = std::max(confidence, std::fabs(double{transformed.confidence[i]} - direct.confidence[i]));
        cents = std::max(cents, std::fabs(1200.0 * std::log2(double{transformed.pitch[i]} / direct.pitch[i])));
    }
    // Each convolution's outputs move by a few units in the last place of their terms'
    // magnitudes (seen: 1.3e-6 in confidence, 3e-4 cents); a fault in a tile or a transform
    // moves whole rows of features, and with them confidences by more than 1e-2.
    EXPECT_LE(confidence, 1e-4);
    EXPECT_LE(cents, 0.01);
    EXPECT_NE(transformed.confidence, direct.confidence);   // the transform is in use
}

}  // namespace
}  // namespace zandrel_vocrest_nn::swiftf0
