/*
 * Builds the command tables of the track family, tying each command name and help text to an
 * argument type and a body declared in bodies.h. The entries come from two functions named
 * `specs`, one per namespace, and a caller needs both for the full set.
 */
#include "zandrel_vocrest_commands/cmd_track.h"

#include "bodies.h"

namespace zandrel_vocrest_commands::cmd_track {

// Argument types decide what a command accepts: delete, duplicate and split by source share
// `TrackArg` and so take a single track id, while split by selection and list take `NoArgs`. Only
// `track.list` passes false as the last argument; the entries that edit pass true.
std::vector<CommandSpec> specs() {
    return {
        cmd<New>("track.new", "New Track.", new_track, true),
        cmd<Rename>("track.rename", "Rename a track.", rename, true),
        cmd<TrackArg>("track.delete", "Delete Track (its sources stay in the document until saved).", remove, true),
        cmd<TrackArg>("track.duplicate",
                      "Duplicate Track (the clips and their sources are copied, with fresh note ids).", duplicate, true),
        cmd<Merge>("track.merge", "Merge Tracks: move every clip of the listed tracks onto the first.", merge, true),
        cmd<TrackArg>("track.split_by_source", "Split Track by Source Files: one track per source.", split_by_source,
                      true),
        cmd<NoArgs>("track.split_by_selection",
                    "Split Track by Selection: move the clips of the selected notes' sources to a new track.",
                    split_by_selection, true),
        cmd<SetTrack>("track.set",
                      "Set track gain (dB), pan (-1 to 1), mute, solo, editable, editing mix fader (dB) and formant "
                      "(cents).",
                      set, true),
        cmd<Reorder>("track.reorder", "Move a track to an index in the track list.", reorder, true),
        cmd<NoArgs>("track.list", "List tracks with their clips.", list, false),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_track

namespace zandrel_vocrest_commands::cmd_track_roles {

// Holds `track.edit` alone, kept out of the table above; code that gathers only
// `cmd_track::specs()` does not get this command.
std::vector<CommandSpec> specs() {
    return {cmd<EditTrack>("track.edit",
                           "Edit this track (the Edit button, or a double click on a grey reference blob): the track "
                           "becomes editable and every other track becomes a reference. With `add` the other tracks "
                           "keep their role (Cmd+click on Edit).",
                           edit, true)};
}

}  // namespace zandrel_vocrest_commands::cmd_track_roles
