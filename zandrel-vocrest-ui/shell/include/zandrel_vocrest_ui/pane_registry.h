// The editor frame's panes as one table: each entry names a pane, the region it docks in and the
// function that draws it. The frame walks the table in order and draws each pane whose region
// is shown; a new pane is its own file and one entry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"
#include "zandrel_vocrest_ui/shell.h"

namespace zandrel_vocrest_ui {

struct EditorApp;

namespace shell {

/// The region of the frame a pane draws into.
enum class PaneRegion : std::uint8_t {
    topbar,
    tabs,
    rail,
    tracks_drawer,
    header,
    canvas,
    sound_editor,
    status,
    inspector,
    dock,
};

/// The region's rectangle; none while the region is hidden.
std::optional<Rect> region_rect(const Regions& regions, PaneRegion region);

/// What a pane gets in each frame (the session is locked): its region's rectangle, every
/// region, the session, the host, the frame's queue and the editor's state.
struct PaneFrame {
    toolkit::Area& area;
    Rect rect;
    const Regions& regions;
    const Session& session;
    Host& host;
    CommandQueue& queue;
    EditorApp& app;
};

struct PaneEntry {
    std::string_view name;
    PaneRegion region;
    void (*draw)(PaneFrame& frame);
};

/// Every pane of the frame, in drawing order.
std::span<const PaneEntry> pane_table();

}  // namespace shell
}  // namespace zandrel_vocrest_ui
