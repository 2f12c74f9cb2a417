// Fuzz target: the tempo map of a Standard MIDI file on untrusted bytes. A map that reads is
// written as a file of its own, which must read again.
#include <cstdint>

#include "zandrel_vocrest_commands/midi.h"

using namespace zandrel_vocrest_commands::midi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto map = read_tempo_map(std::span<const std::uint8_t>(data, size));
    if (!map) return 0;
    const MidiTimeSignature signature = map->time_signature.value_or(MidiTimeSignature{});
    const std::vector<std::uint8_t> written =
        write_smf(map->changes, signature.numerator, signature.denominator, std::span<const NoteTrack>());
    if (!read_tempo_map(written)) __builtin_trap();
    return 0;
}
