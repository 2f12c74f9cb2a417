// The Sound Editor settings of one source: harmonic bars, EQ, macros, formant shift, synth
// envelopes, resynthesis, emphasis, dynamics and gain. The defaults change nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
namespace zandrel_vocrest_model {

/// The current layout version of stored settings.
inline constexpr std::uint32_t sound_settings_version = 2;
/// Length of the per-harmonic lists.
inline constexpr std::size_t harmonic_bars = 64;
/// Number of EQ bands; band j is MIDI note `eq_low_midi` + j.
inline constexpr std::size_t eq_bands = 85;
inline constexpr int eq_low_midi = 43;
/// Lowest and highest dB that a harmonic bar or EQ band may hold.
inline constexpr float bar_min_db = -140.0f;
inline constexpr float bar_max_db = 24.0f;

/// Centre frequency of EQ band `band` in Hz: 440·2^((band − 26)/12). Does not follow the
/// document's reference pitch.
double eq_band_hz(std::int32_t band);

/// The macro sliders under the Harmonics, Lo, Hi and EQ areas, percent.
struct HarmonicMacros {
    float brilliance_pct = 0.0f;
    float contour_pct = 0.0f;
    float odd_even_pct = 0.0f;
    float comb_pct = 0.0f;
    float tonality_pct = 0.0f;

    friend bool operator==(const HarmonicMacros&, const HarmonicMacros&) = default;
};

/// The envelope of a Synth area: `start_level_pct` held from the note's start until
/// `rise_start_s`, then a rise to neutral (0) at `rise_end_s`, neutral after that.
struct SynthEnvelope {
    bool enabled = true;
    float start_level_pct = 0.0f;   // 0 neutral, -100 the bottom, 100 the top
    float rise_start_s = 0.0f;
    float rise_end_s = 0.5f;

    /// The level at `t` seconds after the note's start, in percent. Ignores `enabled`.
    float level_at(float t, float exponent) const;

    friend bool operator==(const SynthEnvelope&, const SynthEnvelope&) = default;
};

/// Every Sound Editor setting of one source. A default-made value is current (version 2) and
/// changes nothing; a stored value keeps the list lengths it was read with until `upgrade`.
/// Equality compares every field, floats by value (a NaN makes two settings unequal).
struct SoundEditorSettings {
    std::uint32_t version = sound_settings_version;
    bool bypass = false;
    float emphasis_pct = 0.0f;   // -200 to 200
    float dynamics_pct = 0.0f;   // -100 to 100
    float gain_db = 0.0f;
    float below_db = 0.0f;
    float above_db = 0.0f;
    std::vector<float> harmonics_db = std::vector<float>(harmonic_bars, 0.0f);
    std::vector<float> lo_register_db = std::vector<float>(harmonic_bars, 0.0f);
    std::vector<float> hi_register_db = std::vector<float>(harmonic_bars, 0.0f);
    std::vector<float> eq_db = std::vector<float>(eq_bands, 0.0f);
    float eq_below_db = 0.0f;
    HarmonicMacros macros;
    float formant_cents = 0.0f;
    std::vector<float> formant_band_cents = std::vector<float>(harmonic_bars, 0.0f);
    SynthEnvelope spectrum_env;
    SynthEnvelope formant_env;
    SynthEnvelope amplitude_env;
    float magnitudes_pct = 0.0f;   // 0 (neutral) to 100
    float phases_pct = 0.0f;       // 0 (neutral) to 100

    /// True when any setting that needs the spectral pass differs from neutral (NaN differs).
    bool spectral_active() const;
    /// True when the settings change nothing: bypassed, or no gain, amplitude envelope or
    /// spectral setting in effect.
    bool is_identity() const;
    /// Migrates settings older than version 2 and brings every list to its stated length.
    void upgrade();

