/*
 * Measures how loud each harmonic of a signal is, frame by frame, and averages those levels.
 * `measure` slides a window over the samples, looks up the fundamental and the note at each
 * frame's centre and stores one level in dB per harmonic. `harmonic_slots` and `eq_slots` then say
 * which slot each level of a frame belongs to, and `level_means` averages the slots over a set of
 * frames. `source_spectra` joins these steps for the first channel and compares the selected notes
 * with all notes.
 */
#include "zandrel_vocrest_render/sound_spectra.h"

#include <algorithm>
#include <cmath>

#include "frame_transform.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::sound {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::harmonic_bars;
using zandrel_vocrest_model::eq_bands;

namespace {

// Lower limit of a peak before the logarithm: 20 log10(1e-9) = -180 dB, so digital silence gives a
// finite level rather than minus infinity.
constexpr float silent_peak = 1e-9f;

// Position in `notes` of the first note whose span holds source position `p`.
std::optional<std::size_t> note_at(std::span<const zandrel_vocrest_model::Note> notes, double p) {
    // Spans are half open, so a position on the border of two adjoining notes belongs to the later
    // one. Where notes overlap, the one earlier in the list wins.
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (static_cast<double>(notes[i].span.start) <= p && p < static_cast<double>(notes[i].span.end)) return i;
    return std::nullopt;
}

// The analysis frame's fundamental at source position `p`; NaN outside the frames or without a hop.
float f0_at(const zandrel_vocrest_model::Frames& analysis, double p) {
    if (analysis.hop == 0) return numeric::nan_f;
    // The nearest frame is taken, not the one before: with a hop of 256, position 400 gives 1.56
    // and so frame 2.
    const double index = numeric::round_half_away(p / static_cast<double>(analysis.hop));
    // Written as a negated comparison so that a NaN index also ends here, before the cast to an
    // unsigned type.
    if (!(index >= 0.0) || index >= static_cast<double>(analysis.f0_hz.size())) return numeric::nan_f;
    return analysis.f0_hz[static_cast<std::size_t>(index)];
}

// Sums and counts of levels per harmonic slot.
struct SlotSums {
    std::array<double, harmonic_bars> sums{};
    std::array<std::size_t, harmonic_bars> counts{};

    // `levels` may be shorter than `harmonic_bars` but not longer, since the index is not checked;
    // `measure` keeps to this by capping its harmonic count. Separate counts per slot are needed
    // because a high fundamental fills fewer slots than a low one.
    void add(std::span<const float> levels) {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            sums[i] += levels[i];
            ++counts[i];
        }
    }
    // The means, 0 where no level was added.
    std::array<float, harmonic_bars> means() const {
        std::array<float, harmonic_bars> out{};
        for (std::size_t i = 0; i < harmonic_bars; ++i)
            out[i] = counts[i] == 0 ? 0.0f : static_cast<float>(sums[i] / static_cast<double>(counts[i]));
        return out;
    }
};

}  // namespace

Measured measure(std::span<const float> samples, const Context& context) {
    const std::size_t n_fft = context.fft_size;
    detail::FrameTransform transform(n_fft);
    const auto hop = static_cast<std::int64_t>(detail::hop_for(n_fft));
    const float bin_width = static_cast<float>(context.sample_rate) / static_cast<float>(n_fft);
    const float nyquist = static_cast<float>(context.sample_rate) * 0.5f;
    // Also the index of the last bin, as the spectrum has n_fft / 2 + 1 of them; the upper search
    // bound below relies on it.
    const auto half = static_cast<std::int64_t>(n_fft / 2);
    const auto length = static_cast<std::int64_t>(samples.size());
    std::vector<float> magnitudes(transform.bins());

    Measured measured;
    measured.frames.reserve(static_cast<std::size_t>((length + static_cast<std::int64_t>(n_fft)) / hop + 1));
    // Starts run from a whole frame before the signal to its last sample, so samples at the edges
    // are covered by as many frames as those in the middle. An empty signal still yields frames,
    // all of them zeros.
    for (std::int64_t s = -static_cast<std::int64_t>(n_fft); s < length; s += hop) {
        FrameInfo frame;
        frame.start = s;
        const double centre = static_cast<double>(s + half);
        // The analysis and the notes are laid out in source positions, so the frame's centre has
        // to go back through the time map before either is looked up.
        const double p = context.time_map.inverse(centre);
        frame.f0 = f0_at(context.analysis, p);
        frame.note = note_at(context.notes, p);
        const float f0 = frame.f0;
        // A frame with a NaN, zero or infinite fundamental keeps an empty level list but is still
        // stored, so that there is one entry for each hop.
        if (f0 > 0.0f && std::isfinite(f0)) {
            // Harmonics up to the Nyquist frequency: 24000 / 187.5 = 128 before the cap. The
            // quotient can grow huge for a tiny f0, hence the saturating cast.
            const std::size_t count =
                std::min(numeric::saturating_cast<std::size_t>(nyquist / f0), harmonic_bars);
            if (count > 0) {
                transform.forward(samples, s);
                const auto spectrum = transform.spectrum();
                for (std::size_t b = 0; b < spectrum.size(); ++b)
                    magnitudes[b] = std::sqrt(spectrum[b].re * spectrum[b].re + spectrum[b].im * spectrum[b].im);
                // The peak is sought a quarter of f0 to either side, at least one bin. At 48000 Hz
                // with 4096 points and f0 = 187.5 Hz, harmonics lie 16 bins apart and the width is
                // 4, so harmonic 2 is read from bins 28 ... 36.
                const float width = std::max(0.25f * f0 / bin_width, 1.0f);
                frame.levels.reserve(count);
                for (std::size_t k = 1; k <= count; ++k) {
                    const float x = static_cast<float>(k) * f0 / bin_width;
                    const std::int64_t lo = std::max<std::int64_t>(numeric::floor_to<std::int64_t>(x - width), 0);
                    const std::int64_t hi = std::min<std::int64_t>(numeric::ceil_to<std::int64_t>(x + width), half);
                    float peak = numeric::nan_f;
                    for (std::int64_t b = lo; b <= hi; ++b) peak = numeric::nan_max(peak, magnitudes[static_cast<std::size_t>(b)]);
                    peak = numeric::nan_max(peak, silent_peak);
                    frame.levels.push_back(20.0f * std::log10(peak));
                }
            }
        }
        measured.frames.push_back(std::move(frame));
    }

    SlotSums all;
    std::vector<SlotSums> per_note(context.notes.size());
    // Every frame with levels counts towards the overall mean, inside a note or not, while the
    // note means take only the frames centred in that note.
    for (const FrameInfo& frame : measured.frames) {
        all.add(frame.levels);
        if (frame.note) per_note[*frame.note].add(frame.levels);
    }
    measured.mean_levels = all.means();
    measured.note_levels.reserve(per_note.size());
    for (const SlotSums& note : per_note) measured.note_levels.push_back(note.means());
    return measured;
}

