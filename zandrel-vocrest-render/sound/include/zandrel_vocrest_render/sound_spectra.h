// The harmonic measurement of the sound editor: frame by frame, the level of each harmonic of
// the fundamental that the analysis found, the means per harmonic bar and per EQ band, and
// the source spectra that the sound-editor view shows and the spectrum copy takes over.
//
// Levels are dB (20 log10) of unnormalised magnitudes of a Hann-windowed frame: a sinusoid of
// amplitude a has a peak of about a·N/4 for an FFT of size N.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/sound.h"
#include "zandrel_vocrest_render/sound.h"
#include "zandrel_vocrest_render/sound_context.h"

namespace zandrel_vocrest_render::sound {

/// One analysis frame of a measurement.
struct FrameInfo {
    /// Position in the context's note list of the note whose span holds the frame centre
    /// (source time); none outside notes.
    std::optional<std::size_t> note;
    /// Level in dB of harmonics 1, 2, ... (element k-1 for harmonic k), at most 64; empty for
    /// a frame without a usable fundamental.
    std::vector<float> levels;
    /// First sample of the frame in the measured signal (negative for the lead-in frames).
    std::int64_t start = 0;
    /// The fundamental in Hz looked up for the frame; NaN, 0 or negative where there is none.
    float f0 = 0.0f;
};

/// The measurement of one channel.
struct Measured {
    std::vector<FrameInfo> frames;   // in time order
    /// Mean level of each harmonic over all frames that measured it; 0 where none did.
    std::array<float, zandrel_vocrest_model::harmonic_bars> mean_levels{};
    /// The same mean per note (by position in the note list) over the note's frames.
    std::vector<std::array<float, zandrel_vocrest_model::harmonic_bars>> note_levels;
};

/// What the sound-editor view shows and the spectrum copy reads; immutable once made.
struct SourceSpectra {
    /// Mean level in dB of harmonics 1 to 64 over the frames in notes; NaN where none measured.
    std::vector<float> harmonic_means;
    /// Mean level in dB per EQ band (85) of the harmonics in the band; NaN for an empty band.
    std::vector<float> band_means;
    /// The selected notes' mean minus `harmonic_means` (0 where either is not finite); empty
    /// when no selected frame was measured.
    std::vector<float> harmonic_deltas;
    /// The same per EQ band; empty when no selected frame was measured.
    std::vector<float> band_deltas;

    friend bool operator==(const SourceSpectra&, const SourceSpectra&) = default;
};

/// A (slot, level) pair: slot is a harmonic (0-based) or an EQ band.
using SlotLevel = std::pair<std::size_t, float>;
/// One of `harmonic_slots` and `eq_slots`.
using SlotFunction = std::vector<SlotLevel> (*)(const FrameInfo&);

/// Measures one channel in output time. Frames of `fft_size` samples start at -N and follow
/// every N/4 samples (every sample for N below 4) while they start before the end; each frame's
/// centre is mapped to source time, where it takes the analysis frame's fundamental and the
/// note whose span holds it. Never fails; the window, FFT plan and buffers are made once.
Measured measure(std::span<const float> samples, const Context& context);

/// Slot i for each element i of the frame's levels.
std::vector<SlotLevel> harmonic_slots(const FrameInfo& frame);
/// The EQ band (0 to 84) of each harmonic of the frame; harmonics outside the EQ are dropped.
std::vector<SlotLevel> eq_slots(const FrameInfo& frame);
/// Per slot 0 ... count-1, the mean of the levels that `slots` gives over `frames`; NaN for a
/// slot that none gives. Slots at or past `count` are ignored.
std::vector<float> level_means(std::span<const FrameInfo* const> frames, SlotFunction slots, std::size_t count);

/// The spectra of a source's recorded audio (its first channel; none gives NaN means) over its
/// notes, and of the notes at the positions `selected` (0-based positions in `notes`, not note
/// ids) against them, with neutral settings and no time map. Pure; never fails.
SourceSpectra source_spectra(const zandrel_vocrest_model::AudioBuffer& audio,
                             const zandrel_vocrest_model::Frames& analysis,
                             std::span<const zandrel_vocrest_model::Note> notes,
                             std::span<const std::size_t> selected, const SoundConfig& config);

}  // namespace zandrel_vocrest_render::sound
