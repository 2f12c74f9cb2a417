// The navigator (the whole project in one strip, the visible part raised; a click or a drag
// centres the view there) and the follow-playhead scroll. Both only queue `view.scroll`.
#pragma once

#include <optional>
#include <utility>

#include "zandrel_vocrest_ui/note_editor.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::navigator {

using toolkit::Rect;

/// The strip's time extent: from min(view start, 0) to max(view end, project length, 1).
std::pair<double, double> extent(const Session& session);

void show(toolkit::Area& area, Rect rect, const Session& session, const style::Palette& palette, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::navigator

namespace zandrel_vocrest_ui {

struct FollowSettings {
    float follow_end = 0.95f;
    float follow_lead = 0.05f;
};

/// The scroll that keeps the playhead in view during playback, when the view follows it, the
/// pointer is off the canvas and no note is selected.
std::optional<QueuedCommand> auto_scroll(const Session& session, Host& host, bool pointer_over_canvas,
                                         FollowSettings follow);

}  // namespace zandrel_vocrest_ui
