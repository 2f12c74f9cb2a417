/*
 * Brings edited notes back to the loudness they had in the source. For each matching note, the RMS
 * of its source span is compared with the RMS of its output span, which the time map locates. When
 * the difference lies within the configured decibel limits, the output span is scaled by the ratio
 * of the two, fading in and out at its ends. The output is changed in place, note after note, so
 * where mapped spans overlap a later note measures what an earlier one already scaled.
 */
#include "zandrel_vocrest_render/repair.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_render/regions.h"

namespace zandrel_vocrest_render::repair {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::ChannelSamples;
using zandrel_vocrest_model::Note;

namespace {

/// RMS over every channel of the samples [from, to), each channel clipped to its length;
/// 0 when no sample lies inside, with the count of samples that did.
struct Level {
    double rms = 0.0;
    std::size_t samples = 0;
};

Level level_over(const std::vector<ChannelSamples>& channels, std::int64_t from, std::int64_t to) {
    double sum = 0.0;
    std::size_t n = 0;
    for (const auto& channel : channels) {
        const std::int64_t lo = std::max<std::int64_t>(from, 0);
        const std::int64_t hi = std::min<std::int64_t>(to, static_cast<std::int64_t>(channel.size()));
        for (std::int64_t i = lo; i < hi; ++i) {
            sum += static_cast<double>(channel[static_cast<std::size_t>(i)]) * channel[static_cast<std::size_t>(i)];
            ++n;
        }
    }
    return {n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n)), n};
}

}  // namespace

bool level_matched(const Note& note) {
    // A note with an edited level stays out, since matching it to the source would undo the level
    // asked for.
    return is_active(note) && note.edits.sound_or_timing_edited() && !note.edits.level_edited();
}

void match_levels(AudioBuffer& output, const AudioBuffer& source, std::span<const Note> notes, const TimeMap& time_map,
                  const RepairConfig& config) {
    match_levels_of(output, source, notes, {}, time_map, config);
}

void match_levels_of(AudioBuffer& output, const AudioBuffer& source, std::span<const Note> notes,
                     std::span<const std::uint8_t> include, const TimeMap& time_map, const RepairConfig& config,
                     std::int64_t origin) {
    const std::int64_t ramp = numeric::saturating_cast<std::int64_t>(output.sample_rate * config.level_match_ramp_seconds);
    for (std::size_t n = 0; n < notes.size(); ++n) {
        // An empty list includes every note; otherwise it is indexed like notes and must be at
        // least as long.
        if (!include.empty() && !include[n]) continue;
        const Note& note = notes[n];
        if (!level_matched(note)) continue;
        const Level source_level = level_over(source.channels, note.span.start, note.span.end);
        const std::int64_t u = time_map.forward_index(static_cast<double>(note.span.start));
        const std::int64_t w = time_map.forward_index(static_cast<double>(note.span.end));
        // u and w count from the start of the whole output, so origin is taken off to index this
        // buffer.
        const Level output_level = level_over(output.channels, u - origin, w - origin);
        // A silent side would make the ratio zero or infinite; the negated comparisons also turn
        // away NaN.
        if (output_level.samples == 0 || !(source_level.rms > 0.0) || !(output_level.rms > 0.0)) continue;
        const double ratio = source_level.rms / output_level.rms;
        const double difference = std::fabs(20.0 * std::log10(ratio));
        // The lower limit is exclusive, the upper inclusive. With limits of 1 and 12 dB, a ratio
        // of 2 (about 6.02 dB) is corrected, while 1.1 (about 0.83 dB) and 5 (about 13.98 dB) are
        // left alone.
        if (!(config.level_match_db < difference && difference <= config.level_match_max_db)) continue;
        for (auto& channel : output.channels) {
            const std::int64_t end = std::min<std::int64_t>(w, origin + static_cast<std::int64_t>(channel.size()));
            for (std::int64_t k = std::max<std::int64_t>({u, 0, origin}); k < end; ++k) {
                float& sample = channel[static_cast<std::size_t>(k - origin)];
                if (ramp <= 0) {
                    sample = static_cast<float>(sample * ratio);
                    continue;
                }
                // The distance to the nearer end of the note, not of the buffer, so a window edge
                // inside a note starts no new fade. It is 0 on the first and last sample, where
                // the gain is therefore 1; with a ramp of 4 and a ratio of 2, e = 2 gives weight
                // 0.5 and gain 1.5.
                const std::int64_t e = std::min(k - u, w - 1 - k);
                const double weight =
                    e < ramp ? 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(e) / static_cast<double>(ramp)) : 1.0;
                sample = static_cast<float>(sample * (1.0 + weight * (ratio - 1.0)));
            }
        }
    }
}

}  // namespace zandrel_vocrest_render::repair
