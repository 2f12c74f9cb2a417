#include "zandrel_vocrest_ui/preview.h"

#include <algorithm>

namespace zandrel_vocrest_ui::preview {

using zandrel_vocrest_json::Value;

bool run_on_top(const Preview& preview, const Session& session, std::string_view command) {
    if (session.undo_stack.empty() || session.undo_stack.back().label != command) return false;
    return preview.depth == session.undo_stack.size();
}

void run(Preview& preview, std::string_view command, const Value& args, const Session& session, CommandQueue& queue) {
    if (preview.previewed && *preview.previewed == args) return;
    if (preview.previewing) {
        // The undo and the new run leave the depth as it is.
        queue.push_back({"edit.undo", Value::object({})});
    } else {
        // Whatever else runs in the same frame before the run pushes the depth past this one,
        // which ends the preview: the run then stays applied.
        preview.depth = std::min(session.undo_stack.size() + 1, session.undo_limit());
    }
    queue.push_back({std::string(command), args});
    preview.previewed = args;
    preview.previewing = true;
}

void preview_or_clear(Preview& preview, std::string_view command, const Value& args, bool zero, const Session& session,
                      CommandQueue& queue) {
    if (preview.previewing && !run_on_top(preview, session, command)) {
        preview.previewing = false;
        preview.depth.reset();
        if (zero) preview.previewed.reset();
        else preview.previewed = args;
        return;
    }
    if (zero) {
        if (preview.previewing) queue.push_back({"edit.undo", Value::object({})});
        preview.previewing = false;
        preview.depth.reset();
        preview.previewed.reset();
        return;
    }
    run(preview, command, args, session, queue);
}

}  // namespace zandrel_vocrest_ui::preview
