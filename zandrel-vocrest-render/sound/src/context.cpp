/*
 * Turns the settings and notes of a source into the fixed numbers that its sound processing works
 * with. The constructor first derives the FFT size and the median pitch, then works out which
 * kinds of edit are present and picks the noise floor and tail profile from that. The EQ lookup is
 * independent of the context and maps a frequency to a semitone band.
 */
#include "zandrel_vocrest_render/sound_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::sound {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::SoundEditorSettings;

namespace {

bool nonzero(float v) { return !(v == 0.0f); }   // NaN counts as set

bool any_nonzero(std::span<const float> values) { return std::any_of(values.begin(), values.end(), nonzero); }

// Notes without a finite pitch are left out before sorting. For an even count the upper middle
// value is taken: of 5000, 6000, 6200 and 7000 it is 6200.
float median_edited_cents(std::span<const zandrel_vocrest_model::Note> notes) {
    std::vector<float> pitches;
    pitches.reserve(notes.size());
    for (const auto& note : notes) {
        const float cents = note.edited_centre_cents();
        if (std::isfinite(cents)) pitches.push_back(cents);
    }
    if (pitches.empty()) return 6000.0f;
    numeric::sort_total<float>(pitches);
    return pitches[pitches.size() / 2];
}

}  // namespace

// With the default window of 0.0427 s, 48 kHz gives just over 2048 samples and so a size of 4096,
// while 44.1 kHz gives about 1883 and so 2048.
std::size_t fft_size_for(double window_seconds, std::uint32_t sample_rate) {
    const auto n = numeric::saturating_cast<std::size_t>(static_cast<double>(sample_rate) * window_seconds);
    if (n <= 1) return 1;
    // This test must precede `std::bit_ceil`, whose behaviour is undefined when the result does
    // not fit the type.
    if (n >= max_fft_size) return max_fft_size;
    return std::bit_ceil(n);
}

Context::Context(const zandrel_vocrest_model::Frames& analysis_, std::span<const zandrel_vocrest_model::Note> notes_,
                 const TimeMap& time_map_, const SoundEditorSettings& settings_, const SoundConfig& config_,
                 std::uint32_t sample_rate_)
    : analysis(analysis_), notes(notes_), time_map(time_map_), settings(settings_), config(config_),
      fft_size(fft_size_for(config_.window_seconds, sample_rate_)), sample_rate(sample_rate_),
      median_cents(median_edited_cents(notes_)) {
    // The settings without the EQ and dynamics: what decides whether harmonics are edited.
    SoundEditorSettings harmonic_part = settings;
    // The clearing is done on a copy, because `settings` is borrowed and is read again below for
    // the EQ.
    std::fill(harmonic_part.eq_db.begin(), harmonic_part.eq_db.end(), 0.0f);
    harmonic_part.eq_below_db = 0.0f;
    harmonic_part.dynamics_pct = 0.0f;
    const bool harmonics_edited = harmonic_part.spectral_active();
    const bool formant_moved = nonzero(settings.formant_cents) || any_nonzero(settings.formant_band_cents);
    const bool eq_edited = nonzero(settings.eq_below_db) || any_nonzero(settings.eq_db);

    // Harmonic edits take precedence over EQ edits. With the default numbers they give -93 dB, or
    // -87 dB when formants are moved too, and EQ alone gives -112 dB.
    if (config.floor_enabled) {
        if (harmonics_edited)
            floor_db = config.floor_db_below_peak + (formant_moved ? config.floor_formant_extra_db : 0.0f);
        else if (eq_edited)
            floor_db = config.floor_eq_db_below_peak;
    }
    // Magnitude or phase edits choose their profile even when formants are moved, whereas other
    // harmonic edits get a tail only if formants stay put.
    if (config.tail_enabled) {
        if (nonzero(settings.magnitudes_pct) || nonzero(settings.phases_pct))
            tail = config.tail_magnitudes_phases;
        else if (!formant_moved && harmonics_edited)
            tail = config.tail_harmonic_edit;
    }
}

float eq_db(std::span<const float> bands, float hz) {
    // Written as a negation so that NaN also returns 0 and never reaches the logarithm.
    if (!(hz > 0.0f)) return 0.0f;
    const double midi = 69.0 + 12.0 * std::log2(static_cast<double>(hz) / 440.0);
    // 440 Hz is note 69 and so band 26; 50 Hz rounds to note 31, which would be band -12 and is
    // held at 0.
    const auto band = numeric::clamp<std::int64_t>(numeric::round_to<std::int64_t>(midi) - 43, 0, 84);
    return static_cast<std::size_t>(band) < bands.size() ? bands[static_cast<std::size_t>(band)] : 0.0f;
}

}  // namespace zandrel_vocrest_render::sound
