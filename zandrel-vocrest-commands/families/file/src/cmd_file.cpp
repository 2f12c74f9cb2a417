/*
 * Builds the table that ties the name of a file command to its argument type, help text and body
 * function. Nothing is run here: a row only holds the body, which later gets the session and the
 * parsed arguments. A row's template argument has to be the type its body takes, as `New` is for
 * `new_document`.
 */
#include "zandrel_vocrest_commands/cmd_file.h"

#include "bodies.h"

namespace zandrel_vocrest_commands::cmd_file {

std::vector<CommandSpec> specs() {
    // Only the upgrade row passes true, and its help text promises one undoable step. The save and
    // audio replacement rows name no `TempoEffect`, so they get the default of `cmd`.
    return {
        cmd<New>("file.new", "Start a new empty document at a sample rate.", new_document, false, TempoEffect::keeps_origin),
        cmd<PathArg>("file.open",
                     "Open a .zandrel-vocrest project; audio is found by path, then beside the project by name, and "
                     "checked by hash.",
                     open, false, TempoEffect::keeps_origin),
        cmd<Save>("file.save",
                  "Save the project (to its path, or `path`). `copy_audio` copies external audio into the project's "
                  "audio folder.",
                  save, false),
        cmd<NoArgs>("file.revert", "Revert to Version Last Saved.", revert, false, TempoEffect::keeps_origin),
        cmd<NoArgs>("file.upgrade_rules",
                    "Moves a project saved before round 7 to the current rule set: new defaults for detection, the "
                    "macros and the render, and each note's pitch built again from its stored frames, keeping every "
                    "span and edit. One undoable step; the result lists the notes whose render changes by more than "
                    "1 cent.",
                    upgrade_rules, true, TempoEffect::keeps_origin),
        cmd<NoArgs>("file.replace_audio",
                    "Save and Replace Audio: write each edited source over its audio file and keep the original as "
                    "<name>.orig.<ext>.",
                    replace_audio, false),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_file
