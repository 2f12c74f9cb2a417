/*
 * Builds the table that ties each export command's name and help text to its argument record and
 * body, and defines two helpers the bodies share. A caller takes the rows from `specs`; the bodies
 * themselves are only declared to this code through `bodies.h`. Rendering and audio export have
 * records of their own, while the five plain file exports share `OutPath`.
 */
#include "zandrel_vocrest_commands/cmd_export.h"

#include "bodies.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_model/atomic_write.h"

namespace zandrel_vocrest_commands::cmd_export {

std::vector<CommandSpec> specs() {
    // The type given to `cmd` must be the one the body takes as its second parameter, so a changed
    // body signature needs its row changed too.
    return {
        cmd<Render>("render",
                    "Render the document headless to a file (WAV, AIFF; 32 bit float by default) and return the SHA "
                    "256 of the f32 stream.",
                    render, false),
        cmd<ExportAudio>("export.audio",
                         "Export audio: WAV or AIFF at 8, 16, 24, 32 bit or 32 bit float, any rate; range entire, "
                         "cycle or a track's range; stereo mix or one file per track.",
                         export_audio, false),
        cmd<OutPath>("export.midi",
                     "Audio to MIDI: notes with velocity from amplitude, breaths and muted notes excluded, one "
                     "channel per track, with the tempo map.",
                     export_midi, false),
        cmd<OutPath>("export.tempo_map", "Export the tempo map as a MIDI file.", export_tempo_map, false),
        cmd<OutPath>("export.lead_sheet", "Export the chord and key track as a text lead sheet.", export_lead_sheet,
                     false),
        cmd<OutPath>("export.curves",
                     "Export every source's frame pitch curve as JSON (seconds, Hz, NaN unvoiced) for accuracy tests.",
                     export_curves, false),
        cmd<OutPath>("export.notes",
                     "Export every note (start, end in seconds, `midi` the edited centre in semitones, `name` the "
                     "semitone the note is called, scale aware) as JSON for segmentation tests.",
                     export_notes, false),
    };
}

bool sounds(const zandrel_vocrest_model::Note& note) { return util::plays_as_note(note) && !note.edits.muted; }

// Only the message of the write error is passed on, so a caller gets text to show and no error
// code.
CmdResult<void> write_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    auto written = zandrel_vocrest_model::atomic_write::write_file(path, bytes);
    if (!written) return failed(written.error().message);
    return {};
}

}  // namespace zandrel_vocrest_commands::cmd_export
