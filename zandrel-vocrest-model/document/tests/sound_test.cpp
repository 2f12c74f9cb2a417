/*
 * Checks what sound editor settings count as a change, how an envelope's level moves in time,
 * where the equaliser bands lie, and what an upgrade does to settings of older versions. Each test
 * builds its own settings and alters a few fields. It then reads the derived answers, or calls
 * `upgrade`, which works in place, and compares the fields afterwards. NaN appears on purpose,
 * because it must count as a change and not slip through comparisons.
 */
#include "zandrel_vocrest_model/sound.h"
#include "zandrel_vocrest_math/numeric.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zandrel_vocrest_model {
namespace {

using zandrel_vocrest_math::numeric::nan_f;

TEST(SoundEditorSettingsTest, WhatCountsAsAChange) {
    struct Case {
        const char* name;
        void (*edit)(SoundEditorSettings&);
        bool identity;
        bool spectral;
    };
    // The two answers are independent. Bypass makes the settings an identity, yet
    // `spectral_active` still reports the equaliser band set beneath it. A level set in a disabled
    // envelope, or a rise time changed alone, changes nothing. The NaN rows guard against tests
    // built on `<` or `>`, which are false for NaN and would take it for no change.
    const Case cases[] = {
        {"default", [](SoundEditorSettings&) {}, true, false},
        {"gain only", [](SoundEditorSettings& s) { s.gain_db = -3.0f; }, false, false},
        {"bypass wins", [](SoundEditorSettings& s) { s.bypass = true; s.gain_db = 6.0f; s.eq_db[3] = 2.0f; }, true, true},
        {"disabled envelope", [](SoundEditorSettings& s) { s.spectrum_env = {false, -50.0f, 0.0f, 0.5f}; }, true, false},
        {"spectrum envelope", [](SoundEditorSettings& s) { s.spectrum_env.start_level_pct = -50.0f; }, false, true},
        {"formant envelope", [](SoundEditorSettings& s) { s.formant_env.start_level_pct = -50.0f; }, false, true},
        {"amplitude envelope", [](SoundEditorSettings& s) { s.amplitude_env.start_level_pct = -50.0f; }, false, false},
        {"NaN in a list", [](SoundEditorSettings& s) { s.formant_band_cents[63] = nan_f; }, false, true},
        {"NaN macro", [](SoundEditorSettings& s) { s.macros.comb_pct = nan_f; }, false, true},
        {"rise times alone", [](SoundEditorSettings& s) { s.amplitude_env.rise_end_s = 2.0f; }, true, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SoundEditorSettings settings;
        row.edit(settings);
        EXPECT_EQ(settings.is_identity(), row.identity);
        EXPECT_EQ(settings.spectral_active(), row.spectral);
    }
}

TEST(SoundEditorSettingsTest, NanMakesSettingsUnequal) {
    SoundEditorSettings a;
    a.phases_pct = nan_f;
    // One NaN field makes an object unequal to itself, so equality must not take a shortcut by
    // comparing addresses.
    EXPECT_FALSE(a == a);
    EXPECT_EQ(SoundEditorSettings{}, SoundEditorSettings{});
}

TEST(SynthEnvelopeTest, LevelAt) {
    const SynthEnvelope envelope{true, -100.0f, 0.2f, 0.7f};
    EXPECT_EQ(envelope.level_at(0.1f, 1.0f), -100.0f);
    EXPECT_EQ(envelope.level_at(0.2f, 1.0f), -100.0f);
    EXPECT_EQ(envelope.level_at(0.7f, 1.0f), 0.0f);
    EXPECT_EQ(envelope.level_at(3.0f, 1.0f), 0.0f);
    // 0.45 s is halfway through the rise from 0.2 to 0.7 s, so -100 has come up to -50. With 2 as
    // the second argument the same moment gives -25.
    EXPECT_NEAR(envelope.level_at(0.45f, 1.0f), -50.0f, 1e-4);
    EXPECT_NEAR(envelope.level_at(0.45f, 2.0f), -25.0f, 1e-4);
}

TEST(SoundEditorSettingsTest, EqBandFrequencies) {
    // Bands are a semitone apart around band 26, so band b lies at 440 * 2^((b - 26) / 12): band 0
    // is 26 semitones below, band 84 is 58 above.
    EXPECT_EQ(eq_band_hz(26), 440.0);
    EXPECT_NEAR(eq_band_hz(0), 97.9989, 1e-3);
    EXPECT_NEAR(eq_band_hz(84), 12543.85, 1e-2);
}

TEST(SoundEditorSettingsTest, UpgradeMigratesOldVersions) {
    SoundEditorSettings v1;
    v1.version = 1;
    v1.emphasis_pct = v1.magnitudes_pct = v1.phases_pct = 100.0f;
    v1.eq_db[5] = 2.0f;
    const std::vector<float> eq = v1.eq_db;
    v1.upgrade();
    EXPECT_EQ(v1.version, 2u);
    EXPECT_EQ(v1.emphasis_pct, 0.0f);
    EXPECT_EQ(v1.magnitudes_pct, 0.0f);
    EXPECT_EQ(v1.phases_pct, 0.0f);
    EXPECT_EQ(v1.eq_db, eq);   // 85 bands already: not resampled

    SoundEditorSettings zeros;
    zeros.version = 0;
    zeros.eq_db = {0.0f, 0.0f, 0.0f, 0.0f};
    zeros.upgrade();
    EXPECT_EQ(zeros.eq_db, std::vector<float>(85, 0.0f));
}

TEST(SoundEditorSettingsTest, UpgradeResamplesATwoPointEqCurve) {
    SoundEditorSettings settings;
    settings.version = 0;
    const float a = -6.0f, b = 12.0f;
    settings.eq_db = {a, b};
    settings.upgrade();
    ASSERT_EQ(settings.eq_db.size(), 85u);
    for (int j = 0; j < 85; ++j) {
        SCOPED_TRACE(j);
        // The old curve's points span 50 Hz to 50 * 320 = 16000 Hz, evenly in log frequency. Band
        // 26 gives t = ln(8.8) / ln(320), about 0.377, so about 0.79 dB. The bands stay inside
        // that span, so the clamp does not act here.
        const double t = std::clamp(std::log(eq_band_hz(j) / 50.0) / std::log(320.0), 0.0, 1.0);
        EXPECT_NEAR(settings.eq_db[j], a + (b - a) * t, 1e-4);
    }
}

TEST(SoundEditorSettingsTest, UpgradeNormalisesListLengthsOfCurrentSettings) {
    SoundEditorSettings settings;
    settings.harmonics_db.assign(70, 1.0f);
    settings.lo_register_db.assign(10, 2.0f);
    settings.eq_db.assign(90, 3.0f);
    settings.emphasis_pct = 40.0f;
    // Settings already at the default version still get their lists cut or padded with zeros to
    // the fixed lengths, but the percentage reset seen for version 1 must not touch them.
    settings.upgrade();
    EXPECT_EQ(settings.harmonics_db, std::vector<float>(64, 1.0f));
    ASSERT_EQ(settings.lo_register_db.size(), 64u);
    EXPECT_EQ(settings.lo_register_db[9], 2.0f);
    EXPECT_EQ(settings.lo_register_db[10], 0.0f);
    EXPECT_EQ(settings.eq_db, std::vector<float>(85, 3.0f));
    EXPECT_EQ(settings.emphasis_pct, 40.0f);
}

}  // namespace
}  // namespace zandrel_vocrest_model
