// The time-domain stages that finish a shaped source, in this order: dynamics (level changes
// deepened or smoothed block by block against a reference level), the amplitude envelope of
// each sounding note, and the output gain. Each works in place on every channel of a buffer.
#pragma once

#include <array>
#include <span>

#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/sound.h"
#include "zandrel_vocrest_render/sound.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::sound {

/// The dynamics law at one percent: block gain = (level - reference) × slope + offset dB.
struct DynamicsLaw {
    float slope = 0.0f;
    float offset_db = 0.0f;
    friend bool operator==(const DynamicsLaw&, const DynamicsLaw&) = default;
};

/// The law of `dynamics_points` (percent, slope, offset) at `percent`, piecewise linear and held
/// at the end points. Points holding NaN are left out and the others taken in increasing
/// percent; no usable point, or a NaN percent, gives the neutral law (0, 0).
DynamicsLaw dynamics_law(std::span<const std::array<float, 3>> points, float percent);

/// The Emphasis factor of `emphasis_curve` (percent, factor) at `percent`, by the same rules;
/// no usable point, or a NaN percent, gives 0.
float emphasis_factor(std::span<const std::array<float, 2>> curve, float percent);

/// Deepens (positive) or smooths (negative) level changes: each block of
/// `dynamics_frame_seconds` gets the law's gain against the `dynamics_reference` quantile of the
/// block levels, blocks more than `dynamics_floor_db` below it none, gains interpolated between
/// block centres. Nothing happens for a percent of 0 or a buffer without samples.
void apply_dynamics(zandrel_vocrest_model::AudioBuffer& audio, float dynamics_pct, const SoundConfig& config);

/// The amplitude envelope from each sounding note's musical start (its start point, else its
/// span start) over its span mapped to output time: above 0 a boost of up to
/// `env_max_boost_db`, below 0 a linear cut to silence at -100 %. Not muted notes that are
/// active (by their assignment, else by their kind) take part; overlaps multiply. Nothing
/// happens when the envelope is off, its start level is 0 or there is no note.
void apply_amplitude_envelope(zandrel_vocrest_model::AudioBuffer& audio,
                              std::span<const zandrel_vocrest_model::Note> notes, const TimeMap& time_map,
                              const zandrel_vocrest_model::SynthEnvelope& envelope, const SoundConfig& config);

/// Multiplies every sample by the gain of `gain_db` (silence at -200 dB and below); a gain of
/// exactly 1 leaves the samples untouched.
void apply_output_gain(zandrel_vocrest_model::AudioBuffer& audio, float gain_db);

}  // namespace zandrel_vocrest_render::sound
