// The render configuration: every tunable number of rendering in one record, with the
// records of region handling, the small-shift rule and the preview, its defaults, the
// engine resolution of a source and the text form that keys the incremental render cache.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_render/gain.h"
#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/partial_config.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/psola_correction_config.h"
#include "zandrel_vocrest_render/repair.h"
#include "zandrel_vocrest_render/resample_config.h"
#include "zandrel_vocrest_render/sound.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render {

using zandrel_vocrest_model::RenderEngine;

/// Crossfades, joins, splits and engine rules of the regions of a source render.
struct RegionConfig {
    double crossfade_seconds = 0.003;
    double crossfade_periods = 1.0;
    double join_extend_seconds = 0.02;
    double edge_ramp_seconds = 0.03;
    double voiced_crossfade_periods = 0.0;
    double psola_from_cents = 0.0;
    bool no_fade_at_file_edges = false;
    double split_at_unvoiced_seconds = 0.0;
    bool split_engine_change_only = false;
    double split_min_drop_db = 0.0;
    bool single_voice_engine = false;
    double single_voice_overlap_seconds = 0.02;

    friend bool operator==(const RegionConfig&, const RegionConfig&) = default;
};

/// The engine of regions whose shifts are small; no engine switches the rule off.
struct SmallShiftConfig {
    std::optional<RenderEngine> engine;
    double cents = 75.0;
    double pitch_share = 1.0;

    friend bool operator==(const SmallShiftConfig&, const SmallShiftConfig&) = default;
};

namespace preview {

/// Settings of the note-assignment preview render.
struct PreviewConfig {
    float pitch_cents = 300.0f;
    float formant_cents = 300.0f;
    double tempo_stretch = 1.25;
    std::uint64_t synth_harmonics = 6;
    double synth_fade_seconds = 0.005;
    double sibilance_ramp_seconds = 0.005;

    friend bool operator==(const PreviewConfig&, const PreviewConfig&) = default;
};

}  // namespace preview

/// Every tunable of rendering. The `render` section of the tuning settings: a session keeps
/// one copy and every render borrows it read-only. Plain data; copying is a deep copy.
/// `editing_mix` is set by the session and is no part of the JSON form.
struct RenderConfig {
    timemap::TimeMapConfig timemap;
    pitch::PitchConfig pitch;
    psola::PsolaConfig psola;
    bool psola_correction = false;
    psola_correction::PsolaCorrectionConfig psola_correction_cfg;
    harmonic::HarmonicConfig harmonic;
    RenderEngine tonal_engine = RenderEngine::automatic;
    SmallShiftConfig small_shift;
    resample::ResampleConfig resample;
    repair::RepairConfig repair;
    partials::PartialConfig partials;
    gain::GainConfig gain;
    RegionConfig regions;
    sound::SoundConfig sound;
    preview::PreviewConfig preview;
    float editing_mix = 0.0f;

    /// Every section at its own record's defaults, with the plain engine rules: the base from
    /// which the default configuration is made.
    static RenderConfig measurement_base();
    /// The render defaults: the measurement base with note-envelope harmonic settings,
    /// matched PSOLA marks with interpolated periods, the harmonic tonal engine and the
    /// resample engine for small shifts.
    static RenderConfig defaults();

    friend bool operator==(const RenderConfig&, const RenderConfig&) = default;
};

/// The engine that a source renders with: its own engine, or for `auto` PSOLA for complex
/// material and otherwise the tonal engine (whose `auto` also means PSOLA).
RenderEngine source_engine(const zandrel_vocrest_model::AlgorithmParams& params, const RenderConfig& config);

/// The text form of the whole configuration, every field of every record by name in
/// declaration order (`editing_mix` included): two configurations give the same text exactly
/// when they are equal field for field, floats compared by their bits.
std::string text_form(const RenderConfig& config);

}  // namespace zandrel_vocrest_render

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::RegionConfig> {
    using T = zandrel_vocrest_render::RegionConfig;
    static constexpr std::string_view name = "RegionConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("crossfade_seconds", &T::crossfade_seconds), field("crossfade_periods", &T::crossfade_periods),
        field("join_extend_seconds", &T::join_extend_seconds), field("edge_ramp_seconds", &T::edge_ramp_seconds),
        field("voiced_crossfade_periods", &T::voiced_crossfade_periods),
        field("psola_from_cents", &T::psola_from_cents), field("no_fade_at_file_edges", &T::no_fade_at_file_edges),
        field("split_at_unvoiced_seconds", &T::split_at_unvoiced_seconds),
        field("split_engine_change_only", &T::split_engine_change_only),
        field("split_min_drop_db", &T::split_min_drop_db), field("single_voice_engine", &T::single_voice_engine),
        field("single_voice_overlap_seconds", &T::single_voice_overlap_seconds));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_render::RegionConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::RegionConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::RegionConfig>;

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::SmallShiftConfig> {
    using T = zandrel_vocrest_render::SmallShiftConfig;
    static constexpr std::string_view name = "SmallShiftConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(field("engine", &T::engine), field("cents", &T::cents),
                                                   field("pitch_share", &T::pitch_share));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::preview::PreviewConfig> {
    using T = zandrel_vocrest_render::preview::PreviewConfig;
    static constexpr std::string_view name = "PreviewConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("pitch_cents", &T::pitch_cents), field("formant_cents", &T::formant_cents),
        field("tempo_stretch", &T::tempo_stretch), field("synth_harmonics", &T::synth_harmonics).usize(),
        field("synth_fade_seconds", &T::synth_fade_seconds),
        field("sibilance_ramp_seconds", &T::sibilance_ramp_seconds));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::RenderConfig> {
    using T = zandrel_vocrest_render::RenderConfig;
    static constexpr std::string_view name = "RenderConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static T defaults() { return T::defaults(); }
    static constexpr auto fields = field_list(
        field("timemap", &T::timemap), field("pitch", &T::pitch), field("psola", &T::psola),
        field("psola_correction", &T::psola_correction), field("psola_correction_cfg", &T::psola_correction_cfg),
        field("harmonic", &T::harmonic), field("tonal_engine", &T::tonal_engine),
        field("small_shift", &T::small_shift), field("resample", &T::resample), field("repair", &T::repair),
        field("partials", &T::partials), field("gain", &T::gain), field("regions", &T::regions),
        field("sound", &T::sound), field("preview", &T::preview));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_render::RenderConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::RenderConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::RenderConfig>;
