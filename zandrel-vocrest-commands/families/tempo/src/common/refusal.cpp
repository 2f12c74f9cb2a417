/*
 * Decides whether a detected tempo may be written, giving the reason when it may not and none when
 * it passes. The range check runs first and applies to every document; the checks on the notes
 * need rules 7 or later and do not touch beats that came from audio.
 */
#include "common/refusal.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

#include <algorithm>
#include <cstdio>

namespace zandrel_vocrest_commands::cmd_tempo {

std::optional<std::string> refusal(const Session& session, const std::vector<std::uint32_t>& sources, BeatBasis basis,
                                   double bpm, double min_bpm, double max_bpm) {
    // The negated form also refuses a NaN tempo, which fails both comparisons.
    if (!(bpm >= min_bpm && bpm <= max_bpm)) {
        char text[160];
        std::snprintf(text, sizeof text, "the detected tempo %.1f BPM is outside %.0f to %.0f BPM", bpm, min_bpm, max_bpm);
        return text;
    }
    if (session.document.rules < 7) return std::nullopt;
    if (basis == BeatBasis::unreliable_notes) return "the rhythm of the notes is not reliable enough to give a tempo";
    if (basis == BeatBasis::audio) return std::nullopt;
    std::size_t count = 0;
    for (std::uint32_t id : sources)
        if (const auto* source = session.document.source(id))
            for (const auto& note : source->notes)
                if (note.analysed.plausibility > 0.0f) ++count;
    const auto& rhythm = session.settings().detect.rhythm;
    // The lower setting decides: with 8 and 12, seven plausible notes are refused and eight pass.
    const std::size_t least = std::min(rhythm.min_events, rhythm.tempo_min_events);
    if (count < least)
        return std::to_string(count) + " notes are fewer than the " + std::to_string(least) + " a tempo needs";
    return std::nullopt;
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
