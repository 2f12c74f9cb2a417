#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zandrel_vocrest_engine/monitor_voice.h"
#include "zandrel_vocrest_engine/preview_voice.h"
#include "zandrel_vocrest_engine/voice_mix.h"

namespace {

using namespace zandrel_vocrest_engine;

// Samples until the voice stops, and the largest magnitude in the first and last `edge` samples.
struct Played {
    std::size_t length = 0;
    float first = 0.0f;
    float last = 0.0f;
};

Played play(PreviewShared& shared, std::size_t edge) {
    PreviewVoice voice;
    std::vector<float> samples;
    samples.push_back(voice.next_sample(shared, 48000.0f));
    while (voice.playing() && samples.size() < 1000000) samples.push_back(voice.next_sample(shared, 48000.0f));
    Played played;
    played.length = voice.playing() || samples.size() > 1 ? samples.size() : 0;
    for (std::size_t i = 0; i < std::min(edge, samples.size()); ++i) {
        played.first = std::max(played.first, std::fabs(samples[i]));
        played.last = std::max(played.last, std::fabs(samples[samples.size() - 1 - i]));
    }
    return played;
}

TEST(PreviewVoice, ScalesAndChordsLastTheirLengthWithShortRamps) {
    struct Case {
        const char* name;
        std::vector<double> frequencies;
        bool chord;
        std::size_t length;   // samples at 48000 Hz
    };
    const std::vector<Case> cases{
        {"a scale tone lasts 12000 samples", {440.0}, false, 12000},
        {"a scale plays its tones in turn", {440.0, 494.0, 554.0}, false, 36000},
        {"a chord lasts 43200 samples", {262.0, 330.0, 392.0}, true, 43200},
        {"no frequency silences the preview", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewShared shared;
        if (c.chord) shared.request_together(c.frequencies);
        else shared.request(c.frequencies);
        const Played played = play(shared, 48);
        EXPECT_EQ(played.length, c.length);
        if (c.length > 0) {
            EXPECT_LT(played.first, 0.2f * 0.1f);   // 48 of the 480 ramp samples
            EXPECT_LT(played.last, 0.2f * 0.1f);
        }
    }
    PreviewShared many;
    many.request(std::vector<double>(70, 300.0));
    EXPECT_EQ(many.count.load(), 64u);
    EXPECT_EQ(play(many, 1).length, 64u * 12000u);
}

TEST(MonitorVoice, PlaysOnlyTheCurrentGesturesWindowCutToItsSlot) {
    MonitorShared shared;
    MonitorVoice voice(1000);
    shared.start(5);
    const std::uint64_t old_generation = shared.generation.load();
    shared.start(5);
    shared.publish_window({std::vector<float>(300, 0.75f)}, old_generation);   // an older gesture's window
    voice.sync(shared, 48000.0f);
    EXPECT_EQ(voice.target(), 0.0f);
    EXPECT_EQ(std::get<2>(voice.next_frame()), 0.0f);

    shared.publish_window({std::vector<float>(1500, 0.75f)}, shared.generation.load());
    voice.sync(shared, 48000.0f);
    EXPECT_EQ(voice.slot(voice.active_slot()).len, 1000u);   // cut to the slot
    float gain = 0.0f;
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < 290; ++i) std::tie(left, right, gain) = voice.next_frame();
    EXPECT_FLOAT_EQ(gain, 1.0f);   // 6 ms at 48000 Hz (288 steps, give or take rounding)
    EXPECT_FLOAT_EQ(left, 0.75f);
    EXPECT_FLOAT_EQ(right, 0.75f);   // one channel plays on both sides

    shared.end();
    voice.sync(shared, 48000.0f);
    for (int i = 0; i < 290; ++i) std::tie(left, right, gain) = voice.next_frame();
    EXPECT_EQ(gain, 0.0f);
}

TEST(VoiceMix, PlanarAndInterleavedBlocksGetTheSameMix) {
    // A stereo monitor window over a block that already holds 0.5 everywhere, and a preview
    // tone, mixed once into three planar channels and once into the same frames interleaved.
    constexpr std::size_t frames = 600;
    constexpr std::size_t channels = 3;
    auto mixed = [&](bool planar) {
        MonitorShared monitor;
        MonitorVoice monitor_voice(1000);
        PreviewShared preview;
        PreviewVoice preview_voice;
        monitor.start(1);
        monitor.publish_window({std::vector<float>(1000, 0.75f), std::vector<float>(1000, -0.25f)},
                               monitor.generation.load());
        preview.request(std::vector<double>{440.0});
        std::vector<float> block(frames * channels, 0.5f);
        if (planar)
            mix_voices(monitor_voice, monitor, preview_voice, preview, 48000.0f, frames, channels,
                       [&](std::size_t f, std::size_t c) -> float& { return block[c * frames + f]; });
        else
            mix_voices(monitor_voice, monitor, preview_voice, preview, 48000.0f, frames, channels,
                       [&](std::size_t f, std::size_t c) -> float& { return block[f * channels + c]; });
        std::vector<float> by_frame(frames * channels);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < channels; ++c)
                by_frame[f * channels + c] = planar ? block[c * frames + f] : block[f * channels + c];
        return by_frame;
    };
    const std::vector<float> planar = mixed(true);
    EXPECT_EQ(planar, mixed(false));
    // Past the fade-in the monitor's left plays on channel 0 and its right on the others, with
    // the same preview tone on every channel.
    const std::size_t f = frames - 1;
    const float tone = planar[f * channels] - 0.75f;
    EXPECT_NE(tone, 0.0f);
    EXPECT_FLOAT_EQ(planar[f * channels + 1], -0.25f + tone);
    EXPECT_FLOAT_EQ(planar[f * channels + 2], -0.25f + tone);
}

}  // namespace
