// The editor frame's panes as one table: each entry names a pane, the rule of the region it docks
// in and the function that draws it. The layout walks the table's rules to place the regions; the
// frame walks it in order and draws each pane whose region is shown; a new pane is its own file
// and one entry. A pane is handed what it draws with, never the editor itself; the helpers the
// top bar and the note canvas draw with follow the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/background.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"
#include "zandrel_vocrest_ui/pane_states.h"
#include "zandrel_vocrest_ui/projects.h"
#include "zandrel_vocrest_ui/shell.h"
#include "zandrel_vocrest_ui/style.h"
#include "zandrel_vocrest_ui/theme.h"
#include "zandrel_vocrest_ui/window_requests.h"

namespace zandrel_vocrest_ui {

namespace shell {

/// The space a region docks in: the window's (top bar, tabs, dock), the body's between those
/// (rail, drawer, inspector) or the column's between these (header, status line, sound editor,
/// canvas). Each band is laid out once the band outside it has been.
enum class Band : std::uint8_t { window, body, column };

/// The edge of its band's free space a region takes, or the rest of it.
enum class Side : std::uint8_t { top, bottom, left, right, rest };

/// What a region's size is worked out from: the band's free space when the region's turn comes.
struct RegionSpace {
    Rect area;   // the whole area laid out
    Rect free;
    const ShellGeometry& geometry;
    const RegionFlags& flags;
};

/// A region's rule: where it docks, while which flag it shows, its size across the edge it takes
/// (for the rest: its smallest height) and the space it leaves before the next region inward. The bands are
/// laid out in order; within one the walk takes the top and left regions in table order and the
/// bottom and right ones against it, so that the table reads as the window does, from the top
/// left; the rest comes last.
struct RegionRule {
    Band band;
    Side side;
    float (*size)(const RegionSpace& space) = nullptr;
    float (*after)(const ShellGeometry& geometry) = nullptr;
    /// The flag that shows the region; none: it is always shown.
    bool RegionFlags::* shown = nullptr;
    /// Where `Regions` keeps its rectangle: the first for a region always shown.
    Rect Regions::* always = nullptr;
    std::optional<Rect> Regions::* shown_at = nullptr;
};

/// The region's rectangle; none while the region is hidden.
std::optional<Rect> region_rect(const Regions& regions, const RegionRule& rule);

/// What a pane reads of the editor's own state; the pane changes it only through its requests
/// (and cancels a background detection through its row).
struct FrameFacts {
    const projects::Projects& projects;
    /// The background detections and the status line's text.
    std::vector<background::Running>& running;
    const std::string& status;
    /// The recent files the File menu lists.
    std::span<const std::string> recent_files;
    bool preferences_open = false;
    bool tracks_drawer_open = false;
    std::int64_t playhead = 0;
};

/// What a pane gets in each frame (the session is locked): its region's rectangle, every
/// region, the session, the host, the frame's queue, the look, the panes' states, the requests
/// for windows, dialogs and tab actions, and what it reads of the editor's state.
struct PaneFrame {
    toolkit::Area& area;
    Rect rect;
    const Regions& regions;
    const Session& session;
    Host& host;
    CommandQueue& queue;
    const style::Palette& palette;
    /// The note canvas's colours.
    const theme::Theme& editor_theme;
    const ShellGeometry& geometry;
    /// The one state of each pane and window (see `PaneStates`).
    PaneStates& states;
    WindowRequests& requests;
    const FrameFacts& facts;
};

struct PaneEntry {
    std::string_view name;
    RegionRule region;
    void (*draw)(PaneFrame& frame);
};

/// Every pane of the frame, in drawing order.
std::span<const PaneEntry> pane_table();

/// Paints the bubble of the one selected note drawn at `note`: its name and its deviation in
/// cents, green within 5 cents and amber beyond.
void note_bubble(toolkit::Area& area, Rect note, Rect note_area, std::string_view name, double deviation_cents,
                 const style::Palette& palette);

}  // namespace shell

namespace topbar {

/// The median tempo of the document's tempo map, BPM.
double song_tempo(const zandrel_vocrest_model::Document& document);
/// "Song tempo {} BPM", or the two-line form when the median and the tempo at the playhead differ.
std::string tempo_hover(double median, double at_playhead);
/// The six algorithm entries of the algorithm chip's open menu; a choice queues
/// "source.set_algorithm".
void algorithm_items(toolkit::Ui& ui, CommandQueue& queue);
/// The display name of the algorithm of the first selected note's source, else of the first
/// source; "None" without one.
std::string algorithm_name(const zandrel_vocrest_model::Document& document);
/// "4/4": the time signature at a sample position.
std::string signature_text(const zandrel_vocrest_model::Document& document, std::int64_t position);
/// The key at a sample position (else the first key), or "No key".
std::string key_name(const zandrel_vocrest_model::Document& document, std::int64_t position);
/// A project label as the chip shows it: 19 characters or more become 16 and "...".
std::string chip_label(std::string_view label);

}  // namespace topbar
}  // namespace zandrel_vocrest_ui
