// The live preview of a correction macro (the macro windows and the dock's macro cards): while a
// macro window or card is open, the document shows the macro applied with its current settings,
// because exactly one application of it is kept on top of the undo history and replaced
// whenever a setting changes.
//
// The undo that takes back the previous application is queued only while that application is
// still the newest undo step: its label is the macro's command name and the history is as deep
// as it was noted after the application. A canvas edit, or a command from the command line or
// the MCP server, that landed on top meanwhile is never undone in its place; the application
// under it then counts as applied and the new settings are applied on top.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_ui/command_queue.h"

namespace zandrel_vocrest_ui::dialogs {

/// Where a preview stands: whether an application was queued, its arguments, and the undo depth
/// the history has once that application has run.
struct PreviewState {
    bool previewing = false;
    std::optional<zandrel_vocrest_json::Value> last_args;
    std::size_t depth = 0;

    bool operator==(const PreviewState&) const = default;
};

/// The state of a Quantize Time control (the window and the dock's card): the groove
/// reference, the intensity, whether notes edited by hand are included, and its preview.
struct Quantize {
    std::string reference = "auto";
    float intensity_pct = 0.0f;
    bool include_manual = false;
    PreviewState preview;

    bool operator==(const Quantize&) const = default;
};

/// True while the newest undo step of `session` is labelled `name` and the history is `depth`
/// steps deep.
bool preview_on_top(const zandrel_vocrest_commands::Session& session, std::string_view name, std::size_t depth);

/// The preview rule: nothing when `args` equal the last previewed arguments; otherwise
/// ("edit.undo", {}) when the previous application is still on top, then (`name`, `args`).
/// True when it queued an application.
bool preview(PreviewState& state, const zandrel_vocrest_commands::Session& session, std::string_view name,
             zandrel_vocrest_json::Value args, CommandQueue& queue);

/// One frame of a preview whose settings give `args`, `zero` when they ask for no application
/// (a card whose amounts are all 0): takes the application back while it is on top for zero,
/// applies again for changed arguments, and ends the preview without touching the history when
/// something else lies on top (the application then stays applied).
void preview_or_clear(PreviewState& state, std::string_view name, const zandrel_vocrest_json::Value& args, bool zero,
                      const zandrel_vocrest_commands::Session& session, CommandQueue& queue);

/// Takes the preview back (Cancel): ("edit.undo", {}) when its application is still on top, or
/// when `queued_now` says it was queued in this frame and has not run yet.
void cancel_preview(const PreviewState& state, const zandrel_vocrest_commands::Session& session, std::string_view name,
                    bool queued_now, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::dialogs
