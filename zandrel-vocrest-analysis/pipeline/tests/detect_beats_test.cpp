// Deferred beat detection: the tempo section of the detection settings reaches the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zandrel_vocrest_analysis/detect_beats.h"

namespace za = zandrel_vocrest_analysis;

TEST(DetectBeatsTest, UsesTheTempoSectionOfTheSettings) {
    // Clicks at 120 BPM for 10 s.
    std::vector<float> clicks(441000, 0.0f);
    // 22050 samples at 44100 Hz are 0.5 s, which gives 120 BPM. The bound keeps each 1000-sample
    // click inside the buffer, so 19 clicks fit.
    for (std::size_t at = 22050; at + 1000 < clicks.size(); at += 22050)
        for (std::size_t i = 0; i < 1000; ++i)
            clicks[at + i] = 0.6f * std::exp(-static_cast<float>(i) / 200.0f) * std::sin(0.1425f * static_cast<float>(i));
    const std::vector<zandrel_vocrest_model::Event> onsets(8);
    za::DetectConfig config;
    // With the neural tracker off, the beats come from the onset tracker, as the name checked
    // below shows.
    config.tempo.neural.enabled = false;
    const auto beats = za::detect_beats(clicks, 44100, onsets, config);
    ASSERT_TRUE(beats.has_value());
    EXPECT_EQ(beats->tracker, "onset");
    EXPECT_EQ(beats, za::tempo::detect_beats_audio(clicks, 44100, onsets, config.tempo));
    // Nine onsets are now required and only eight are passed, so no beats come back.
    config.tempo.min_onsets = 9;
    EXPECT_FALSE(za::detect_beats(clicks, 44100, onsets, config).has_value());
}
