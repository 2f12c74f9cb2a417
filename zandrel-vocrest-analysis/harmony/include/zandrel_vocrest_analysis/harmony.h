// Keys and chords from notes, the harmony settings record, and the decoding machinery that the
// audio path shares: key correlation against key profiles, the windowed key search, the Viterbi
// search with a constant change penalty and the chord template score.
//
// Pure functions: they read notes, a tempo map and the settings and return new span lists.
// Any thread; nothing is shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/chord_logistic.h"
#include "zandrel_vocrest_analysis/chroma.h"
#include "zandrel_vocrest_analysis/key_table.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/chord.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_model/key.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/tempo.h"

namespace zandrel_vocrest_analysis::harmony {

using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::ChordSpan;
using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::KeySpan;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::TempoMap;

/// 12 weights indexed by pitch class (0 = C).
using Chroma = std::array<double, 12>;
/// A profile indexed by the interval in semitones above the tonic.
using Profile = std::array<double, 12>;

/// Which pair of key profiles every key search uses.
enum class KeyProfile : std::uint8_t { krumhansl, temperley };

/// Weights that replace those of the settings for one-voice material.
struct OneVoiceHarmony {
    bool enabled = true;
    double chord_model_weight = 0.0;
    double template_weight = 1.0;
    double key_prior_weight = 0.1;

    friend bool operator==(const OneVoiceHarmony&, const OneVoiceHarmony&) = default;
};

/// Every setting of key and chord detection: the `harmony` section of the tuning settings.
/// Plain data, copied whole where a variant is needed.
struct HarmonyConfig {
    double step_beats = 1.0;
    double chord_change_penalty = 0.35;
    std::uint64_t alternatives = 3;
    double key_window_beats = 16.0;
    double key_change_penalty = 2.0;
    double min_energy_share = 0.02;
    bool use_audio = true;
    chroma::ChromaConfig chroma;
    std::vector<ChordQuality> audio_qualities{ChordQuality::major, ChordQuality::minor};
    double audio_change_penalty = 6.0;
    std::uint64_t smoothing_frames = 2;
    double note_weight = 0.5;
    double monophonic_share = 0.7;
    float snap_min_confidence = 0.5f;
    double snap_tolerance_beats = 0.25;
    double seventh_penalty = 0.15;
    double lowest_weight = 0.0;
    double bass_weight = 0.0;
    double key_prior_weight = 1.0;
    double key_chord_weight = 0.5;
    double key_model_weight = 0.2;
    bool key_refine = true;
    key_table::KeyTableConfig key_table;
    std::optional<chord_logistic::ChordModel> chord_model;
    double chord_model_weight = 1.0;
    double template_weight = 0.0;
    std::uint64_t model_context_frames = 6;
    KeyProfile key_profile = KeyProfile::krumhansl;
    OneVoiceHarmony one_voice;
    bool key_from_notes_for_melodic = false;
    double key_window_seconds = 30.0;
    double key_level_exponent = 0.5;
    std::string features_path;

    static HarmonyConfig defaults() { return HarmonyConfig{}; }
    /// A copy whose three weights are those of `one_voice` when it is enabled.
    HarmonyConfig for_one_voice() const;

