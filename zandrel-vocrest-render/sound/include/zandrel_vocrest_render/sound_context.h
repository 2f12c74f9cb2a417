// What the sound processing of one source needs besides its samples: the borrowed analysis,
// notes, time map and settings, the FFT size, the median edited pitch, and the choice of noise
// floor and tail profile that the settings make. Also the EQ band of a frequency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/sound.h"
#include "zandrel_vocrest_render/sound.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::sound {

/// The largest FFT size a context chooses, whatever `window_seconds` asks for (2^22 samples,
/// about 87 seconds at 48 kHz), so that an absurd window cannot exhaust memory.
inline constexpr std::size_t max_fft_size = std::size_t{1} << 22;

/// The processing context of one source. Borrows everything it names: the analysis, notes,
/// time map, settings and configuration must outlive it. Owns only its numbers.
struct Context {
    /// Construction never fails: a sample rate or window giving fewer than two samples gives
    /// `fft_size` 1, and no finite edited pitch gives `median_cents` 6000.
    Context(const zandrel_vocrest_model::Frames& analysis, std::span<const zandrel_vocrest_model::Note> notes,
            const TimeMap& time_map, const zandrel_vocrest_model::SoundEditorSettings& settings,
            const SoundConfig& config, std::uint32_t sample_rate);

    /// Noise floor in dB relative to a frame's peak harmonic; none when no floor is added.
    std::optional<float> floor_db;
    /// Level profile of the synthesised tail partials; none when no tail is made.
    std::optional<TailProfile> tail;
    const zandrel_vocrest_model::Frames& analysis;
    std::span<const zandrel_vocrest_model::Note> notes;
    const TimeMap& time_map;
    const zandrel_vocrest_model::SoundEditorSettings& settings;
    const SoundConfig& config;
    /// Window and FFT length N in samples: a power of two (1 for a window under two samples).
    std::size_t fft_size = 1;
    std::uint32_t sample_rate = 0;
    /// Median edited pitch of the notes in cents (the upper middle value for an even count).
    float median_cents = 6000.0f;
};

/// The EQ gain in dB that `bands` (band j is the semitone of MIDI note 43 + j at 440 Hz) give
/// to `hz`: below band 0 band 0's gain, above band 84 band 84's; 0 for `hz` not above 0 and
/// for a band past the end of the list.
float eq_db(std::span<const float> bands, float hz);

/// The FFT size for `window_seconds` at `sample_rate`: 1 for fewer than two samples, else the
/// smallest power of two holding the window, at most `max_fft_size`.
std::size_t fft_size_for(double window_seconds, std::uint32_t sample_rate);

}  // namespace zandrel_vocrest_render::sound
