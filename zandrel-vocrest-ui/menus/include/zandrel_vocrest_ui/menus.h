// The editor's menu bar and its menus. The bar keeps no state: it lays out the titles "File",
// "Edit", "Track" and "Options" and, while one is open, draws its items. Items only append
// commands to the frame's queue, ask for windows, dialogs and tab actions or call the host; the
// frame acts on them after every pane has been drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/dialogs.h"
#include "zandrel_vocrest_ui/host.h"
#include "zandrel_vocrest_ui/tempo_menu.h"
#include "zandrel_vocrest_ui/window_requests.h"

namespace zandrel_vocrest_ui::panels {

using zandrel_vocrest_commands::ViewState;

/// Draws the Track menu's items for a track id (the track list's own menu items).
using TrackItems = std::function<void(toolkit::Ui& ui, const Session& session, std::uint32_t track, CommandQueue& queue)>;

/// What the bar hands to its menus for one frame.
struct MenuBarInputs {
    const Session& session;
    Host& host;
    /// The recent files the File menu lists.
    std::span<const std::string> recent;
    /// The windows, dialogs and tab actions the items ask the frame for.
    WindowRequests& windows;
    /// The track last picked in the track list, if any.
    std::optional<std::uint32_t> remembered_track;
    const TrackItems& track_items;
    const tempo_menu::MenuContext& tempo_context;
    CommandQueue& queue;
};

/// The menu bar in `rect` (196 by 32 points in the top bar), its titles 2 points apart.
void menu_bar(toolkit::Area& area, toolkit::Rect rect, const MenuBarInputs& inputs);

/// The Track menu's track: the remembered one while the document still has it, else the first
/// track, else 0.
std::uint32_t current_track(const zandrel_vocrest_model::Document& document, std::optional<std::uint32_t> remembered);

/// A checkbox item over a boolean view option: shown selected while `value`; a click queues
/// "view.set_option" with {"name": option, "value": !value}.
void view_toggle(toolkit::Ui& ui, std::string_view label, std::string_view option, bool value, CommandQueue& queue);

void file_menu(toolkit::Ui& ui, const Session& session, Host& host, std::span<const std::string> recent,
               WindowRequests& windows, CommandQueue& queue);
/// The Open Recent entries: one item per path, in order; a click queues "file.open".
void recent_items(toolkit::Ui& ui, std::span<const std::string> recent, CommandQueue& queue);

void edit_menu(toolkit::Ui& ui, WindowRequests& windows, const tempo_menu::MenuContext& tempo_context, CommandQueue& queue);
void restore_original_items(toolkit::Ui& ui, CommandQueue& queue);
void random_deviation_items(toolkit::Ui& ui, CommandQueue& queue);
/// Asks for a macro window; one that is already open is left as it is, so its live preview is
/// kept.
void macro_items(toolkit::Ui& ui, WindowRequests& windows);
void select_special_items(toolkit::Ui& ui, CommandQueue& queue);
void chords_and_keys_items(toolkit::Ui& ui, CommandQueue& queue);

void options_menu(toolkit::Ui& ui, const Session& session, Host& host, WindowRequests& windows, CommandQueue& queue);
void rulers_items(toolkit::Ui& ui, const ViewState& view, CommandQueue& queue);
void pitch_background_items(toolkit::Ui& ui, const ViewState& view, CommandQueue& queue);
void pitch_grid_items(toolkit::Ui& ui, CommandQueue& queue);
void time_grid_items(toolkit::Ui& ui, CommandQueue& queue);
/// "Show Tempo Editor": the edit and assign modes (each shows the tempo editor) and hiding it.
void tempo_editor_menu(toolkit::Ui& ui, WindowRequests& windows, bool tempo_editor_shown, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::panels
