// The track list: one row per track of the document (dot, name, Edit/Reference control, move
// keys) with its context menu, the editing-mix fader below it, the track menu's items and the
// "Rename Track" window. One `TrackPane` per editor window holds what the list keeps between
// frames; the tracks drawer, the info pane's Track tab, the menu bar's Track menu and the
// rename window all use it. Nothing here changes the document: every change is queued.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/colour.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_ui::tracks {

using toolkit::Area;
using toolkit::Rect;

/// A row of the list as drawn: its track and its rectangle on screen.
struct Row {
    std::uint32_t track = 0;
    Rect rect;
};

struct TrackPane {
    /// The rows of the previous drawing of the list, in display order.
    std::vector<Row> rows;
    /// The rename window's track and text, present while the window is open.
    std::optional<std::pair<std::uint32_t, std::string>> renaming;
    /// The track last clicked in the list (kept when that track goes away).
    std::optional<std::uint32_t> selected;
    /// The track whose name is being dragged.
    std::optional<std::uint32_t> dragging;

    /// `selected` while the document has it, else the first track; none without tracks.
    std::optional<std::uint32_t> current(const Session& session) const;
    /// Draws one row per track and queues what their keys and drags ask for.
    void list(Area& area, const Session& session, CommandQueue& queue);
    /// The track menu's items for `track` into the open menu (only "New Track" when the
    /// document has no such track).
    void menu_items(toolkit::Ui& ui, const Session& session, std::uint32_t track, CommandQueue& queue);
    /// The "Rename Track" window while `renaming` is present; call once per frame after the panes.
    void rename_window(Area& area, CommandQueue& queue);
};

/// The slot a drop at height `y` goes to: the first row whose bottom lies below `y`, else the
/// last row (0 without rows).
std::size_t drop_index(const std::vector<Row>& rows, float y);

/// What a click on a track's "Edit" segment queues; `command_held` adds or removes the track
/// from the editable ones instead of making it the only one.
CommandQueue edit_click_commands(const Session& session, std::uint32_t track, bool command_held);

/// The dot colour of the row at `position`, faded for a reference track.
toolkit::Colour dot_colour(std::size_t position, bool editable);

/// The "Editing Mix" slider over the session's editing mix, -1 to 1.
void editing_mix_fader(Area& area, const Session& session, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::tracks
