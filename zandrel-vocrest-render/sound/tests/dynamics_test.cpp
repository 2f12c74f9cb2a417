/*
 * Tests the level stages on short constant or alternating signals whose results can be worked out
 * by hand. The first test covers the laws that turn a percentage into a slope, an offset or an
 * emphasis factor; the others run the dynamics, the amplitude envelope and the output gain on
 * buffers and compare single samples. Most buffers run at 48000 Hz, so times in seconds turn into
 * round sample numbers.
 */
#include "zandrel_vocrest_render/sound_dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sound_fixture.h"
#include "zandrel_vocrest_math/units.h"

namespace {

using namespace zandrel_vocrest_render::sound;
using zandrel_vocrest_math::units::db_to_gain;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
using Points = std::vector<std::array<float, 3>>;

TEST(SoundDynamicsTest, DynamicsLawAndEmphasisCurve) {
    const SoundConfig config;
    const Points defaults(config.dynamics_points.begin(), config.dynamics_points.end());
    // The same points in the opposite order must give the same law, as the order of the list
    // carries no meaning.
    const Points reversed(defaults.rbegin(), defaults.rend());
    struct Case { const char* name; Points points; float percent; DynamicsLaw law; };
    // Each point is a percentage, a slope and an offset in dB. In the case with a NaN value the
    // whole middle point goes, so 50 lies three quarters of the way from -100 to 100: the slope is
    // -1 + 0.75 * 2 = 0.5 and the offset 2 - 0.75 * 4 = -1. A single usable point holds for every
    // percentage.
    const Case cases[] = {
        {"expands at 100", defaults, 100.0f, {2.01f, -8.79f}},
        {"compresses at -100", defaults, -100.0f, {-0.57f, 4.84f}},
        {"held past the last point", defaults, 250.0f, {2.01f, -8.79f}},
        {"middle", defaults, 0.0f, {0.0f, 0.0f}},
        {"reversed list reads as sorted", reversed, -100.0f, {-0.57f, 4.84f}},
        {"reversed list held at its bounds", reversed, 300.0f, {2.01f, -8.79f}},
        {"NaN point dropped", {{-100.0f, -1.0f, 2.0f}, {nan, 0.0f, 0.0f}, {100.0f, 1.0f, -2.0f}}, 0.0f, {0.0f, 0.0f}},
        {"NaN value dropped", {{-100.0f, -1.0f, 2.0f}, {0.0f, nan, 0.0f}, {100.0f, 1.0f, -2.0f}}, 50.0f, {0.5f, -1.0f}},
        {"one point", {{nan, 1.0f, 1.0f}, {10.0f, 3.0f, -3.0f}}, -50.0f, {3.0f, -3.0f}},
        {"nothing usable", {{nan, 1.0f, 1.0f}}, 50.0f, {0.0f, 0.0f}},
        {"NaN percent", defaults, nan, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DynamicsLaw law = dynamics_law(c.points, c.percent);
        EXPECT_NEAR(law.slope, c.law.slope, 1e-5);
        EXPECT_NEAR(law.offset_db, c.law.offset_db, 1e-5);
    }
    EXPECT_FLOAT_EQ(emphasis_factor(config.emphasis_curve, 100.0f), 0.82f);
    EXPECT_FLOAT_EQ(emphasis_factor(config.emphasis_curve, -150.0f), (-2.08f + -0.86f) / 2.0f);
    EXPECT_FLOAT_EQ(emphasis_factor(config.emphasis_curve, 500.0f), 1.02f);
    const std::array<float, 2> backwards[] = {{200.0f, 1.0f}, {nan, 5.0f}, {-200.0f, -1.0f}};
    // After sorting, 100 lies three quarters of the way from -200 to 200, so the factor is -1 +
    // 0.75 * 2 = 0.5; -900 is held to the first point.
    EXPECT_FLOAT_EQ(emphasis_factor(backwards, 100.0f), 0.5f);
    EXPECT_FLOAT_EQ(emphasis_factor(backwards, -900.0f), -1.0f);
}

TEST(SoundDynamicsTest, DynamicsGivesOneLevelItsOffsetAndLeavesEmptyBuffersAlone) {
    const SoundConfig config;
    // Alternating ±0.5: every block of 960 samples has the same level.
    std::vector<float> samples(9600);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 == 0 ? 0.5f : -0.5f;
    AudioBuffer audio{{samples, samples}, 48000};
    apply_dynamics(audio, 100.0f, config);
    // Equal blocks all sit at the reference level, so only the offset acts: 0.5 * 0.363 = 0.18.
    const float expected = 0.5f * db_to_gain(-8.79f);
    for (const auto& channel : audio.channels)
        for (std::size_t i = 0; i < channel.size(); ++i) ASSERT_NEAR(std::fabs(channel[i]), expected, 1e-6) << i;

    // A quiet block far below the reference is a pause and keeps its level.
    std::vector<float> paused = samples;
    // A factor of 1e-4 puts the first block 80 dB below the rest.
    for (std::size_t i = 0; i < 960; ++i) paused[i] *= 1e-4f;
    AudioBuffer with_pause{{paused}, 48000};
    apply_dynamics(with_pause, 100.0f, config);
    EXPECT_FLOAT_EQ(with_pause.channels[0][0], paused[0]);

    // Dynamics set on buffers without samples: no block, nothing read, nothing changed.
    AudioBuffer no_channel{{}, 48000};
    // Two kinds of empty buffer: one without channels, and one whose channels hold no samples.
    AudioBuffer empty_channels{{{}, {}}, 48000};
    apply_dynamics(no_channel, 100.0f, config);
    apply_dynamics(empty_channels, -100.0f, config);
    EXPECT_TRUE(no_channel.channels.empty());
    EXPECT_TRUE(empty_channels.channels[0].empty());
    // A block length of 0 seconds is one sample.
    SoundConfig tiny = config;
    tiny.dynamics_frame_seconds = 0.0;
    AudioBuffer short_buffer{{{0.5f, -0.5f, 0.5f}}, 48000};
    apply_dynamics(short_buffer, 100.0f, tiny);
    // All three one-sample blocks have the same magnitude, so each gets the offset alone and keeps
    // its sign.
    EXPECT_NEAR(short_buffer.channels[0][1], -expected, 1e-6);
}

TEST(SoundDynamicsTest, AmplitudeEnvelopeActsOnSoundingNotesOnly) {
    const SoundConfig config;
    zandrel_vocrest_model::SynthEnvelope envelope;
    // -50 % is expected to start the note at half its amplitude.
    envelope.start_level_pct = -50.0f;
    envelope.rise_start_s = 0.01f;   // 480 samples
    envelope.rise_end_s = 0.02f;     // 960 samples
    struct Case { const char* name; void (*edit)(Note&); bool shaped; };
    const Case cases[] = {
        {"active note", [](Note&) {}, true},
        {"activated potential note", [](Note& n) { n.kind = NoteKind::potential; n.edits.assignment.activated = true; }, true},
        {"muted note", [](Note& n) { n.edits.muted = true; }, false},
        {"deactivated note", [](Note& n) { n.edits.assignment.activated = false; }, false},
        {"potential note", [](Note& n) { n.kind = NoteKind::potential; }, false},
        {"silent note", [](Note& n) { n.kind = NoteKind::silent; }, false},
    };
    const zandrel_vocrest_render::TimeMap no_map;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The note runs from sample 1000 past the end of the buffer.
        std::vector<Note> notes{sound_fixture::note(1, 1000, 5000)};
        // Each case changes the kind or the edits of an otherwise equal note, so these alone
        // decide whether the envelope acts.
        c.edit(notes[0]);
        AudioBuffer audio{{std::vector<float>(3000, 1.0f)}, 48000};
        apply_amplitude_envelope(audio, notes, no_map, envelope, config);
        const auto& out = audio.channels[0];
        // The sample just before the note must stay untouched, whether or not the note is shaped.
        EXPECT_EQ(out[999], 1.0f);
        if (c.shaped) {
            EXPECT_FLOAT_EQ(out[1000], 0.5f);
            // Times count from the note's start at 1000: the level holds until 1000 + 480 = 1480,
            // the rise is halfway at 1720 and full level is back at 1960.
            EXPECT_FLOAT_EQ(out[1480], 0.5f);
            // The remaining cut falls with the power 2.5 of the distance still to go: 1 - 0.5 *
            // 0.177 = 0.912.
            const float mid = 1.0f - 0.5f * std::pow(0.5f, 2.5f);   // halfway up the rise
            EXPECT_NEAR(out[1720], mid, 1e-5);
            EXPECT_EQ(out[1960], 1.0f);
        } else {
            EXPECT_EQ(out[1000], 1.0f);
        }
    }
    // A start point times the envelope from the musical start; a boost reaches +12 dB at 100 %.
    std::vector<Note> notes{sound_fixture::note(1, 0, 2000)};
    // The rise now runs from 500 + 480 = 980 to 500 + 960 = 1460. Samples ahead of the start point
    // already have the start level, as sample 0 shows.
    notes[0].analysed.start_point = 500;
    envelope.start_level_pct = 100.0f;
    AudioBuffer audio{{std::vector<float>(2000, 1.0f)}, 48000};
    apply_amplitude_envelope(audio, notes, no_map, envelope, config);
    EXPECT_FLOAT_EQ(audio.channels[0][0], db_to_gain(12.0f));
    EXPECT_FLOAT_EQ(audio.channels[0][980], db_to_gain(12.0f));
    EXPECT_EQ(audio.channels[0][1460], 1.0f);
}

TEST(SoundDynamicsTest, OutputGain) {
    AudioBuffer audio{{{0.25f, -0.5f}, {1.0f, 0.0f}}, 48000};
    const AudioBuffer before = audio;
    apply_output_gain(audio, 0.0f);
    // Exact equality: a gain of 0 dB must not change a single bit.
    EXPECT_EQ(audio.channels, before.channels);
    apply_output_gain(audio, 6.0f);
    EXPECT_FLOAT_EQ(audio.channels[0][1], -0.5f * std::pow(10.0f, 0.3f));
    apply_output_gain(audio, -200.0f);
    // A gain this low is expected to give exactly 0, where a plain factor of 1e-10 would leave a
    // tiny remainder.
    EXPECT_EQ(audio.channels[1][0], 0.0f);
}

}  // namespace
