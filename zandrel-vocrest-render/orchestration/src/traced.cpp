/*
 * Turns a traced pitch shift into what a renderer needs: pitch and formant curves sampled once per
 * frame, and the traced stretches joined to the edited regions as sorted spans that neither touch
 * nor overlap. The two functions share no state and can be called in either order.
 */
#include "zandrel_vocrest_render/traced.h"

#include <algorithm>

#include "zandrel_vocrest_model/audio_buffer.h"

namespace zandrel_vocrest_render::traced {

using zandrel_vocrest_model::PlaybackType;
using zandrel_vocrest_model::SampleSpan;

// Samples frames first to last + 1, so a value exists beyond the frame that holds `end`. With hop
// 256, start 1000 and end 2000 the frames are 3 to 8, six values.
ShiftCurves traced_curves(const zandrel_vocrest_model::TracedShift& traced, std::int64_t start, std::int64_t end,
                          const zandrel_vocrest_model::Frames& frames,
                          const zandrel_vocrest_model::AlgorithmParams& params, float formant_offset_cents,
                          std::uint32_t sample_rate) {
    const std::int64_t hop = frames.hop == 0 ? 1 : frames.hop;
    const std::int64_t first = std::max<std::int64_t>(start, 0) / hop;
    const std::int64_t last = std::max<std::int64_t>(end, 0) / hop;
    ShiftCurves curves;
    curves.start_frame = static_cast<std::uint64_t>(first);
    if (last + 1 < first) return curves;
    const double factor = params.playback_type == PlaybackType::complex
                              ? std::max(params.formant_character_pct / 100.0 + 1.0, 0.0)
                              : 1.0;
    const double rate = sample_rate == 0 ? 1.0 : static_cast<double>(sample_rate);
    for (std::int64_t f = first; f <= last + 1; ++f) {
        const float pitch = traced.cents_at(static_cast<double>(f) * static_cast<double>(hop) / rate);
        const double p = pitch >= 0.0f ? params.formant_correction_up_pct : params.formant_correction_down_pct;
        curves.pitch.push_back(pitch);
        // The correction percentage removes that share of the shift from the formants: 200 cents
        // at 25 % and factor 1 leave 150, plus the offset.
        curves.formant.push_back(static_cast<float>((1.0 - p / 100.0) * pitch * factor) + formant_offset_cents);
    }
    return curves;
}

std::vector<SampleSpan> with_traced_regions(std::span<const SampleSpan> regions,
                                            const zandrel_vocrest_model::TracedShift* traced,
                                            std::uint32_t sample_rate, std::int64_t length) {
    std::vector<SampleSpan> all(regions.begin(), regions.end());
    // Without a trace the regions come back as given, neither clamped, sorted nor merged.
    if (traced == nullptr) return all;
    for (const SampleSpan& span : traced->sample_spans(sample_rate)) all.push_back(span);
    std::vector<SampleSpan> clamped;
    for (const SampleSpan& span : all) {
        const SampleSpan c{std::max<std::int64_t>(span.start, 0), std::min(span.end, length)};
        if (c.start < c.end) clamped.push_back(c);
    }
    std::stable_sort(clamped.begin(), clamped.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.start; });
    std::vector<SampleSpan> merged;
    for (const SampleSpan& span : clamped) {
        // Touching spans join too, and max keeps the longer end when one span lies inside another.
        // The sort by start makes comparing with the last span enough.
        if (!merged.empty() && span.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

}  // namespace zandrel_vocrest_render::traced
