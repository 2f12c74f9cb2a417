/*
 * Runs `apply` on synthetic tones and checks what it is expected to do to them. `Take` holds a
 * matching set of tone, analysis and notes; its `shaped` returns a processed copy and its
 * `harmonics` measures a buffer through `source_spectra`, so the spectral tests compare levels
 * before and after. Tests of gain, dynamics and phases also compare the samples themselves.
 */
#include "zandrel_vocrest_render/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "sound_fixture.h"
#include "zandrel_vocrest_render/sound_spectra.h"

namespace {

using namespace zandrel_vocrest_render::sound;
using namespace sound_fixture;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SoundEditorSettings;

constexpr std::size_t length = 48000;

// An 8-harmonic tone on bin centres, its analysis and one note over the middle of it.
struct Take {
    AudioBuffer audio{{harmonic_tone(on_bin_f0, falling_amplitudes(8), length)}, rate};
    zandrel_vocrest_model::Frames frames = constant_f0(static_cast<float>(on_bin_f0), length);
    // Leaves 4096 samples at either end outside the note. `source_spectra` averages only frames
    // centred in notes, so the signal's edges hardly reach the means.
    std::vector<Note> notes{note(1, 4096, length - 4096)};
    zandrel_vocrest_render::TimeMap no_map;

    // Works on a copy, so one const `Take` can serve a whole table of cases without one case
    // affecting the next.
    AudioBuffer shaped(const SoundEditorSettings& settings, const SoundConfig& config = {}) const {
        AudioBuffer out = audio;
        apply(out, frames, notes, no_map, settings, config);
        return out;
    }
    std::vector<float> harmonics(const AudioBuffer& buffer) const {
        return source_spectra(buffer, frames, notes, {}, SoundConfig{}).harmonic_means;
    }
};

double rms(std::span<const float> samples) {
    double sum = 0.0;
    for (float v : samples) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// The comparison is exact, so even the rounding of a transform and its inverse would fail it.
// These settings must therefore bypass processing altogether.
TEST(SoundApplyTest, NeutralAndBypassedSettingsLeaveTheBufferBitForBit) {
    const Take take;
    SoundEditorSettings bypassed;
    bypassed.bypass = true;
    bypassed.gain_db = -12.0f;
    bypassed.harmonics_db[0] = 6.0f;
    bypassed.dynamics_pct = 50.0f;
    SoundEditorSettings envelope_off;
    // The level is set to a value that would be heard, which leaves the `enabled` flag as the one
    // thing that keeps the envelope from acting.
    envelope_off.amplitude_env.enabled = false;
    envelope_off.amplitude_env.start_level_pct = -80.0f;
    SoundEditorSettings neutral;
    for (const SoundEditorSettings* settings : {&neutral, &bypassed, &envelope_off})
        EXPECT_EQ(take.shaped(*settings).channels, take.audio.channels);
}

TEST(SoundApplyTest, SettingsMoveTheSpectrumTheWayTheyAsk) {
    const Take take;
    const std::vector<float> before = take.harmonics(take.audio);
    // 20 log10 of the leak-limited linear gain of a cut of `db`.
    const auto leaked = [](double db) { return 20.0 * std::log10(std::pow(10.0, db / 20.0) * 0.85 + 0.15); };
    struct Case {
        const char* name;
        std::function<void(SoundEditorSettings&)> edit;
        std::size_t harmonic;   // 1-based; the change is measured against harmonic 1
        double change_db;
    };
    // By `leaked`, a cut of 12 dB leaves 0.251 * 0.85 + 0.15 = 0.364, or -8.8 dB, and a cut of 100
    // dB stops near -16.5 dB. A boost of harmonic 1 is read at harmonic 3, where it appears as 0 -
    // 6 = -6 dB. The tone's fundamental is 187.5 Hz, so harmonic 8 lies at 1500 Hz and Brilliance
    // is expected to give 3 log2(1.5) = 1.75 dB there.
    const Case cases[] = {
        {"bar cut on harmonic 2", [](SoundEditorSettings& s) { s.harmonics_db[1] = -12.0f; }, 2, leaked(-12.0)},
        {"a deep cut stops at the leak", [](SoundEditorSettings& s) { s.harmonics_db[1] = -100.0f; }, 2, leaked(-100.0)},
        {"bar boost on harmonic 1", [](SoundEditorSettings& s) { s.harmonics_db[0] = 6.0f; }, 3, -6.0},
        {"EQ band of harmonic 3 (562.5 Hz)", [](SoundEditorSettings& s) { s.eq_db[30] = 6.0f; }, 3, 6.0},
        {"Odd/Even", [](SoundEditorSettings& s) { s.macros.odd_even_pct = 100.0f; }, 2, -12.0},
        {"Comb", [](SoundEditorSettings& s) { s.macros.comb_pct = 50.0f; }, 6, -3.0},
        {"Contour", [](SoundEditorSettings& s) { s.macros.contour_pct = 100.0f; }, 5, -1.0},
        {"Brilliance above 1 kHz", [](SoundEditorSettings& s) { s.macros.brilliance_pct = 100.0f; }, 8,
         3.0 * std::log2(1.5)},
        {"Spectrum envelope held", [](SoundEditorSettings& s) {
             s.spectrum_env.start_level_pct = 100.0f;
             // The take's 48000 samples last less than 10 s at any rate above 4800 Hz, so the rise
             // is never reached and the start level holds throughout.
             s.spectrum_env.rise_start_s = 10.0f;
             s.spectrum_env.rise_end_s = 11.0f;
         }, 4, -12.0},
        {"short list entries count as 0", [](SoundEditorSettings& s) {
             // Replaces the whole list by two entries and empties another, so reading either by a
             // fixed length would run past its end.
             s.harmonics_db = {0.0f, -12.0f};
             s.lo_register_db.clear();
         }, 2, leaked(-12.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundEditorSettings settings;
        c.edit(settings);
        const AudioBuffer out = take.shaped(settings);
        const std::vector<float> after = take.harmonics(out);
        const std::size_t k = c.harmonic - 1;
        // Taking harmonic 1 off on both sides removes any gain common to the whole frame, which
        // the compensation checked below may add.
        EXPECT_NEAR((after[k] - after[0]) - (before[k] - before[0]), c.change_db, 0.25);
        // Compensation keeps the frame's sum of harmonic amplitudes.
        double sum_before = 0.0, sum_after = 0.0;
        // Only the tone's own eight harmonics are summed, as the slots above them hold nothing but
        // leakage.
        for (std::size_t i = 0; i < 8; ++i) {
            sum_before += std::pow(10.0, before[i] / 20.0);
            sum_after += std::pow(10.0, after[i] / 20.0);
        }
        EXPECT_NEAR(20.0 * std::log10(sum_after / sum_before), 0.0, 0.25);
    }
}

TEST(SoundApplyTest, LevelChangesComeFromGainAndDynamics) {
    const Take take;
    SoundEditorSettings louder;
    louder.gain_db = 6.0f;
    const AudioBuffer out = take.shaped(louder);
    // 6 dB is a factor of 10^(6/20) = 10^0.3, about 1.995.
    EXPECT_NEAR(rms(out.channels[0]) / rms(take.audio.channels[0]), std::pow(10.0, 0.3), 1e-5);
    // Dynamics alone runs the spectral pass, which adds nothing but rounding; a 200 Hz tone
    // has four periods in every block, so all blocks sit at the reference and the law's offset
    // is all that changes.
    Take steady;
    steady.audio.channels[0] = harmonic_tone(200.0, falling_amplitudes(8), length);
    // The analysis is replaced together with the audio, since the spectral pass takes its
    // fundamental from the frames and not from the samples.
    steady.frames = constant_f0(200.0f, length);
    SoundEditorSettings expanded;
    expanded.dynamics_pct = 100.0f;
    const AudioBuffer dynamic = steady.shaped(expanded);
    // The law's offset at 100 % is -8.79 dB, a factor of about 0.363. Its slope plays no part when
    // every block sits at the reference level.
    const float gain = std::pow(10.0f, -8.79f / 20.0f);
    float worst = 0.0f;
    for (std::size_t i = 0; i < length; ++i)
        worst = std::max(worst, std::fabs(dynamic.channels[0][i] - steady.audio.channels[0][i] * gain));
    EXPECT_LT(worst, 1e-5f);
}

TEST(SoundApplyTest, AdditionsAboveTheContent) {
    const Take take;
    const std::vector<float> before = take.harmonics(take.audio);
    SoundConfig floor_only;
    floor_only.floor_enabled = true;
    // The tail is switched off so that anything new above the content can come only from the noise
    // floor.
    floor_only.tail_enabled = false;
    struct Case {
        const char* name;
        std::function<void(SoundEditorSettings&)> edit;
        bool in_note;
        bool adds;
        SoundConfig config = {};
    };
    // Harmonic 11 separates the two formant cases: after a shift up by an octave it corresponds to
    // place 5.5 of the old spectrum, inside the tone's eight harmonics, and after a shift down to
    // place 22, where there is nothing to bring in.
    const Case cases[] = {
        // Every gain is 0 dB, yet frames in notes receive tail partials above the content.
        {"Tonality makes a tail in notes", [](SoundEditorSettings& s) { s.macros.tonality_pct = 10.0f; }, true, true},
        {"no tail outside notes", [](SoundEditorSettings& s) { s.macros.tonality_pct = 10.0f; }, false, false},
        {"an octave's formant shift creates harmonics", [](SoundEditorSettings& s) { s.formant_cents = 1200.0f; },
         false, true},
        {"a downward shift creates none", [](SoundEditorSettings& s) { s.formant_cents = -1200.0f; }, false, false},
        {"a noise floor in notes", [](SoundEditorSettings& s) { s.harmonics_db[0] = -3.0f; }, true, true, floor_only},
        {"no noise floor outside notes", [](SoundEditorSettings& s) { s.harmonics_db[0] = -3.0f; }, false, false,
         floor_only},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundEditorSettings settings;
        c.edit(settings);
        Take shaped_take;
        if (!c.in_note) shaped_take.notes.clear();
        const AudioBuffer out = shaped_take.shaped(settings, c.config);
        // Measured with the notes of `take`, not those of `shaped_take`, which may have been
        // cleared. Without notes every mean would be NaN, the comparison below would be false, and
        // the cases that expect no addition would pass without testing anything.
        const std::vector<float> after = take.harmonics(out);
        // Harmonic 11 lies above the tone's eight; the tone alone leaves it at leakage level.
        EXPECT_EQ(after[10] - before[10] > 40.0f, c.adds) << before[10] << " -> " << after[10];
    }
}

TEST(SoundApplyTest, TinyWindowsEnd) {
    const Take take;
    SoundEditorSettings settings;
    // Both settings are away from neutral so that the spectral pass has work to do at these window
    // sizes.
    settings.harmonics_db[0] = -6.0f;
    settings.phases_pct = 50.0f;
    // Windows of zero, two, three and a negative number of samples lead to the smallest FFT sizes.
    // A quarter of a size below 4 is 0 in integers, so without the lower limit in `hop_for` the
    // frame loop would not advance.
    for (double seconds : {0.0, 2.0 / rate, 3.0 / rate, -1.0}) {
        SCOPED_TRACE(seconds);
        SoundConfig config;
        config.window_seconds = seconds;
        // The take's note starts at 4096, so with 4000 samples it lies wholly past the end of this
        // buffer.
        AudioBuffer short_take{{std::vector<float>(take.audio.channels[0].begin(), take.audio.channels[0].begin() + 4000)}, rate};
        apply(short_take, take.frames, take.notes, take.no_map, settings, config);
        EXPECT_EQ(short_take.channels[0].size(), 4000u);
        // An assertion rather than an expectation, so that the first bad value ends the test
        // instead of reporting thousands.
        for (float v : short_take.channels[0]) ASSERT_TRUE(std::isfinite(v));
    }
}

}  // namespace

namespace {

TEST(SoundApplyTest, EmphasisAndMagnitudesMoveTheNotesApartOrTogetherAndPhasesKeepTheLevels) {
    // Two notes that differ in their second harmonic by 20 log10(3) = 9.5 dB.
    Take take;
    auto& samples = take.audio.channels[0];
    samples = harmonic_tone(on_bin_f0, {0.4, 0.3}, length);
    const auto duller = harmonic_tone(on_bin_f0, {0.4, 0.1}, length);
    std::copy(duller.begin() + length / 2, duller.end(), samples.begin() + length / 2);
    // The tone changes at sample 24000. A frame of 4096 samples centred in the first note ends by
    // 22528, and one centred in the second starts at 24576 or later, so neither note's levels mix
    // the two tones.
    take.notes = {note(1, 4096, 20480), note(2, 26624, 43008)};
    // Gives how much stronger the second harmonic is against the first in note 1 than in note 2.
    // Each delta is taken from the mean of both notes, which cancels in the difference.
    const auto spread = [&](const AudioBuffer& audio) {
        const std::size_t first[] = {0}, second[] = {1};
        const auto a = source_spectra(audio, take.frames, take.notes, first, SoundConfig{}).harmonic_deltas;
        const auto b = source_spectra(audio, take.frames, take.notes, second, SoundConfig{}).harmonic_deltas;
        return (a[1] - a[0]) - (b[1] - b[0]);
    };
    const float before = spread(take.audio);
    EXPECT_NEAR(before, 20.0 * std::log10(3.0), 0.05);
    SoundEditorSettings emphasis;
    emphasis.emphasis_pct = 100.0f;   // factor 0.82: each note moves 82 % further from the mean
    // A factor of 0.82 scales the distance from the mean by 1.82, from 9.5 to about 17.4 dB;
    // below, 1 - 0.86 = 0.14 leaves about 1.3 dB.
    EXPECT_NEAR(spread(take.shaped(emphasis)), before * 1.82f, 1.0);
    emphasis.emphasis_pct = -100.0f;  // factor -0.86: most of the difference goes
    EXPECT_NEAR(spread(take.shaped(emphasis)), before * 0.14f, 1.0);

    // Magnitudes at 100 % pull every frame to its note's mean spectrum: one note over both
    // halves leaves them nearly alike.
    Take joined = take;
    joined.notes = {note(1, 4096, 43008)};
    SoundEditorSettings magnitudes;
    magnitudes.magnitudes_pct = 100.0f;
    // `spread` refers to `take`, so the result is still measured with two separate notes although
    // it was shaped as one.
    EXPECT_NEAR(spread(joined.shaped(magnitudes)), 0.0f, 1.5);

    // Phases turn each harmonic inside the notes but leave its level.
    SoundEditorSettings phases;
    phases.phases_pct = 100.0f;
    Take tone;
    tone.audio.channels[0] = harmonic_tone(on_bin_f0, falling_amplitudes(8), length, 1.0, 0.9);
    const AudioBuffer turned = tone.shaped(phases);
    const auto levels_before = tone.harmonics(tone.audio), levels_after = tone.harmonics(turned);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR(levels_after[k], levels_before[k], 0.3) << k;
    // The level check above would also pass if nothing had happened, so this one demands that the
    // samples did change. The ends are left out, 8192 samples on each side.
    float moved = 0.0f;
    for (std::size_t i = 8192; i < length - 8192; ++i)
        moved = std::max(moved, std::fabs(turned.channels[0][i] - tone.audio.channels[0][i]));
    EXPECT_GT(moved, 0.05f);
}

}  // namespace
