// The rhythm of one source's notes: its sounding, plausible notes become rhythm events (anchor
// time, strength, duration), the rhythm analysis runs on them freely or against the project
// tempo map, and an analysed rhythm becomes a tempo map on the project timeline. Reads the
// session; keeps no state; never fails (an unknown source gives no events).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/rhythm.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_model/tempo.h"

namespace zandrel_vocrest_commands::rhythm_source {

using zandrel_vocrest_analysis::rhythm::Rhythm;
using zandrel_vocrest_analysis::rhythm::RhythmEvent;

/// The events of a source in time order, with the id of the note behind each.
struct RhythmEvents {
    std::vector<RhythmEvent> events;
    std::vector<std::uint64_t> note_ids;
};

/// A rhythm with the ids of the notes that became its events, in event order.
struct SourceRhythm {
    Rhythm rhythm;
    std::vector<std::uint64_t> note_ids;
};

/// A free analysis made ahead, with the events it was made from.
struct EarlyRhythm {
    std::vector<RhythmEvent> events;
    Rhythm rhythm;
};

RhythmEvents rhythm_events(const Session& session, std::uint32_t source);
/// The events `rhythm_events` gives for a source holding `notes`, placed at `origin` on a
/// timeline of `sample_rate` (the notes' order is the source's).
RhythmEvents note_events(std::span<const zandrel_vocrest_model::Note> notes, std::int64_t origin,
                         std::uint32_t sample_rate);
/// The free analysis; `early`'s where it was made from the same events (and settings).
SourceRhythm source_rhythm(const Session& session, std::uint32_t source, const EarlyRhythm* early = nullptr);
SourceRhythm source_rhythm_on_map(const Session& session, std::uint32_t source);
/// The free analysis for the document's first source while the tempo map is still the default
/// or a detected one; the analysis on the map otherwise.
SourceRhythm quantize_rhythm(const Session& session, std::uint32_t source);
/// A tempo map with one point per beat time (origin detected); none for fewer than two beats.
std::optional<zandrel_vocrest_model::TempoMap> rhythm_map(const Session& session, std::uint32_t source,
                                                          const Rhythm& rhythm);

/// The low-band share of the source's decoded audio (its one channel or their average) under
/// its plausible notes, between the rhythm settings' `mix_tracker_min_hz` and
/// `mix_tracker_low_hz`; none without the source or its audio.
std::optional<double> audio_low_share(const Session& session, std::uint32_t source);

}  // namespace zandrel_vocrest_commands::rhythm_source
