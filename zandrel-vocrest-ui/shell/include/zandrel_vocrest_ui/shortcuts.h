// What the actions of a shortcut set do in the editor: the dispatcher that turns a frame's key
// presses into queued commands (tool keys step through their tool group). The action table and
// the set record with its file are the command layer's (`zandrel_vocrest_commands/shortcut_set.h`);
// their names are brought in here for the shell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zandrel_vocrest_commands/shortcut_set.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::prefs {

using zandrel_vocrest_commands::prefs::action_table;
using zandrel_vocrest_commands::prefs::ActionRow;
using zandrel_vocrest_commands::prefs::is_known_action;
using zandrel_vocrest_commands::prefs::ShortcutSet;
using zandrel_vocrest_commands::prefs::to_text;

/// The tool a tool key selects: the member after `current` in `group`'s cycle, the group's
/// first member when `current` is not in it, `group` itself for a name that is not a group.
std::string next_sub_tool(std::string_view group, std::string_view current);
/// The command of an action with the `current` tool: `view.set_tool` for "tool:" keys,
/// `note.delete` of the selected notes, `edit.paste` at `playhead` (project samples), else the
/// action as a command with {}.
QueuedCommand action_command_for(std::string_view action, std::string_view current, std::int64_t playhead = 0);
/// `action_command_for(action, "")`.
QueuedCommand action_command(std::string_view action);

/// The shortcut pass of a frame: each press (not a repeat) whose chord the set binds queues
/// its action's command, in press order, pasting at `playhead`; nothing while a text field
/// holds the keyboard. Events are read, not taken.
void fire(toolkit::Ui& ui, const ShortcutSet& shortcuts, std::string_view tool, std::int64_t playhead,
          CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::prefs