    friend bool operator==(const HarmonyConfig&, const HarmonyConfig&) = default;
};

/// The profile of a key mode from the configured pair: major and minor take their own,
/// the church modes the major profile read from their degree, `open` 1.0 everywhere.
Profile mode_profile(KeyProfile profile, KeyMode mode);

/// A key candidate of the key search.
struct KeyCandidate {
    std::uint8_t tonic = 0;
    KeyMode mode = KeyMode::major;
};

/// Tonic by tonic: major, minor and, with church modes, the five church modes (24 or 84).
std::vector<KeyCandidate> key_candidates(bool church_modes);

/// Chroma windows on the beat grid: window i covers [origin + i·w, origin + (i+1)·w).
struct WindowChroma {
    double origin = 0.0;
    std::vector<Chroma> windows;
};

/// True when the note counts for harmony: not muted, and its forced activation when set,
/// else an active kind.
bool is_sounding(const Note& note);
/// The pitch class of the note's edited centre.
std::uint8_t note_pitch_class(const Note& note);
/// gain of the level edit × analysed energy.
double note_weight(const Note& note);

/// The notes' sounding weight per pitch class in windows of `window` beats. `offset` is
/// added to every sample position before it becomes a beat. No notes (or a window width
/// that is not a positive number) give origin 0 and no windows.
WindowChroma note_chroma(std::span<const Note* const> notes, const TempoMap& tempo, std::int64_t offset,
                         double window);

/// Pearson correlation of the chroma with the profile rotated to the tonic; 0.0 when either
/// is flat.
double key_corr(const Chroma& chroma, const Profile& profile, std::uint8_t tonic);

/// The state path of the largest total score where staying costs nothing and a change costs
/// `penalty` against the best state of the row before. One index per row; empty for no rows.
std::vector<std::size_t> viterbi_constant_penalty(std::span<const std::vector<double>> scores, double penalty);

/// Score added to a key candidate in one window: (window index, tonic, mode).
using KeyBonus = std::function<double(std::size_t, std::uint8_t, KeyMode)>;

/// The key path over the windows, merged into spans of `key_window_beats` from `origin`.
std::vector<KeySpan> keys_from_windows_with(std::span<const Chroma> windows, bool church_modes,
                                            const HarmonyConfig& config, double origin, const KeyBonus& bonus);
std::vector<KeySpan> keys_from_windows(std::span<const Chroma> windows, bool church_modes,
                                       const HarmonyConfig& config, double origin);

/// The key track of the notes.
std::vector<KeySpan> analyse_keys(std::span<const Note* const> notes, const TempoMap& tempo, std::int64_t offset,
                                  bool church_modes, const HarmonyConfig& config);

/// Cosine of the chroma and the chord's template (root 1.2, other tones 1.0); 0.0 for silence.
double template_score(const Chroma& chroma, const Chord& chord);

/// The chord track of the notes: one chord per `step_beats` window, merged while it repeats.
std::vector<ChordSpan> analyse_chords(std::span<const Note* const> notes, const TempoMap& tempo,
                                      std::int64_t offset, const HarmonyConfig& config);

}  // namespace zandrel_vocrest_analysis::harmony

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_analysis::harmony::KeyProfile> {
    static constexpr std::string_view name = "KeyProfile";
    static constexpr std::array names{"krumhansl", "temperley"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::harmony::OneVoiceHarmony> {
    using T = zandrel_vocrest_analysis::harmony::OneVoiceHarmony;
    static constexpr std::string_view name = "OneVoiceHarmony";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("enabled", &T::enabled), field("chord_model_weight", &T::chord_model_weight),
        field("template_weight", &T::template_weight), field("key_prior_weight", &T::key_prior_weight));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::harmony::HarmonyConfig> {
    using T = zandrel_vocrest_analysis::harmony::HarmonyConfig;
    static constexpr std::string_view name = "HarmonyConfig";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static T defaults() { return T::defaults(); }
    static constexpr auto fields = field_list(
        field("step_beats", &T::step_beats), field("chord_change_penalty", &T::chord_change_penalty),
        field("alternatives", &T::alternatives).usize(), field("key_window_beats", &T::key_window_beats),
        field("key_change_penalty", &T::key_change_penalty), field("min_energy_share", &T::min_energy_share),
        field("use_audio", &T::use_audio), field("chroma", &T::chroma),
        field("audio_qualities", &T::audio_qualities), field("audio_change_penalty", &T::audio_change_penalty),
        field("smoothing_frames", &T::smoothing_frames).usize(), field("note_weight", &T::note_weight),
        field("monophonic_share", &T::monophonic_share), field("snap_min_confidence", &T::snap_min_confidence),
        field("snap_tolerance_beats", &T::snap_tolerance_beats), field("seventh_penalty", &T::seventh_penalty),
        field("lowest_weight", &T::lowest_weight), field("bass_weight", &T::bass_weight),
        field("key_prior_weight", &T::key_prior_weight), field("key_chord_weight", &T::key_chord_weight),
        field("key_model_weight", &T::key_model_weight), field("key_refine", &T::key_refine),
        field("key_table", &T::key_table), field("chord_model", &T::chord_model),
        field("chord_model_weight", &T::chord_model_weight), field("template_weight", &T::template_weight),
        field("model_context_frames", &T::model_context_frames).usize(), field("key_profile", &T::key_profile),
        field("one_voice", &T::one_voice), field("key_from_notes_for_melodic", &T::key_from_notes_for_melodic),
        field("key_window_seconds", &T::key_window_seconds), field("key_level_exponent", &T::key_level_exponent),
        field("features_path", &T::features_path));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::harmony::HarmonyConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::harmony::HarmonyConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::harmony::HarmonyConfig>;
