// The edit family: undo, redo, history and Restore Original; copy and paste of notes with their
// audio between documents (the clipboard is note_clipboard.h); and the read-outs of notes and
// of a source's analysis.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_edit {

/// The family's eight entries: `edit.undo`, `edit.redo`, `edit.restore`, `edit.copy`,
/// `edit.paste`, `edit.read_notes`, `edit.read_analysis`, `edit.history`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_edit
