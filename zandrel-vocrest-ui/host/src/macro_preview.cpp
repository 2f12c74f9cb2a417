/*
 * Turns settings into queued commands without touching the session: the depth in PreviewState is a
 * prediction made at queueing time, which later calls compare with the real undo stack.
 * cancel_preview takes the state as const, so resetting it is left to the caller.
 */
#include "zandrel_vocrest_ui/macro_preview.h"

#include <algorithm>
#include <utility>

namespace zandrel_vocrest_ui::dialogs {

using zandrel_vocrest_json::Value;

bool preview_on_top(const zandrel_vocrest_commands::Session& session, std::string_view name, std::size_t depth) {
    return !session.undo_stack.empty() && session.undo_stack.back().label == name && session.undo_stack.size() == depth;
}

bool preview(PreviewState& state, const zandrel_vocrest_commands::Session& session, std::string_view name, Value args,
             CommandQueue& queue) {
    if (state.last_args && *state.last_args == args) return false;
    // Undo plus rerun keeps the depth: 6 goes to 5 and back to 6. This starting value therefore
    // stands unless the else branch raises it.
    std::size_t depth = session.undo_stack.size();
    if (state.previewing && preview_on_top(session, name, state.depth)) {
        queue.push_back({"edit.undo", Value::object({})});
    } else {
        // Nothing of ours on top: the application adds one step (the oldest drops at the limit).
        depth = std::min(depth + 1, session.undo_limit());
    }
    queue.push_back({std::string(name), args});
    state.last_args = std::move(args);
    state.previewing = true;
    state.depth = depth;
    return true;
}

void cancel_preview(const PreviewState& state, const zandrel_vocrest_commands::Session& session, std::string_view name,
                    bool queued_now, CommandQueue& queue) {
    // An application queued in this frame is not on the stack yet, so the depth check alone would
    // miss it.
    if (state.previewing && (queued_now || preview_on_top(session, name, state.depth)))
        queue.push_back({"edit.undo", Value::object({})});
}

void preview_or_clear(PreviewState& state, std::string_view name, const Value& args, bool zero,
                      const zandrel_vocrest_commands::Session& session, CommandQueue& queue) {
    if (state.previewing && !preview_on_top(session, name, state.depth)) {
        state.previewing = false;
        state.depth = 0;
        // Forgetting the arguments lets the same settings apply again later; keeping them below
        // stops an unchanged card from queueing a second application next frame.
        if (zero) state.last_args.reset();
        else state.last_args = args;
        return;
    }
    if (zero) {
        if (state.previewing) queue.push_back({"edit.undo", Value::object({})});
        state = {};
        return;
    }
    preview(state, session, name, args, queue);
}

}  // namespace zandrel_vocrest_ui::dialogs
