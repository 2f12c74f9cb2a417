// Live previews of a command (the dock's macro cards and the macro dialogs): the command runs
// as soon as its settings ask for it, and a change of the settings undoes that run and runs it
// again. A run is undone only while it is provably the newest undo entry: the newest label is
// the command's and the undo depth is the one seen with the run on top. Anything else on top
// (a canvas edit, a command from the MCP server or the command line, an undo from a menu)
// ends the preview and leaves its run applied.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_ui::preview {

struct Preview {
    /// The arguments of the last run started, or none.
    std::optional<zandrel_vocrest_json::Value> previewed;
    /// The last run is believed to be the newest undo entry.
    bool previewing = false;
    /// The undo depth the history has with the run on top: one more than when the first run
    /// was queued (within the history's limit); an undo and a new run keep it.
    std::optional<std::size_t> depth;
};

/// Whether the preview's run is still the newest undo entry of `session`: its label is
/// `command` and the depth is the one expected with the run on top.
bool run_on_top(const Preview& preview, const Session& session, std::string_view command);

/// Runs `command` with `args` unless they equal the previewed arguments: an undo of the
/// previous run first while previewing, then the run.
void run(Preview& preview, std::string_view command, const zandrel_vocrest_json::Value& args, const Session& session,
         CommandQueue& queue);

/// One frame of a preview whose settings give `args`, `zero` when they ask for no run: undoes
/// the run on top for zero, runs again for changed arguments, and ends the preview without
/// touching the history when something else lies on top.
void preview_or_clear(Preview& preview, std::string_view command, const zandrel_vocrest_json::Value& args, bool zero,
                      const Session& session, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::preview
