// options.set_assignment_mode: Note Assignment Mode on or off.
#include "common/on_off.h"
#include "zandrel_vocrest_model/analysis.h"

namespace zandrel_vocrest_commands::cmd_options {

using zandrel_vocrest_model::PreviewMode;

namespace {

// Leaving the mode also ends a running preview in every source that has an analysis.
CmdResult<Value> assignment_mode(Session& session, OnOff args) {
    auto& document = session.document;
    // Compared before the flag is overwritten below. The options are swapped only on a real
    // change; swapping again for a repeated value would exchange the two sets while the mode stays
    // the same.
    if (args.on != document.assignment_mode) session.view.swap_display_options();
    document.assignment_mode = args.on;
    if (!args.on) {
        for (auto& source : document.sources) {
            // Sources that need no change are skipped, so that a private copy of the analysis is
            // made only where the preview is on.
            if (!source.analysis || source.analysis->params.preview == PreviewMode::off) continue;
            // The snapshots share the analysis: `analysis_mut` changes a private copy.
            source.analysis_mut().params.preview = PreviewMode::off;
        }
    }
    return Value::object({{"assignment_mode", args.on}});
}

}  // namespace

CommandSpec row_set_assignment_mode() {
    return command<OnOff>({.name = "options.set_assignment_mode",
                           .doc = "Note Assignment Mode on or off: edits never change the sound while it is on.",
                           .body = assignment_mode, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_options
