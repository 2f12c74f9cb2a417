/*
 * Builds the list of command entries that ties note.* names to the functions that carry them out.
 * Each row names an argument record as its template parameter, then gives the command name, the
 * help text and the body. The bodies do the editing; nothing in the list touches a session.
 */
#include "zandrel_vocrest_commands/cmd_note.h"

namespace zandrel_vocrest_commands::cmd_note {

// Builds a new vector on each call and returns it by value, so a caller owns its copy and can
// change it without affecting later calls.
std::vector<CommandSpec> specs() {
    // The record named in a row must be the one its body accepts. Several rows share a record:
    // Steepness serves the three transition commands, Amount serves formant, gain and sibilant
    // balance, and Select serves trills, merge and delete. A change to a shared record's fields or
    // limits therefore reaches all of its commands, and Amount carries cents, decibels or percent
    // depending on the row. The help texts repeat ranges and defaults in words, so they need
    // updating by hand when a record or body changes.
    return {
        cmd<SetPitch>("note.set_pitch",
                      "Set the pitch of notes: absolute (`name` or `cents` above MIDI 0) or relative (`semitones`, "
                      "`offset_cents`).",
                      set_pitch, true),
        cmd<QuantizePitch>("note.quantize_pitch",
                           "Snap notes to the nearest allowed pitch under the current snap mode (double click with "
                           "the Pitch Tool). `keep_offset` keeps the cents offset (Alt).",
                           quantize_pitch, true),
        cmd<CurveScale>("note.set_pitch_curve_scale",
                        "Set Pitch Modulation and Pitch Drift in percent (100 original, 0 flat, negative inverts). "
                        "`relative` adds.",
                        set_curve_scale, true),
        cmd<Steepness>("note.set_pitch_transition",
                       "Set the steepness (-100 to 100 percent) of the pitch transition into each note.",
                       set_pitch_transition, true),
        cmd<Amount>("note.set_formant", "Set the formant offset of notes in cents. `relative` adds.", set_formant, true),
        cmd<Steepness>("note.set_formant_transition", "Set the steepness of the formant transition into each note.",
                       set_formant_transition, true),
        cmd<Amount>("note.set_gain", "Set the level of notes in dB. `relative` adds.", set_gain, true),
        cmd<Mute>("note.mute",
                  "Mute or unmute notes (Amplitude Tool double click, Note Off). `muted` omitted toggles.", mute, true),
        cmd<Steepness>("note.set_amplitude_transition",
                       "Set the steepness of the amplitude transition into each note.", set_amplitude_transition,
                       true),
        cmd<FadeArgs>("note.fade",
                      "Set fade in and fade out of notes: length as a share of the note (0 to 1) and curve (-1 to 1). "
                      "A fade makes the separations hard.",
                      fade, true),
        cmd<Amount>("note.set_sibilant_balance",
                    "Set Sibilant Balance in percent (-100 to 100; Melodic and Percussive Pitched).",
                    set_sibilant_balance, true),
        cmd<SeparateArgs>("note.separate", "Insert a separation in a note at a source sample position.", separate,
                          true),
        cmd<Select>("note.separate_as_trills",
                    "Separate the selected notes into trill notes at every pitch reversal of their curve.",
                    separate_as_trills, true),
        cmd<Select>("note.merge", "Merge adjacent selected notes into one.", merge, true),
        cmd<SepType>("note.set_separation_type",
                     "Set the separation before notes to soft or hard (Separation Type Tool).", set_separation_type,
                     true),
        cmd<Select>("note.delete", "Delete notes: their audio is muted and they are removed from the editor.",
                    delete_notes, true),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_note
