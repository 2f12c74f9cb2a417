/*
 * Checks the values a `Context` derives from notes, settings and configuration when it is built:
 * the median pitch, the noise floor and the tail profile. The helpers `fft_size_for` and `eq_db`
 * are tested directly. No audio is involved; the frames are empty and most cases are rows of a
 * table.
 */
#include "zandrel_vocrest_render/sound_context.h"

#include <gtest/gtest.h>

#include <limits>

#include "sound_fixture.h"

namespace {

using namespace zandrel_vocrest_render::sound;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SoundEditorSettings;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(SoundContextTest, MedianPitchAndFftSize) {
    const zandrel_vocrest_model::Frames frames;
    const zandrel_vocrest_render::TimeMap no_map;
    const SoundEditorSettings settings;
    const SoundConfig config;
    struct Case { const char* name; std::vector<float> cents; float median; };
    // Pitches that are not finite are left out before the median is taken: {5000, NaN, 7000, 5500}
    // becomes 5000, 5500, 7000 and gives 5500. With nothing left the result is 6000 cents.
    const Case cases[] = {
        {"no notes", {}, 6000.0f},
        {"no finite pitch", {nan, std::numeric_limits<float>::infinity()}, 6000.0f},
        {"even count takes the upper middle", {6200.0f, 6000.0f}, 6200.0f},
        {"odd count", {5000.0f, nan, 7000.0f, 5500.0f}, 5500.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Note> notes;
        for (float cents : c.cents) notes.push_back(sound_fixture::note(notes.size() + 1, 0, 100, cents));
        EXPECT_EQ(Context(frames, notes, no_map, settings, config, 48000).median_cents, c.median);
    }
    // Edited pitch: the pitch offset counts.
    std::vector<Note> moved{sound_fixture::note(1, 0, 100, 6000.0f)};
    moved[0].edits.pitch_offset_cents = 150.0f;
    EXPECT_EQ(Context(frames, moved, no_map, settings, config, 48000).median_cents, 6150.0f);

    // The window length in samples is rounded up to a power of two: 0.0427 s is 2049.6 samples at
    // 48000 Hz, just past 2048, and so 4096, but 1883 samples at 44100 Hz, and so 2048. Zero,
    // negative and NaN lengths give 1, and a huge one is held at `max_fft_size`.
    EXPECT_EQ(fft_size_for(0.0427, 48000), 4096u);
    EXPECT_EQ(fft_size_for(0.0427, 44100), 2048u);
    EXPECT_EQ(fft_size_for(0.0427, 96000), 8192u);
    EXPECT_EQ(fft_size_for(0.0, 48000), 1u);
    EXPECT_EQ(fft_size_for(-1.0, 48000), 1u);
    EXPECT_EQ(fft_size_for(std::numeric_limits<double>::quiet_NaN(), 48000), 1u);
    EXPECT_EQ(fft_size_for(3.0 / 48000.0, 48000), 4u);
    EXPECT_EQ(fft_size_for(1e12, 48000), max_fft_size);
}

TEST(SoundContextTest, NoiseFloorAndTailFollowTheSettings) {
    const zandrel_vocrest_model::Frames frames;
    const zandrel_vocrest_render::TimeMap no_map;
    SoundConfig config;
    config.floor_enabled = true;
    struct Case {
        const char* name;
        void (*edit)(SoundEditorSettings&);
        std::optional<float> floor;
        // Points into `config` above, which must outlive the table; null means that no tail is
        // expected.
        const TailProfile* tail;
    };
    // Where several settings ask for a floor, the highest is expected: a bar alone gives -93 dB
    // and a formant shift -87 dB, and both together -87 dB. A formant shift also takes away the
    // tail of a bar edit, but not the one that phases bring.
    const Case cases[] = {
        {"defaults", [](SoundEditorSettings&) {}, std::nullopt, nullptr},
        {"dynamics only", [](SoundEditorSettings& s) { s.dynamics_pct = 40.0f; }, std::nullopt, nullptr},
        {"one EQ band", [](SoundEditorSettings& s) { s.eq_db[10] = 3.0f; }, -112.0f, nullptr},
        {"bar and formant shift",
         [](SoundEditorSettings& s) {
             s.harmonics_db[2] = -6.0f;
             s.formant_cents = 100.0f;
         },
         -87.0f, nullptr},
        {"a bar alone", [](SoundEditorSettings& s) { s.harmonics_db[2] = -6.0f; }, -93.0f, &config.tail_harmonic_edit},
        {"phases with a formant shift",
         [](SoundEditorSettings& s) {
             s.phases_pct = 10.0f;
             s.formant_cents = 100.0f;
         },
         -87.0f, &config.tail_magnitudes_phases},
        {"formant shift alone", [](SoundEditorSettings& s) { s.formant_cents = 100.0f; }, -87.0f, nullptr},
        {"NaN counts as set", [](SoundEditorSettings& s) { s.magnitudes_pct = nan; }, -93.0f,
         &config.tail_magnitudes_phases},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundEditorSettings settings;
        c.edit(settings);
        const Context context(frames, {}, no_map, settings, config, 48000);
        EXPECT_EQ(context.floor_db, c.floor);
        EXPECT_EQ(context.tail.has_value(), c.tail != nullptr);
        // Compared only when both are present, so a missing tail fails the line above and is not
        // dereferenced here.
        if (c.tail && context.tail) EXPECT_EQ(*context.tail, *c.tail);
    }
    SoundConfig off;
    SoundEditorSettings bar;
    bar.harmonics_db[0] = 3.0f;
    off.tail_enabled = false;
    const Context without(frames, {}, no_map, bar, off, 48000);
    EXPECT_FALSE(without.floor_db);   // the floor is off by default
    EXPECT_FALSE(without.tail);
}

TEST(SoundContextTest, EqBandOfAFrequency) {
    std::vector<float> bands(85);
    // Each band holds its own index, so the returned value tells which band was chosen.
    for (std::size_t j = 0; j < bands.size(); ++j) bands[j] = static_cast<float>(j);
    EXPECT_EQ(eq_db(bands, 440.0f), 26.0f);
    EXPECT_EQ(eq_db(bands, 98.0f), 0.0f);
    EXPECT_EQ(eq_db(bands, 20.0f), 0.0f);
    EXPECT_EQ(eq_db(bands, 20000.0f), 84.0f);
    // 453 Hz is MIDI 69.504, which rounds to 70 and gives band 70 - 43 = 27. Frequencies beyond
    // the ends are held to the first or last band: 20 Hz reads band 0 and 20000 Hz band 84.
    EXPECT_EQ(eq_db(bands, 453.0f), 27.0f);   // just above the half semitone
    EXPECT_EQ(eq_db(bands, 0.0f), 0.0f);
    EXPECT_EQ(eq_db(bands, -5.0f), 0.0f);
    EXPECT_EQ(eq_db(bands, nan), 0.0f);
    const std::vector<float> ten(10, 5.0f);
    // Band 26 lies past a list of ten and counts as 0, while 100 Hz rounds to MIDI 43 and reads
    // band 0.
    EXPECT_EQ(eq_db(ten, 440.0f), 0.0f);
    EXPECT_EQ(eq_db(ten, 100.0f), 5.0f);
}

}  // namespace
