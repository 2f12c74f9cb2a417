/*
 * Builds the command table of the edit family by pairing each command name and help text with a
 * body declared in `bodies.h`. The template argument of each entry is the record type that its
 * body takes as second parameter, so the two have to change together. The entries hold no state;
 * the bodies work on the session they are given.
 */
#include "zandrel_vocrest_commands/cmd_edit.h"

#include "bodies.h"

namespace zandrel_vocrest_commands::cmd_edit {

// The boolean after the body is true for `edit.restore` and `edit.paste` and false for the others.
// Undo and redo also pass `TempoEffect::keeps_origin`.
std::vector<CommandSpec> specs() {
    return {
        cmd<NoArgs>("edit.undo", "Undo the last command.", undo, false, TempoEffect::keeps_origin),
        cmd<NoArgs>("edit.redo", "Redo the last undone command.", redo, false, TempoEffect::keeps_origin),
        cmd<Restore>("edit.restore",
                     "Restore Original for one aspect of notes: pitch, pitch_centers, modulation, drift, "
                     "pitch_transitions, formants, formant_transitions, amplitude, amplitude_transitions, fades, "
                     "sibilant_balance, unmute, timing, time_handles, attack_speeds, all, all_file.",
                     restore, true),
        cmd<Select>("edit.copy",
                    "Copy notes (their audio and edits) to the clipboard, which every document and plug-in instance in "
                    "this process shares.",
                    copy, false),
        cmd<Paste>("edit.paste",
                   "Paste copied notes, from this or another document or instance, as a new source on a track at a "
                   "project position; with Auto Stretch on, the notes keep their beat positions under this project's "
                   "tempo.",
                   paste, true),
        cmd<Select>("edit.read_notes", "Read the note model of the selected (or all) notes as JSON.", read_notes, false),
        cmd<SourceArg>("edit.read_analysis",
                       "Read a source's analysis summary (algorithm, frame count, events, sibilants, beats).",
                       read_analysis, false),
        cmd<NoArgs>("edit.history", "List the undo history.", history, false),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_edit
