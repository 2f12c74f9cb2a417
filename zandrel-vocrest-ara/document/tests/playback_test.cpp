/*
 * Drives render::process with hand-built regions and compares the output sample for sample. Each
 * case publishes an ExtRender to an Extension, then renders into a Block whose arguments give
 * frame count, start sample, playing flag and host rate. Ramp samples make a wrong offset visible
 * as a wrong number, and the Extension's counters carry over between calls.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "zandrel_vocrest_ara/extension.h"

namespace {

using zandrel_vocrest_ara::Channels;
using zandrel_vocrest_ara::ExtRender;
using zandrel_vocrest_ara::Extension;
using zandrel_vocrest_ara::RegionRender;

// Sample i of channel c holds c * 1000 + i, so channel 1 sample 3 is 1003 and a mixed-up channel
// stands out.
std::shared_ptr<const Channels> ramp(std::size_t channels, std::size_t length) {
    auto out = std::make_shared<Channels>(channels, std::vector<float>(length));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < length; ++i) (*out)[c][i] = static_cast<float>(c * 1000 + i);
    return out;
}

// Buffers start at 9 so silence has to be written, not just left. The pointers refer into this
// object's own vectors; a copy would still point at the original's.
struct Block {
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
    Block(std::size_t count, std::size_t frames) : channels(count, std::vector<float>(frames, 9.0f)) {
        for (auto& c : channels) pointers.push_back(c.data());
    }
};

TEST(AraPlayback, PlaysTheOverlapAtTheSourceOffsetAndSumsRegions) {
    Extension e;
    // 100 Hz host, region from 1 s for 0.5 s playing source seconds from 0.2.
    e.rendered.publish(ExtRender{{RegionRender{nullptr, ramp(1, 200), 1.0, 0.5, 0.2, 100.0}}});
    Block out(2, 20);
    zandrel_vocrest_ara::render::process(e, out.pointers, 20, 95, true, 100.0);
    for (std::size_t j = 0; j < 20; ++j) {
        const float expected = j < 5 ? 0.0f : static_cast<float>(20 + (j - 5));   // offset 20 at sample 100
        EXPECT_EQ(out.channels[0][j], expected) << j;
        EXPECT_EQ(out.channels[1][j], expected) << "a mono region feeds every output";
    }
    // Two overlapping regions are summed; a stereo region on a mono output plays its first channel.
    e.rendered.publish(ExtRender{{RegionRender{nullptr, ramp(2, 10), 0.0, 0.1, 0.0, 100.0},
                                  RegionRender{nullptr, ramp(2, 10), 0.0, 0.1, 0.0, 100.0}}});
    Block mono(1, 4);
    zandrel_vocrest_ara::render::process(e, mono.pointers, 4, 0, true, 100.0);
    // Each region adds i, giving 2 * i; second-channel samples would add 1000 or more.
    EXPECT_EQ(mono.channels[0], (std::vector<float>{0, 2, 4, 6}));
    EXPECT_EQ(e.written_blocks.load(), 3u);
}

TEST(AraPlayback, InterpolatesAnotherRateAndStaysSilentWhenStoppedOrPastTheSamples) {
    Extension e;
    // Samples stored at 50 Hz, played at 100 Hz: every other output sample lies halfway.
    e.rendered.publish(ExtRender{{RegionRender{nullptr, ramp(1, 4), 0.0, 1.0, 0.0, 50.0}}});
    Block out(1, 10);
    zandrel_vocrest_ara::render::process(e, out.pointers, 10, 0, true, 100.0);
    // Output j reads source position j / 2. Position 3.5 holds the last sample, 3, and position 4
    // is past the end, hence zero.
    EXPECT_EQ(out.channels[0], (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3, 0, 0}));

    Block stopped(1, 10);
    const auto playing = e.playing_blocks.load();
    zandrel_vocrest_ara::render::process(e, stopped.pointers, 10, 0, false, 100.0);
    EXPECT_EQ(stopped.channels[0], std::vector<float>(10, 0.0f));
    EXPECT_EQ(e.playing_blocks.load(), playing);
    EXPECT_EQ(e.blocks.load(), 2u);
}

}  // namespace
