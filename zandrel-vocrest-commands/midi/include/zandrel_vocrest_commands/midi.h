// Standard MIDI files: `write_smf` builds a format-1 file (a tempo track, then one track per
// note list, 960 ticks per quarter note); `read_tempo_map` reads the tempo changes and the
// first time signature of any file with a metrical division. Pure functions of their inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_commands::midi {

/// Ticks per quarter note of every file written.
inline constexpr std::uint32_t ticks_per_beat = 960;

/// One note to write; beats are quarter notes. Only the channel's low four bits are written.
struct MidiNote {
    double start_beat = 0.0;
    double end_beat = 0.0;
    std::uint8_t key = 60;
    std::uint8_t velocity = 100;
    std::uint8_t channel = 0;
};

struct NoteTrack {
    std::string name;
    std::vector<MidiNote> notes;
};

/// From `beat` on the tempo is `bpm`.
struct TempoChange {
    double beat = 0.0;
    double bpm = 120.0;
};

struct MidiTimeSignature {
    std::uint32_t numerator = 4;
    std::uint32_t denominator = 4;
    friend bool operator==(const MidiTimeSignature&, const MidiTimeSignature&) = default;
};

/// What `read_tempo_map` finds: the tempo changes sorted by beat, and the first time signature.
struct MidiTempoMap {
    std::vector<TempoChange> changes;
    std::optional<MidiTimeSignature> time_signature;
};

/// The whole file. Values beyond a field's range are clamped or cut; a delta time is held
/// below 2^28 ticks so that it always fits the four bytes readers accept. Never fails.
std::vector<std::uint8_t> write_smf(std::span<const TempoChange> tempo, std::uint32_t numerator,
                                    std::uint32_t denominator, std::span<const NoteTrack> tracks);

/// The tempo track chunk: time signature, one set-tempo event per change, end of track.
std::vector<std::uint8_t> tempo_track(std::span<const TempoChange> tempo, std::uint32_t numerator,
                                      std::uint32_t denominator);

/// "MTrk", the 32-bit length, the content and the end-of-track event.
std::vector<std::uint8_t> track_chunk(std::span<const std::uint8_t> content);

/// Reads the tempo changes and the first time signature. Fails with "not a MIDI file",
/// "SMPTE time division is not supported", "truncated" or "bad variable length value" only:
/// a tempo of 0 reads as an infinite BPM and a time signature as written (0/4 too), for the
/// importer to drop.
zandrel_vocrest_math::Result<MidiTempoMap> read_tempo_map(std::span<const std::uint8_t> bytes);

}  // namespace zandrel_vocrest_commands::midi
