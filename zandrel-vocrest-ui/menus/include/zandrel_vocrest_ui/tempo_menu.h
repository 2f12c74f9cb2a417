// The tempo menu: the operations on a whole tempo map or a beat range of it (smoothing, a
// linear progression, a constant tempo, Bar 1, copy and paste, detection of the selected
// notes' tempo and, while a source's file tempo is shown, free tempo assignment and the
// transfers between file and project tempo). It draws into a menu its caller opened (the top
// bar's tempo chip, the tempo lane's Tempo Commands key and its curve's context menu, the Edit
// menu's Tempo submenu) and only appends commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::tempo_menu {

using zandrel_vocrest_commands::Session;

/// A beat range of the displayed tempo map.
struct BeatRange {
    double start = 0.0;
    double end = 0.0;
};

/// The selected notes' extent in project samples and the source of the first one found.
struct NotesExtent {
    double start = 0.0;
    double end = 0.0;
    std::uint32_t source = 0;
};

/// What the menu reads, built once per frame by its caller.
struct MenuContext {
    std::optional<BeatRange> range;
    std::optional<NotesExtent> notes;
    /// The source whose file tempo is shown (assignment mode).
    std::optional<std::uint32_t> source;
    double position_beat = 0.0;
    bool can_paste = false;

    /// `notes` from the selection, `can_paste` from the session's tempo clipboard.
    static MenuContext make(const Session& session, std::optional<BeatRange> range, std::optional<std::uint32_t> source,
                            double position_beat);
};

/// The earliest start and latest end of the selected notes that exist (NaN-aware), with the
/// source of the first found; none when no selected id names a note.
std::optional<NotesExtent> selected_notes_range(const Session& session);

/// Appends (name, args) with the member `source` set when `source` is present and `args` is an
/// object.
void push(CommandQueue& queue, std::string name, zandrel_vocrest_json::Value args, std::optional<std::uint32_t> source);

/// Draws the items into the open menu; a chosen item appends its command.
void tempo_menu(toolkit::Ui& ui, const MenuContext& context, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::tempo_menu
