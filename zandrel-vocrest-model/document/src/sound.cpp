/*
 * Computes equalizer band frequencies and envelope levels, tells whether sound settings change
 * anything, and converts settings of an older version. The activity tests treat zero as neutral
 * for every value they look at, which holds for old settings only after upgrade() has shifted
 * their percentages to that convention. The equalizer conversion in upgrade() uses the band
 * frequencies computed here.
 */
#include "zandrel_vocrest_model/sound.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_model {

// Twelve bands make an octave and band 26 lies at 440 Hz, so band 14 is 220 Hz and band 38 is 880
// Hz.
double eq_band_hz(std::int32_t band) {
    return 440.0 * std::pow(2.0, (static_cast<double>(band) - 26.0) / 12.0);
}

// The level falls from the start level to zero between the two times. With a start level of 50,
// times 0 and 2 s and exponent 2, t = 1 gives 50 * 0.5^2 = 12.5.
float SynthEnvelope::level_at(float t, float exponent) const {
    if (t <= rise_start_s) return start_level_pct;
    if (t >= rise_end_s) return 0.0f;
    const float f = (t - rise_start_s) / zandrel_vocrest_math::numeric::nan_max(rise_end_s - rise_start_s, 0.000001f);
    return start_level_pct * std::pow(1.0f - f, exponent);
}

namespace {

bool any_nonzero(const std::vector<float>& values) {
    // `!(v == 0)` so that NaN counts as a change.
    return std::any_of(values.begin(), values.end(), [](float v) { return !(v == 0.0f); });
}

bool nonzero(float v) { return !(v == 0.0f); }

}  // namespace

// An envelope counts only when it is enabled and starts away from zero. Gain and the amplitude
// envelope are left to is_identity().
bool SoundEditorSettings::spectral_active() const {
    return nonzero(emphasis_pct) || nonzero(dynamics_pct) || nonzero(below_db) || nonzero(above_db) ||
           any_nonzero(harmonics_db) || any_nonzero(lo_register_db) || any_nonzero(hi_register_db) ||
           any_nonzero(eq_db) || nonzero(eq_below_db) || nonzero(macros.brilliance_pct) ||
           nonzero(macros.contour_pct) || nonzero(macros.odd_even_pct) || nonzero(macros.comb_pct) ||
           nonzero(macros.tonality_pct) || nonzero(formant_cents) || any_nonzero(formant_band_cents) ||
           (spectrum_env.enabled && nonzero(spectrum_env.start_level_pct)) ||
           (formant_env.enabled && nonzero(formant_env.start_level_pct)) || nonzero(magnitudes_pct) ||
           nonzero(phases_pct);
}

bool SoundEditorSettings::is_identity() const {
    if (bypass) return true;
    if (nonzero(gain_db)) return false;
    if (amplitude_env.enabled && nonzero(amplitude_env.start_level_pct)) return false;
    return !spectral_active();
}

void SoundEditorSettings::upgrade() {
    // The version test keeps the percentages from being converted twice. An old emphasis of 100
    // becomes 0, and an old magnitude of 70 becomes 30.
    if (version < 2) {
        emphasis_pct = emphasis_pct - 100.0f;
        magnitudes_pct = 100.0f - magnitudes_pct;
        phases_pct = 100.0f - phases_pct;
        if (eq_db.size() != eq_bands) {
            std::vector<float> bands(eq_bands, 0.0f);
            // An empty list has no nonzero value and so skips the resampling, where n - 1 would
            // wrap around.
            if (any_nonzero(eq_db)) {
                // The old list is a curve of n points spaced evenly in log frequency from
                // 50 Hz (point 0) to 16 kHz (point n - 1).
                constexpr double ln_50 = 3.912023005428146;
                constexpr double ln_320 = 5.768320995793772;   // ln(16000 / 50)
                const std::size_t n = eq_db.size();
                const double last = static_cast<double>(n - 1);
                for (std::size_t j = 0; j < eq_bands; ++j) {
                    const double f = eq_band_hz(static_cast<std::int32_t>(j));
                    // The clamp holds bands outside the old range at its end points and keeps both
                    // indexes valid. With n = 11, the 440 Hz band falls at p of about 3.77, so it
                    // mixes about 23% of point 3 with 77% of point 4.
                    const double p = zandrel_vocrest_math::numeric::clamp(
                        (std::log(f) - ln_50) / ln_320 * last, 0.0, last);
                    const auto i = zandrel_vocrest_math::numeric::floor_to<std::size_t>(p);
                    const std::size_t i1 = std::min(i + 1, n - 1);
                    const float frac = static_cast<float>(p - static_cast<double>(i));
                    bands[j] = eq_db[i] + frac * (eq_db[i1] - eq_db[i]);
                }
            }
            eq_db = std::move(bands);
        }
        version = 2;
    }
    // Done for every version, so short lists are padded with neutral zeros and long ones cut.
    harmonics_db.resize(harmonic_bars, 0.0f);
    lo_register_db.resize(harmonic_bars, 0.0f);
    hi_register_db.resize(harmonic_bars, 0.0f);
    formant_band_cents.resize(harmonic_bars, 0.0f);
    eq_db.resize(eq_bands, 0.0f);
}

}  // namespace zandrel_vocrest_model
