// The boundary networks installed from model files (the stand-in networks of the network
// tests). Each case runs in a process of its own, since a network cell is settled once per
// process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_frames.h"
#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_analysis/boundary_v3.h"
#include "zandrel_vocrest_analysis/boundary_v4.h"
#include "zandrel_vocrest_analysis/seq_features.h"

namespace za = zandrel_vocrest_analysis;
using za::boundary::BoundaryConfig;

namespace {

// The source directory is a compile-time macro, so the path does not depend on the working
// directory of the test run.
std::string standin(const char* name) {
    return std::string(ZANDREL_VOCREST_SOURCE_DIR) + "/zandrel-vocrest-nn/tests/data/standin/" + name;
}

/// A front-end output of `rows` frames on the 5 ms grid.
za::frontend::FrontendOutput front_end(std::size_t rows) {
    // Both lists describe the same rows: 64 mel values per row in one flat vector, and one set of
    // six posteriors per row that sums to 1.
    za::frontend::FrontendOutput out;
    out.mel.assign(rows * 64, -1.0f);
    out.posteriors.assign(rows, {0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.1f});
    return out;
}

}  // namespace

// The 800 analysis frames at 2.5 ms and the 400 front-end rows at 5 ms both span 2 s, and the
// scores come back one per analysis frame. At least one score must be above zero, which an
// all-zero result would fail. The second install is refused even though it names the same file.
TEST(NetworkFileDeathTest, AnInstalledV3NetworkScoresAndCannotBeReplaced) {
    // The threadsafe style starts the test binary afresh for the child, so the child inherits no
    // threads or loaded network from this process. It has to be set before EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child would not reach the parent, so every check is folded
    // into ok and reported through the exit code.
    EXPECT_EXIT(
        {
            bool ok = za::boundary_v3::use_network_file(standin("boundary_v3.onnx")).has_value();
            const auto frames = za::testing::sung_frames(800);   // 2 s
            const BoundaryConfig c = BoundaryConfig::with_sequence_v3();
            const auto in = za::boundary_v3::inputs_from_frontend(front_end(400), frames, c);
            const auto scores = za::boundary_v3::network_scores(in, frames, c);
            ok = ok && scores && scores->size() == frames.size();
            std::size_t peaks = 0;
            if (scores)
                for (float s : *scores) peaks += s > 0.0f;
            ok = ok && peaks > 0;
            const auto again = za::boundary_v3::use_network_file(standin("boundary_v3.onnx"));
            ok = ok && !again && again.error().message == "the boundary v3 network was already loaded";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The v4 network takes the inputs built by the v3 function. Its scores follow the 800 analysis
// frames, while the presence output stays on the 400 front-end rows.
TEST(NetworkFileDeathTest, AnInstalledV4NetworkKeepsItsExtraOutputs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = za::boundary_v4::use_network_file(standin("boundary_v4.onnx")).has_value();
            const auto frames = za::testing::sung_frames(800);
            const BoundaryConfig c = BoundaryConfig::with_sequence_v4();
            const auto decoded = za::boundary_v4::scores_from_inputs(
                za::boundary_v3::inputs_from_frontend(front_end(400), frames, c), frames, c);
            ok = ok && decoded.scores.size() == frames.size() && decoded.post && decoded.post->presence.size() == 400;
            const auto again = za::boundary_v4::use_network_file(standin("boundary_v4.onnx"));
            ok = ok && !again && again.error().message == "the boundary v4 network was already loaded";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Scoring with no file installed returns zeros and also settles the network, so a later install is
// refused. The missing file is still reported by its path at that point, which shows that a read
// failure takes precedence over the already loaded error.
TEST(NetworkFileDeathTest, TheSequenceNetworkLoadsOnlyBeforeItsFirstUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto frames = za::testing::sung_frames(300);
            const auto zeros = za::seq_features::sequence_scores(frames, BoundaryConfig::with_sequence_network());
            bool ok = zeros == std::vector<float>(300, 0.0f);
            const auto late = za::seq_features::use_network_file(standin("boundary.onnx"));
            ok = ok && !late && late.error().message == "the boundary network was already loaded";
            const auto missing = za::seq_features::use_network_file("/nonexistent/model.onnx");
            ok = ok && !missing && missing.error().message.rfind("/nonexistent/model.onnx: ", 0) == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A second child is needed because the first one has settled its network without a file. Here
    // the install comes before the first use. Frame 100 lies in the voiced part of the first note,
    // frames 12 to 199.
    EXPECT_EXIT(
        {
            bool ok = za::seq_features::use_network_file(standin("boundary.onnx")).has_value();
            const auto frames = za::testing::sung_frames(300);
            const auto scores = za::seq_features::sequence_scores(frames, BoundaryConfig::with_sequence_network());
            ok = ok && scores.size() == 300 && scores[100] > 0.0f;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
