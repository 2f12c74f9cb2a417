// The synthesis allocates per call, never per frame or per block: its allocation count does
// not grow with the number of frames or blocks, and the level rules allocate nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "zandrel_vocrest_render/harmonic/levels.h"
#include "zandrel_vocrest_render/harmonic/synth.h"
#include "zandrel_vocrest_testing/allocation_counter.h"

namespace h = zandrel_vocrest_render::harmonic;
namespace synth = zandrel_vocrest_render::harmonic::synth;
using zandrel_vocrest_testing::allocation_count;

namespace {

// Builds `count` frames of 20 harmonics of a 200 Hz tone (48000 / 240), so the spacing of 240
// samples that the tests pass puts the frames exactly one period apart.
std::vector<h::HarmonicFrame> frames(std::size_t count, double spacing) {
    std::vector<h::HarmonicFrame> out;
    for (std::size_t i = 0; i < count; ++i) {
        h::HarmonicFrame f;
        f.centre = 1000.0 + spacing * static_cast<double>(i);
        f.f0 = 48000.0 / 240.0;
        for (int k = 1; k <= 20; ++k) {
            f.freqs.push_back(f.f0 * k);
            f.amps.push_back(0.1 / k);
            f.phases.push_back(0.1 * k);
            // Harmonics 16 to 20 are masked, in step with `top` = 15 below.
            f.masked.push_back(k > 15);
            f.level_db.push_back(20.0 * std::log10(0.1 / k));
        }
        f.envelope_db = f.level_db;
        f.top = 15;
        out.push_back(std::move(f));
    }
    return out;
}

// The counter is read directly around the render, so building the config and target beforehand and
// checking the size afterwards stay out of the difference.
std::size_t allocations_of(const std::vector<h::HarmonicFrame>& list, std::uint64_t length) {
    const h::HarmonicConfig cfg;
    const synth::Target own;
    const std::size_t before = allocation_count();
    const auto y = synth::render({48000.0, list, own, 0, length, cfg});
    const std::size_t after = allocation_count();
    EXPECT_EQ(y.size(), length);
    return after - before;
}

}  // namespace

TEST(SynthAllocationTest, CountDoesNotGrowWithFramesOrBlocks) {
    const auto few = frames(10, 240.0);
    const auto many = frames(200, 240.0);
    allocations_of(few, 48000);   // builds the compute pool on first use
    // The 10 frames end at sample 3160 and the 200 at 48760, so the same output length is rendered
    // from very different frame counts.
    EXPECT_EQ(allocations_of(few, 48000), allocations_of(many, 48000));
    // Here the frames stay the same and only the length grows tenfold, which isolates the block
    // count.
    EXPECT_EQ(allocations_of(many, 4800), allocations_of(many, 48000));
}

TEST(SynthAllocationTest, LevelRulesDoNotAllocate) {
    const auto list = frames(1, 240.0);
    h::HarmonicConfig cfg;
    double sum = 0.0;
    for (const h::AmplitudeRule& rule : {h::AmplitudeRule{h::amplitude_rule::Fitted{}},
                                         h::AmplitudeRule{h::amplitude_rule::NeighborInterp{}}}) {
        // Set before the counter is read, so that only the `rule_db` calls are measured.
        cfg.amplitude_rule = rule;
        const std::size_t before = allocation_count();
        // Running to 40 also asks for harmonics beyond the 20 the frame holds.
        for (std::uint64_t k = 1; k <= 40; ++k) sum += synth::rule_db(list[0], k, cfg, 250.0, 1.1);
        EXPECT_EQ(allocation_count(), before);
    }
    EXPECT_TRUE(std::isfinite(sum));
}