std::vector<SlotLevel> harmonic_slots(const FrameInfo& frame) {
    std::vector<SlotLevel> slots;
    slots.reserve(frame.levels.size());
    for (std::size_t i = 0; i < frame.levels.size(); ++i) slots.emplace_back(i, frame.levels[i]);
    return slots;
}

std::vector<SlotLevel> eq_slots(const FrameInfo& frame) {
    std::vector<SlotLevel> slots;
    slots.reserve(frame.levels.size());
    // Several harmonics can land in one band, as high ones lie less than a semitone apart; each is
    // listed separately and `level_means` averages them.
    for (std::size_t i = 0; i < frame.levels.size(); ++i) {
        const double hz = static_cast<double>(i + 1) * static_cast<double>(frame.f0);
        const double midi = 69.0 + 12.0 * std::log2(hz / 440.0);
        // Band 0 is MIDI note 43 and each band is one semitone: 440 Hz is note 69 and gives band
        // 26, 562.5 Hz is 73.25 and gives band 30. NaN is mapped to -43, which the range check
        // drops.
        const std::int64_t band = std::isnan(midi) ? -43 : numeric::round_to<std::int64_t>(midi) - 43;
        if (band >= 0 && band < static_cast<std::int64_t>(eq_bands))
            slots.emplace_back(static_cast<std::size_t>(band), frame.levels[i]);
    }
    return slots;
}

std::vector<float> level_means(std::span<const FrameInfo* const> frames, SlotFunction slots, std::size_t count) {
    std::vector<double> sums(count, 0.0);
    std::vector<std::size_t> counts(count, 0);
    for (const FrameInfo* frame : frames)
        for (const auto& [slot, level] : slots(*frame)) {
            if (slot >= count) continue;
            sums[slot] += level;
            ++counts[slot];
        }
    // NaN marks a slot that received no level, unlike `SlotSums::means`, which gives 0 there.
    // `deltas` depends on this to tell a missing slot from a level of 0 dB.
    std::vector<float> means(count, numeric::nan_f);
    for (std::size_t i = 0; i < count; ++i)
        if (counts[i] > 0) means[i] = static_cast<float>(sums[i] / static_cast<double>(counts[i]));
    return means;
}

namespace {

std::vector<float> deltas(std::span<const float> selected, std::span<const float> all) {
    std::vector<float> out(std::min(selected.size(), all.size()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::isfinite(selected[i]) && std::isfinite(all[i]) ? selected[i] - all[i] : 0.0f;
    return out;
}

}  // namespace

SourceSpectra source_spectra(const zandrel_vocrest_model::AudioBuffer& audio,
                             const zandrel_vocrest_model::Frames& analysis,
                             std::span<const zandrel_vocrest_model::Note> notes,
                             std::span<const std::size_t> selected, const SoundConfig& config) {
    const zandrel_vocrest_model::SoundEditorSettings neutral;
    const TimeMap no_map;
    const Context context(analysis, notes, no_map, neutral, config, audio.sample_rate);
    // Only the first channel is measured; audio without channels is treated as an empty signal.
    const std::span<const float> first =
        audio.channels.empty() ? std::span<const float>() : std::span<const float>(audio.channels.front());
    const Measured measured = measure(first, context);

    std::vector<const FrameInfo*> in_notes;
    std::vector<const FrameInfo*> chosen;
    for (const FrameInfo& frame : measured.frames) {
        if (!frame.note || frame.levels.empty()) continue;
        in_notes.push_back(&frame);
        // `selected` holds positions in `notes`, the same numbering that `note_at` returns, not
        // note ids.
        if (std::find(selected.begin(), selected.end(), *frame.note) != selected.end()) chosen.push_back(&frame);
    }
    SourceSpectra spectra;
    spectra.harmonic_means = level_means(in_notes, harmonic_slots, harmonic_bars);
    spectra.band_means = level_means(in_notes, eq_slots, eq_bands);
    // Without a usable selected frame the deltas are left as constructed. The chosen frames are
    // also part of the means they are compared with, so selecting all notes gives deltas of 0.
    if (!chosen.empty()) {
        spectra.harmonic_deltas = deltas(level_means(chosen, harmonic_slots, harmonic_bars), spectra.harmonic_means);
        spectra.band_deltas = deltas(level_means(chosen, eq_slots, eq_bands), spectra.band_means);
    }
    return spectra;
}

}  // namespace zandrel_vocrest_render::sound
