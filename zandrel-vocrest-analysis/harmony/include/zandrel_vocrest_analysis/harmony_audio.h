// Keys and chords from audio chroma: the one-voice share, note chroma on the chroma grid and
// its blend, the model features, the chord decoding (template fit, triad model, bass and
// lowest-note terms, key-function prior, constant-penalty Viterbi), the key estimate with its
// refinement, and the chord and key tracks on the beat grid.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/audio_chroma.h"
#include "zandrel_vocrest_analysis/harmony.h"

namespace zandrel_vocrest_analysis::harmony_audio {

using chroma::FrameChroma;
using harmony::Chroma;
using harmony::HarmonyConfig;
using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordSpan;
using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::KeySpan;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::TempoMap;

/// Share of the loud, sounding frames that hold exactly one sounding pitch (0.0 without any).
double monophonic_share(const FrameChroma& frames, double min_energy_share);

/// The sounding notes' weight per pitch class on the frame grid, one frame per position.
std::vector<Chroma> note_frame_chroma(std::span<const Note* const> notes, const FrameChroma& frames);

/// Normalised audio chroma, mixed with the normalised note chroma by `weight` where the note
/// frame has any weight. As long as the shorter input.
std::vector<Chroma> blend_chroma(const FrameChroma& frames, std::span<const Chroma> note_frames, double weight);

/// The frame divided by its sum; zeros when the sum is 0 or less.
Chroma normalised(const Chroma& frame);

/// Moving average over frames from i − radius to i + radius, cut at both ends.
std::vector<Chroma> smoothed(std::span<const Chroma> frames, std::uint64_t radius);

/// The 60 model features per chroma frame.
std::vector<std::array<double, 60>> model_features(std::span<const Chroma> chroma, const FrameChroma& frames,
                                                   const HarmonyConfig& config);

/// A key given to the chord decoding.
struct Key {
    std::uint8_t tonic = 0;
    KeyMode mode = KeyMode::major;
};

/// A chord decoding: the vocabulary, every frame's score of every chord and the decoded path.
struct Decoded {
    std::vector<Chord> chords;
    std::vector<std::vector<double>> scores;
    std::vector<std::size_t> path;
};

/// Root by root, every quality of `audio_qualities` in list order.
std::vector<Chord> vocabulary(const HarmonyConfig& config);

Decoded decode_chords(std::span<const Chroma> chroma, const FrameChroma& frames, const std::optional<Key>& key,
                      const HarmonyConfig& config);

/// Decoding with the estimated key, refined by the chord evidence when `key_refine` is set.
Decoded decode_refined(std::span<const Chroma> chroma, const FrameChroma& frames, const HarmonyConfig& config);

/// The chroma mixed with the decoded chords' tones by `key_chord_weight`.
std::vector<Chroma> key_chroma(std::span<const Chroma> chroma, const Decoded& decoded, const HarmonyConfig& config);

/// Chord evidence for a key over the listed frames: the key table's mean, or the function
/// weights' mean log.
double chord_key_score(const Decoded& decoded, std::uint8_t tonic, KeyMode mode,
                       std::span<const std::size_t> frame_indices, const HarmonyConfig& config);

std::vector<KeySpan> analyse_keys_audio(const FrameChroma& frames, std::span<const Chroma> chroma,
                                        const TempoMap& tempo, std::int64_t offset, bool church_modes,
                                        const HarmonyConfig& config);

std::vector<ChordSpan> analyse_chords_audio(const FrameChroma& frames, std::span<const Chroma> chroma,
                                            const TempoMap& tempo, std::int64_t offset, bool snap,
                                            const HarmonyConfig& config);

/// Triad index of every loud frame whose decoded chord is a major or minor triad.
std::vector<std::size_t> decoded_triads(const FrameChroma& frames, std::span<const Chroma> chroma,
                                        const HarmonyConfig& config);

}  // namespace zandrel_vocrest_analysis::harmony_audio
