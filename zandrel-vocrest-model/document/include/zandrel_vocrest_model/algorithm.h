// The detection algorithms and the per-source values of the Algorithm Inspector.
#pragma once

#include <optional>
#include <string_view>

#include "zandrel_vocrest_json/record_fields.h"
namespace zandrel_vocrest_model {

/// A source's detection algorithm. Enumerators match their JSON strings.
enum class Algorithm : unsigned char {
    universal,
    percussive,
    percussive_pitched,
    melodic,
    poly_sustain,
    poly_decay,
};

/// Playback Type in the Algorithm Inspector.
enum class PlaybackType : unsigned char { tonal, tonal_high, complex };

/// Which resynthesis engine renders a source's edits; `automatic` (JSON "auto") leaves the
/// choice to the renderer, which follows the playback type.
enum class RenderEngine : unsigned char { automatic, psola, harmonic, resample };

/// Character in the Algorithm Inspector.
enum class Character : unsigned char { smooth, crisp };

/// Preview mode in the Algorithm Inspector.
enum class PreviewMode : unsigned char { off, synth, tempo, pitch, formants, sibilance };

/// The lenient name reader for algorithms typed by users and scripts: ASCII capitals become
/// small letters, spaces and hyphens become underscores, and "polyphonic_sustain" and
/// "polyphonic_decay" are accepted beside the JSON names. Nothing is trimmed; any other text,
/// "automatic" and the empty text included, gives none.
std::optional<Algorithm> parse_algorithm(std::string_view text);

/// JSON names ("percussive_pitched", "auto", ...).
std::string_view json_name(Algorithm value);
std::string_view json_name(PlaybackType value);
std::string_view json_name(RenderEngine value);
std::string_view json_name(Character value);
std::string_view json_name(PreviewMode value);

/// Debug names ("PercussivePitched", "TonalHigh", "Auto", ...), for places without a label.
std::string_view debug_name(Algorithm value);
std::string_view debug_name(PlaybackType value);
std::string_view debug_name(RenderEngine value);

/// The Algorithm Inspector values of a source. The model clamps nothing: the ranges named in
/// the comments are those of the inspector. Equality compares every field, floats by value
/// (a NaN never equals; 0.0 equals -0.0).
struct AlgorithmParams {
    PlaybackType playback_type = PlaybackType::tonal;
    RenderEngine engine = RenderEngine::automatic;
    Character character = Character::smooth;
    float transients_pct = 50.0f;               // 0 to 100
    float formant_correction_up_pct = 100.0f;   // 0 to 100
    float formant_correction_down_pct = 100.0f; // 0 to 100
    float formant_character_pct = 0.0f;         // -100 to 100
    float formant_center_hz = 1000.0f;
    bool sibilant_handling = true;
    bool robust_pitch_curve = false;
    bool separate_auto = true;
    PreviewMode preview = PreviewMode::off;
    float preview_sibilance_pct = 0.0f;         // -100 to 100
    float synth_volume_db = 0.0f;

    friend bool operator==(const AlgorithmParams&, const AlgorithmParams&) = default;
};

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::Algorithm> {
    static constexpr std::string_view name = "Algorithm";
    static constexpr std::string_view description = "The detection algorithms.";
    static constexpr std::array names{"universal",    "percussive",  "percussive_pitched",
                                      "melodic",      "poly_sustain", "poly_decay"};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::PlaybackType> {
    static constexpr std::string_view name = "PlaybackType";
    static constexpr std::string_view description = "Playback Type in the Algorithm Inspector.";
    static constexpr std::array names{"tonal", "tonal_high", "complex"};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::RenderEngine> {
    static constexpr std::string_view name = "RenderEngine";
    static constexpr std::string_view description =
        "Which resynthesis engine renders a source's edits. `Auto` follows the Playback Type: Tonal and Tonal "
        "(high) use the engine the render settings name for them, Complex uses the overlap add engine.";
    static constexpr std::array names{"auto", "psola", "harmonic", "resample"};
    static constexpr std::array descriptions{
        std::string_view{}, std::string_view{"Pitch synchronous overlap add."},
        std::string_view{"The harmonic plus noise engine."},
        std::string_view{"The resample engine: stretch by the pitch ratio, then read at the new rate."}};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::Character> {
    static constexpr std::string_view name = "Character";
    static constexpr std::string_view description = "Character in the Algorithm Inspector.";
    static constexpr std::array names{"smooth", "crisp"};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::PreviewMode> {
    static constexpr std::string_view name = "PreviewMode";
    static constexpr std::string_view description = "Preview mode in the Algorithm Inspector.";
    static constexpr std::array names{"off", "synth", "tempo", "pitch", "formants", "sibilance"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::AlgorithmParams> {
    using T = zandrel_vocrest_model::AlgorithmParams;
    static constexpr std::string_view name = "AlgorithmParams";
    static constexpr std::string_view description = "The Algorithm Inspector values.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("playback_type", &T::playback_type),
        field("engine", &T::engine).describe("The resynthesis engine; `Auto` follows the Playback Type."),
        field("character", &T::character),
        field("transients_pct", &T::transients_pct)
            .describe("Transients sensitivity in percent, 0 to 100 (Percussive and Universal)."),
        field("formant_correction_up_pct", &T::formant_correction_up_pct)
            .describe("Formant Correction applied to upward shifts, percent 0 to 100."),
        field("formant_correction_down_pct", &T::formant_correction_down_pct)
            .describe("Formant Correction applied to downward shifts, percent 0 to 100."),
        field("formant_character_pct", &T::formant_character_pct).describe("Formant Character, percent -100 to 100."),
        field("formant_center_hz", &T::formant_center_hz).describe("Formant Center in Hz (Universal)."),
        field("sibilant_handling", &T::sibilant_handling)
            .describe("Sibilant Handling on or off (Melodic and Percussive Pitched)."),
        field("robust_pitch_curve", &T::robust_pitch_curve).describe("Robust Pitch Curve option."),
        field("separate_auto", &T::separate_auto)
            .describe("Separate Audio automatically after detection (polyphonic)."),
        field("preview", &T::preview),
        field("preview_sibilance_pct", &T::preview_sibilance_pct)
            .describe("The Sibilance preview slider, percent -100 (everything but the sibilants) to 100 (only the "
                      "sibilants)."),
        field("synth_volume_db", &T::synth_volume_db)
            .describe("The Monitoring Synth's volume (the drag on the Synth button), dB."));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::AlgorithmParams>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::AlgorithmParams> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::AlgorithmParams>;
