// Percussive slicing: one note per onset, reaching to the last loud frame before the next,
// pitched where its frames measured a pitch.
#include <cmath>

#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::segment {

namespace numeric = zandrel_vocrest_math::numeric;

std::vector<Note> slice_notes(const Frames& frames, std::span<const Event> onsets, std::uint64_t& next_id,
                              const SegmentConfig& config, double reference_hz) {
    const std::span<const float> levels = frames.rms;
    const std::size_t n = std::min(frames.size(), levels.size());
    const std::int64_t hop = std::max<std::int64_t>(frames.hop, 1);
    const float floor = silence_floor(levels, config.silence_db);
    const float gate = noise_gate(levels.first(n));

    std::vector<std::size_t> starts;
    starts.reserve(onsets.size() + 1);
    for (const auto& onset : onsets) {
        if (onset.sample < 0) continue;
        const auto frame = static_cast<std::uint64_t>(onset.sample / hop);
        if (frame < n) starts.push_back(static_cast<std::size_t>(frame));
    }
    for (std::size_t m = 0; m < n; ++m)
        if (levels[m] > floor) {
            if (starts.empty() || m + 4 < starts.front()) starts.insert(starts.begin(), m);
            break;
        }

    std::vector<Note> notes;
    std::vector<float> centres;
    for (std::size_t p = 0; p < starts.size(); ++p) {
        const std::size_t start = starts[p];
        const std::size_t next = p + 1 < starts.size() ? starts[p + 1] : n;
        std::size_t end = 0;
        for (std::size_t c = next; c >= start + 2 && c > 0; --c)
            if (!(levels[c - 1] < floor)) {
                end = c;
                break;
            }
        if (end == 0) continue;
        // A slice that never rises out of the take's noise floor and holds no pitch is that
        // floor (dither, hiss, room tone), not a sound.
        float loudest = 0.0f;
        bool pitched = false;
        for (std::size_t k = start; k < end; ++k) {
            loudest = numeric::nan_max(loudest, levels[k]);
            pitched = pitched || (k < frames.f0_hz.size() && frames.f0_hz[k] > 0.0f);
        }
        if (!(loudest > gate) && !pitched) continue;
        Note note;
        note.id = ++next_id;
        note.kind = zandrel_vocrest_model::NoteKind::active;
        note.span = SampleSpan::make(static_cast<std::int64_t>(start) * hop, static_cast<std::int64_t>(end) * hop);
        const bool touches = p > 0 && !notes.empty() && notes.back().span.end == note.span.start;
        note.separation_before = touches ? zandrel_vocrest_model::Separation::hard : zandrel_vocrest_model::Separation::none;
        note.analysed.frame_start = start;
        float sum = 0.0f, peak = 0.0f;
        std::vector<float> cents(end - start);
        std::size_t voiced = 0;
        for (std::size_t k = start; k < end; ++k) {
            sum += levels[k];
            peak = numeric::nan_max(peak, levels[k]);
            cents[k - start] = k < frames.f0_hz.size() ? hz_to_cents(frames.f0_hz[k], reference_hz) : numeric::nan_f;
            if (!std::isnan(cents[k - start])) ++voiced;
        }
        note.analysed.energy = sum / static_cast<float>(end - start);
        note.analysed.peak = peak;
        // The slice's pitch is what its pitched frames measured.
        note.analysed.centre_cents = weighted_centre(cents, levels.subspan(start, end - start), config.centre);
        note.analysed.plausibility = static_cast<float>(voiced) / static_cast<float>(end - start);
        centres.push_back(note.analysed.centre_cents);
        notes.push_back(std::move(note));
    }
    // Slices holding no pitched frame are placed among their pitched neighbours; a take in
    // which no slice holds one (a noise floor's crackles and clicks) gives no note.
    if (!lend_centres(notes, centres)) notes.clear();
    // Ids are the counter plus one (1, 2, 3 from a counter at 0). The counter is then left
    // one past the last id, as every other taker of ids leaves it, so that a later taker
    // never repeats the last slice's id.
    if (!notes.empty()) ++next_id;
    return notes;
}

}  // namespace zandrel_vocrest_analysis::segment
