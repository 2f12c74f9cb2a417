// Sound shaping of a rendered source: the constants of the processing (the `sound` section of
// the render configuration) and the step of the source render that gives the rendered audio
// the timbre, dynamics and level that the source's sound-editor settings ask for.
//
// The per-source context is in sound_context.h, the harmonic measurement and the source
// spectra in sound_spectra.h, the time-domain stages in sound_dynamics.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/sound.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::sound {

/// The level profile of a synthesised tail of partials: four starting levels and a slope.
struct TailProfile {
    std::array<float, 4> start_db{};
    float slope_db_per_partial = 0.0f;
    friend bool operator==(const TailProfile&, const TailProfile&) = default;
};

/// Tunables of sound shaping. Plain data; the `sound` member of `RenderConfig`. The pairs of
/// `emphasis_curve` are (percent, factor), the triples of `dynamics_points` (percent, slope,
/// offset dB); both are meant in increasing percent (points holding NaN are left out and the
/// rest taken in increasing percent when they are used).
struct SoundConfig {
    double window_seconds = 0.0427;
    float brilliance_db_per_octave = 3.0f;
    float odd_even_db = 6.0f;
    float register_crossover_cents = 600.0f;
    float env_max_boost_db = 12.0f;
    float formant_env_max_cents = 1200.0f;
    float spectrum_env_db_per_octave = 6.0f;
    float inharmonic_cut_db = 24.0f;
    std::array<std::array<float, 2>, 5> emphasis_curve{
        {{-200.0f, -2.08f}, {-100.0f, -0.86f}, {0.0f, 0.0f}, {100.0f, 0.82f}, {200.0f, 1.02f}}};
    std::array<std::array<float, 3>, 3> dynamics_points{
        {{-100.0f, -0.57f, 4.84f}, {0.0f, 0.0f, 0.0f}, {100.0f, 2.01f, -8.79f}}};
    double dynamics_frame_seconds = 0.02;
    float dynamics_reference = 0.95f;
    float dynamics_floor_db = 60.0f;
    float env_rise_shape = 2.5f;
    float bar_leak = 0.15f;
    bool floor_enabled = false;
    float floor_db_below_peak = -93.0f;
    float floor_eq_db_below_peak = -112.0f;
    float floor_formant_extra_db = 6.0f;
    float floor_ref_hz = 8000.0f;
    float floor_slope_db_per_octave = -8.5f;
    float formant_created_offset_db = -10.0f;
    float formant_tail_db_per_harmonic = -4.0f;
    float floor_content_range_db = 60.0f;
    bool tail_enabled = true;
    TailProfile tail_magnitudes_phases{{-26.0f, -40.0f, -47.0f, -52.0f}, -2.0f};
    TailProfile tail_harmonic_edit{{-52.0f, -54.0f, -56.0f, -57.0f}, -1.5f};
    std::uint64_t tail_partials = 24;
    float tail_level_offset_db = 6.0f;
    float spectrum_copy_limit_db = 24.0f;
    float shuffle_min_db = -12.0f;
    float shuffle_max_db = 6.0f;

    friend bool operator==(const SoundConfig&, const SoundConfig&) = default;
};

/// Shapes one rendered source in place from its sound-editor settings: `audio` is in output
/// time at the render's rate, `analysis` the source's frames (fundamental per frame and hop in
/// source samples), `notes` its notes in stored order, `time_map` the render's map. Returns at
/// once when the settings change nothing (bypass, or defaults); otherwise runs the spectral
/// pass on every channel when a spectral setting is active, then dynamics, the amplitude
/// envelope and the output gain. Runs on the caller's thread, channel after channel, with one
/// FFT plan and one set of buffers per channel. Never fails.
void apply(zandrel_vocrest_model::AudioBuffer& audio, const zandrel_vocrest_model::Frames& analysis,
           std::span<const zandrel_vocrest_model::Note> notes, const TimeMap& time_map,
           const zandrel_vocrest_model::SoundEditorSettings& settings, const SoundConfig& config);

}  // namespace zandrel_vocrest_render::sound

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::sound::TailProfile> {
    using T = zandrel_vocrest_render::sound::TailProfile;
    static constexpr std::string_view name = "TailProfile";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(field("start_db", &T::start_db).required(),
                                                   field("slope_db_per_partial", &T::slope_db_per_partial).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::sound::SoundConfig> {
    using T = zandrel_vocrest_render::sound::SoundConfig;
    static constexpr std::string_view name = "SoundConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("window_seconds", &T::window_seconds), field("brilliance_db_per_octave", &T::brilliance_db_per_octave),
        field("odd_even_db", &T::odd_even_db), field("register_crossover_cents", &T::register_crossover_cents),
        field("env_max_boost_db", &T::env_max_boost_db), field("formant_env_max_cents", &T::formant_env_max_cents),
        field("spectrum_env_db_per_octave", &T::spectrum_env_db_per_octave),
        field("inharmonic_cut_db", &T::inharmonic_cut_db), field("emphasis_curve", &T::emphasis_curve),
        field("dynamics_points", &T::dynamics_points), field("dynamics_frame_seconds", &T::dynamics_frame_seconds),
        field("dynamics_reference", &T::dynamics_reference), field("dynamics_floor_db", &T::dynamics_floor_db),
        field("env_rise_shape", &T::env_rise_shape), field("bar_leak", &T::bar_leak),
        field("floor_enabled", &T::floor_enabled), field("floor_db_below_peak", &T::floor_db_below_peak),
        field("floor_eq_db_below_peak", &T::floor_eq_db_below_peak),
        field("floor_formant_extra_db", &T::floor_formant_extra_db), field("floor_ref_hz", &T::floor_ref_hz),
        field("floor_slope_db_per_octave", &T::floor_slope_db_per_octave),
        field("formant_created_offset_db", &T::formant_created_offset_db),
        field("formant_tail_db_per_harmonic", &T::formant_tail_db_per_harmonic),
        field("floor_content_range_db", &T::floor_content_range_db), field("tail_enabled", &T::tail_enabled),
        field("tail_magnitudes_phases", &T::tail_magnitudes_phases),
        field("tail_harmonic_edit", &T::tail_harmonic_edit), field("tail_partials", &T::tail_partials).usize(),
        field("tail_level_offset_db", &T::tail_level_offset_db),
        field("spectrum_copy_limit_db", &T::spectrum_copy_limit_db), field("shuffle_min_db", &T::shuffle_min_db),
        field("shuffle_max_db", &T::shuffle_max_db));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_render::sound::SoundConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::sound::SoundConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::sound::SoundConfig>;
