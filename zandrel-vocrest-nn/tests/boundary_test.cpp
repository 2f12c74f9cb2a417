// Boundary and front-end wrappers on stand-in networks with their exact interfaces:
// BoundaryNet sums the features, FrontendNet takes a softmax of the first six mel channels,
// v3/v4 pass chosen input channels through to their outputs.

#include "zandrel_vocrest_nn/boundary.h"
#include "zandrel_vocrest_nn/frontend.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zandrel_vocrest_nn {
namespace {

const std::filesystem::path data = std::filesystem::path(ZANDREL_VOCREST_TEST_DATA_DIR) / "standin";

// The expected values come from this separate float formula, so most comparisons allow 1e-6 for a
// different rounding inside the wrappers.
float logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Each value depends on both its column and its frame, so a mixed-up index shows. With scale 0.2,
// column 0 of frame 2 is 0.2 * (0 - 3) + 0.02 = -0.58.
template <std::size_t N>
std::vector<std::array<float, N>> rows(std::size_t frames, float scale) {
    std::vector<std::array<float, N>> r(frames);
    for (std::size_t t = 0; t < frames; ++t)
        for (std::size_t c = 0; c < N; ++c) r[t][c] = scale * (static_cast<float>(c) - 3.0f) + 0.01f * static_cast<float>(t);
    return r;
}

TEST(BoundaryNet, ScoresAreTheLogisticOfEachFramesLogit) {
    auto net = boundary_net::BoundaryNet::load(data / "boundary.onnx");
    ASSERT_TRUE(net) << net.error().text();
    // The small scale keeps the logits where the logistic still varies. A row sums to 0.01 * 490 +
    // 0.35 * t, so frame 0 gives 4.9 and frame 4 gives 6.3; a scale of 0.2 would give 98 and round
    // to 1.
    auto features = rows<35>(5, 0.01f);
    features[2].fill(0.0f);   // a logit of 0
    auto scores = net->scores(features);
    ASSERT_TRUE(scores) << scores.error().text();
    ASSERT_EQ(scores->size(), 5u);
    // Exact equality works here because exp(0) is exactly 1, and 1 / (1 + 1) is exactly 0.5.
    EXPECT_EQ((*scores)[2], 0.5f);
    for (std::size_t t = 0; t < 5; ++t) {
        float sum = 0.0f;
        for (float v : features[t]) sum += v;
        EXPECT_NEAR((*scores)[t], logistic(sum), 1e-6f) << t;
    }
    auto none = net->scores({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(FrontendNet, PosteriorsRegroupPerFrameAndIgnoreAPartialRow) {
    auto net = frontend_net::FrontendNet::load(data / "frontend.onnx");
    ASSERT_TRUE(net) << net.error().text();
    // Two rows of 64 channels and 2 values left over, which must not become a third frame.
    std::vector<float> mel(130);
    for (std::size_t i = 0; i < mel.size(); ++i) mel[i] = 0.1f * static_cast<float>(i % 64) + (i >= 64 ? 0.5f : 0.0f);
    // A softmax ignores a constant added to a whole row, so the 0.5 offset alone would give both
    // frames the same posteriors. Raising this channel from 0.8 to 4.0 is what tells them apart.
    mel[64 + 3] = 4.0f;   // frame 1, class 3 stands out
    auto post = net->posteriors(mel);
    ASSERT_TRUE(post) << post.error().text();
    ASSERT_EQ(post->size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        float z = 0.0f;
        for (std::size_t c = 0; c < 6; ++c) z += std::exp(mel[t * 64 + c]);
        for (std::size_t c = 0; c < 6; ++c) EXPECT_NEAR((*post)[t][c], std::exp(mel[t * 64 + c]) / z, 1e-6f) << t << "," << c;
    }
    // One value short of a row: no complete frame, which counts as success with an empty list.
    auto short_list = net->posteriors(std::vector<float>(63, 1.0f));
    ASSERT_TRUE(short_list);
    EXPECT_TRUE(short_list->empty());
}

TEST(BoundaryNetV3, HeatPassesThroughTheLogisticAndOffsetAsItComes) {
    auto net = boundary_net_v3::BoundaryNetV3::load(data / "boundary_v3.onnx");
    ASSERT_TRUE(net) << net.error().text();
    // The three scales keep the inputs distinguishable: in frame 0, column 0 holds -0.6 here, 0.9
    // in mel and -1.5 in post, so an output wired to the wrong input fails.
    const auto seq = rows<35>(100, 0.2f);
    const auto mel = rows<64>(100, -0.3f);
    const auto post = rows<6>(100, 0.5f);
    auto out = net->run(seq, mel, post);
    ASSERT_TRUE(out) << out.error().text();
    ASSERT_EQ(out->heat.size(), 100u);
    ASSERT_EQ(out->offset.size(), 100u);
    for (std::size_t t = 0; t < 100; ++t) {
        EXPECT_NEAR(out->heat[t], logistic(seq[t][0]), 1e-6f);
        // Compared exactly, since no arithmetic is applied to the offset.
        EXPECT_EQ(out->offset[t], mel[t][0]);
    }
    // Mismatched frame counts and no frames give empty lists, not errors.
    for (auto r : {net->run(seq, std::span(mel).first(99), post), net->run({}, {}, {})}) {
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_TRUE(r->heat.empty());
        EXPECT_TRUE(r->offset.empty());
    }
}

TEST(BoundaryNetV4, ThreeOfFourOutputsPassThroughTheLogistic) {
    auto net = boundary_net_v4::BoundaryNetV4::load(data / "boundary_v4.onnx");
    ASSERT_TRUE(net) << net.error().text();
    const auto seq = rows<35>(7, 0.2f);
    const auto mel = rows<64>(7, -0.3f);
    const auto post = rows<6>(7, 0.5f);
    auto out = net->run(seq, mel, post);
    ASSERT_TRUE(out) << out.error().text();
    for (std::size_t t = 0; t < 7; ++t) {
        EXPECT_NEAR(out->heat[t], logistic(seq[t][0]), 1e-6f);
        EXPECT_EQ(out->offset[t], mel[t][0]);
        EXPECT_NEAR(out->off_heat[t], logistic(post[t][0]), 1e-6f);
        // Presence follows column 1 and heat column 0 of the same input, -0.4 against -0.6 in
        // frame 0, so swapping the two outputs would show.
        EXPECT_NEAR(out->presence[t], logistic(seq[t][1]), 1e-6f);
    }
    // The v3 stand-in lacks v4's outputs: the wrapper names the first one it cannot find.
    auto v3_file = boundary_net_v4::BoundaryNetV4::load(data / "boundary_v3.onnx");
    // Loading does not check output names; a missing output is reported only by the run.
    ASSERT_TRUE(v3_file);
    auto r = v3_file->run(seq, mel, post);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no off_heat output");
}

TEST(BoundaryNetworks, BuiltInCopiesAreAbsentAndSaySo) {
    // These expectations hold only in a build with empty embedded models. The prefix differs per
    // wrapper, so the message tells which network is absent.
    EXPECT_EQ(boundary_net::BoundaryNet::embedded().error().text(), "embedded boundary model: model is empty");
    EXPECT_EQ(frontend_net::FrontendNet::embedded().error().text(), "embedded frontend model: model is empty");
    EXPECT_EQ(boundary_net_v3::BoundaryNetV3::embedded().error().text(), "embedded boundary v3 model: model is empty");
    EXPECT_EQ(boundary_net_v4::BoundaryNetV4::embedded().error().text(), "embedded boundary v4 model: model is empty");
}

}  // namespace
}  // namespace zandrel_vocrest_nn
