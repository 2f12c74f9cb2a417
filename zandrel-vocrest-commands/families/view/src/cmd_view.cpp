/*
 * Binds command names to the functions that carry them out, as one table returned by value. Each
 * row joins a name, its help text, a body declared in bodies.h and a closing flag, with the
 * argument type as the template parameter. The rows cover the `view.`, `transport.`, `options.`
 * and `host.` prefixes. No state is kept here: the bodies work on the session they are handed when
 * a command runs.
 */
#include "zandrel_vocrest_commands/cmd_view.h"

#include "bodies.h"

namespace zandrel_vocrest_commands::cmd_view {

// The template argument of a row has to be the type its body takes, so a changed signature in
// bodies.h needs the same change here. Among the transport rows only `transport.set_cycle` passes
// true, and its row in `cmd_transport` is likewise the only one there that asks for
// `Undo::snapshot`. The names and help texts of the transport rows are also written out in that
// family's own sources, so a change of wording has to be made in both. Every call builds the list
// afresh.
std::vector<CommandSpec> specs() {
    return {
        cmd<Zoom>("view.zoom", "Zoom the Note Editor: `time_factor` and `pitch_factor` around a centre, or `to_selection`.",
                  zoom, false),
        cmd<Scroll>("view.scroll", "Scroll the Note Editor by samples and cents.", scroll, false),
        cmd<SetTool>("view.set_tool", "Select the editing tool.", set_tool, false),
        cmd<SetOption>("view.set_option",
                       "Set a Note Editor option by name (show_pitch_curve, show_tails, blob_height_pct, "
                       "pitch_background, ...).",
                       set_option, false),
        cmd<NoArgs>("view.get", "Read the view state.", get, false),
        cmd<Grid>("view.set_time_grid", "Set the Time Grid: off, seconds:<s>, bar, 1/4, 1/8T, auto.", set_time_grid,
                  true),
        cmd<NoArgs>("transport.play", "Start playback (standalone).", play, false),
        cmd<NoArgs>("transport.stop", "Stop playback and recording.", stop, false),
        cmd<Locate>("transport.locate", "Move the playhead to a project sample position.", locate, false),
        cmd<Cycle>("transport.set_cycle", "Set the cycle (locators) to a sample range, and cycle on or off.", set_cycle,
                   true),
        cmd<RecordArgs>("transport.record", "Arm recording with an optional punch range (standalone).", record, false),
        cmd<TransportSet>("transport.set", "Set metronome on or off, master volume in dB, Auto Stretch on or off.",
                          set_transport, false),
        cmd<OnOff>("options.set_assignment_mode",
                   "Note Assignment Mode on or off: edits never change the sound while it is on.", assignment_mode,
                   true),
        cmd<OnOff>("options.compare", "Compare switch: play every source unedited.", compare, true),
        cmd<HostSelect>("host.select",
                        "The ARA host selected audio: select the notes inside the given source time ranges (Follow "
                        "Selection in DAW) and zoom to them (Zoom to Selection in DAW), when those options are on.",
                        host_select, false),
        cmd<OnOff>("options.set_monitor", "Monitor When Editing Blobs on or off.", monitor, true),
        cmd<EditingMix>("options.set_editing_mix",
                        "Editing Mix Fader, -1 to 1: -1 plays only the editable tracks, 0 plays editable and reference "
                        "tracks equally, 1 plays the reference tracks twice as loud. The value is saved in the project.",
                        editing_mix, false),
        cmd<OnOff>("options.set_replace_ranges", "Show Replace Ranges on or off (plug-ins).", replace_ranges, true),
        cmd<TransferPath>("options.set_transfer_path",
                          "Set Path for Transfers (Project Browser): the folder this project's transfer takes are "
                          "written to; no path uses the default transfer folder.",
                          transfer_path, true),
        cmd<UndoLevels>("options.set_undo_levels",
                        "Maximum undo levels (Preferences, 1 to 100; older steps are dropped).", undo_levels, true),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_view
