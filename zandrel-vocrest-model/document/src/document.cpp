/*
 * Builds a document with its starting settings and answers questions about its sources, tracks,
 * clips, notes and harmony. Lookups of a source or track by id go through an index that yields a
 * list position; the others scan in list order. A search that finds nothing gives null, nullopt or
 * zero rather than an error.
 */
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_model {

Document Document::make(std::uint32_t sample_rate) {
    Document document;
    document.schema_version = 2;
    document.rules = 7;
    document.sample_rate = sample_rate;
    document.tempo = TempoMap::constant(sample_rate, 120.0);
    document.time_signatures = TimeSignatureMap{};
    document.scale = scale::chromatic_et();
    document.reference_pitch = 440.0;
    document.reference_source = ReferenceSource::concert;
    document.prefs = DocumentPrefs{};
    document.prefs.pitch_naming = PitchNaming::offset;
    document.next_note_id = 1;
    document.next_source_id = 1;
    document.next_track_id = 1;
    return document;
}

const Source* Document::source(std::uint32_t id) const {
    const auto index = source_index_.find(sources, id);
    return index ? &sources[*index] : nullptr;
}

Source* Document::source(std::uint32_t id) {
    const auto index = source_index_.find(sources, id);
    return index ? &sources[*index] : nullptr;
}

const Track* Document::track(std::uint32_t id) const {
    const auto index = track_index_.find(tracks, id);
    return index ? &tracks[*index] : nullptr;
}

// Mutable access is requested after a hit, so a failed lookup leaves the list's block sharing
// alone.
Track* Document::track_mut(std::uint32_t id) {
    const auto index = track_index_.find(tracks, id);
    return index ? &tracks.mut(*index) : nullptr;
}

std::optional<NoteRef> Document::find_note(std::uint64_t id) const {
    for (const Source& source : sources)
        if (const Note* note = source.notes.find(id)) return NoteRef{source.id, note};
    return std::nullopt;
}

// Each list is first asked without write access, so that lists lacking the note are not opened for
// change.
Note* Document::find_note_mut(std::uint64_t id) {
    for (Source& source : sources)
        if (source.notes.index_of(id)) return source.notes.find_mut(id);
    return nullptr;
}

// The first clip in track order decides. Zero also stands for a source without clips.
std::int64_t Document::source_origin(std::uint32_t source) const {
    for (const Track& track : tracks)
        for (const Clip& clip : track.clips)
            if (clip.source == source) return clip.origin();
    return 0;
}

const Track* Document::track_of_source(std::uint32_t source) const {
    for (const Track& track : tracks)
        if (track.has_source(source)) return &track;
    return nullptr;
}

// The end is exclusive: with spans 0 to 4 and 4 to 8, beat 4 belongs to the second. Where spans
// overlap, the earlier in the list wins.
const KeySpan* Document::key_at(double beat) const {
    for (const KeySpan& span : keys)
        if (span.start_beat <= beat && beat < span.end_beat) return &span;
    return nullptr;
}

// A beat in a gap between chords gives null.
const ChordSpan* Document::chord_at(double beat) const {
    for (const ChordSpan& span : chords)
        if (span.start_beat <= beat && beat < span.end_beat) return &span;
    return nullptr;
}

std::int64_t Document::length() const {
    // Starts empty rather than at zero, so clips ending at -5 and -3 give -3, not 0.
    std::optional<std::int64_t> longest;
    for (const Track& track : tracks)
        for (const Clip& clip : track.clips)
            if (!longest || clip.end() > *longest) longest = clip.end();
    return longest.value_or(0);
}

}  // namespace zandrel_vocrest_model