    friend bool operator==(const SoundEditorSettings&, const SoundEditorSettings&) = default;
};

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::HarmonicMacros> {
    using T = zandrel_vocrest_model::HarmonicMacros;
    static constexpr std::string_view name = "HarmonicMacros";
    static constexpr std::string_view description = "The macro sliders under the Harmonics, Lo, Hi and EQ areas.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("brilliance_pct", &T::brilliance_pct).held_range(-100, 100),
        field("contour_pct", &T::contour_pct).held_range(-100, 100),
        field("odd_even_pct", &T::odd_even_pct).held_range(-100, 100),
        field("comb_pct", &T::comb_pct).held_range(-100, 100),
        field("tonality_pct", &T::tonality_pct).held_range(-100, 100));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::SynthEnvelope> {
    using T = zandrel_vocrest_model::SynthEnvelope;
    static constexpr std::string_view name = "SynthEnvelope";
    static constexpr std::string_view description =
        "The envelope of a Synth area: a start level held from the note's musical start until the rise begins, "
        "then a rise to neutral at `rise_end_s`, neutral after that. Levels in percent of the panel: 0 is the "
        "neutral centre line, -100 the bottom (silence for Amplitude, most filtering removed for Spectrum, "
        "formants down for Formant), 100 the top.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("enabled", &T::enabled).describe("The panel's checkbox."),
        field("start_level_pct", &T::start_level_pct).held_range(-100, 100),
        field("rise_start_s", &T::rise_start_s)
            .held_range(0, 60)
            .describe("Seconds after the note's start where the rise begins and where it reaches neutral."),
        field("rise_end_s", &T::rise_end_s).held_range(0, 60));
};

/// Every key is optional; an absent `version` reads as 0 (a record from before the key
/// existed, which `upgrade` migrates). "lo_db" and "hi_db" are older names of `below_db` and
/// `above_db`, read but never written.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::SoundEditorSettings> {
    using T = zandrel_vocrest_model::SoundEditorSettings;
    static constexpr std::string_view name = "SoundEditorSettings";
    static constexpr std::string_view description =
        "Every Sound Editor setting of one source. The defaults change nothing.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("version", &T::version)
            .when_absent([]() -> std::uint32_t { return 0; })
            .held_range(0, zandrel_vocrest_model::sound_settings_version)
            .describe("Layout version (see `SOUND_SETTINGS_VERSION`); 0 in files written before it existed."),
        field("bypass", &T::bypass),
        field("emphasis_pct", &T::emphasis_pct)
            .held_range(-200, 200)
            .describe("Emphasis, -200 to 200 percent, 0 neutral: away from (positive) or toward (negative) the "
                      "mean spectrum."),
        field("dynamics_pct", &T::dynamics_pct)
            .held_range(-100, 100)
            .describe("Dynamics, -100 to 100 percent, 0 neutral: deepens or smooths level changes inside notes."),
        field("gain_db", &T::gain_db).held_range(-96, 24),
        field("below_db", &T::below_db)
            .held_range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db)
            .alias("lo_db")
            .describe("The \"<\" bar of the Harmonics area (everything below the fundamental), dB."),
        field("above_db", &T::above_db)
            .held_range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db)
            .alias("hi_db")
            .describe("Everything above the last harmonic bar, dB; kept for files that set it."),
        field("harmonics_db", &T::harmonics_db)
            .held_range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db)
            .describe("Harmonic bars 1 to `HARMONIC_BARS` of the Harmonics area, dB."),
        field("lo_register_db", &T::lo_register_db)
            .held_range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db)
            .describe("The Lo and Hi areas: the same bars, for the notes in the lower and the upper half of the "
                      "track's register."),
        field("hi_register_db", &T::hi_register_db)
            .held_range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db),
        field("eq_db", &T::eq_db)
            .held_range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db)
            .describe("The EQ: one band per semitone from `EQ_LOW_MIDI`, dB, and the \"<\" band below each "
                      "note's fundamental."),
        field("eq_below_db", &T::eq_below_db)
            .held_range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db),
        field("macros", &T::macros),
        field("formant_cents", &T::formant_cents)
            .held_range(-2400, 2400)
            .describe("Formant shift of the whole structure in cents (the drag at the base of the bars, the Track "
                      "Inspector knob)."),
        field("formant_band_cents", &T::formant_band_cents)
            .held_range(-2400, 2400)
            .describe("Extra formant shift per harmonic band 1 to `HARMONIC_BARS`, cents, added to "
                      "`formant_cents` (the formant drag at the base of one bar)."),
        field("spectrum_env", &T::spectrum_env), field("formant_env", &T::formant_env),
        field("amplitude_env", &T::amplitude_env),
        field("magnitudes_pct", &T::magnitudes_pct)
            .held_range(0, 100)
            .describe("Resynthesis: Magnitudes and Phases, 0 (neutral) to 100 percent."),
        field("phases_pct", &T::phases_pct).held_range(0, 100));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::SoundEditorSettings>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::SoundEditorSettings> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::SoundEditorSettings>;
